#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "developer/GitFolderStatus.h"
#include "platform/FileSystemLanes.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QThreadPool;

namespace dozi {

// A small capsule with the folder's git branch (or detached revision) and how many entries
// have changed, asked again after each pause while its window is the active one. Nothing
// when the folder is in no work tree; a muted branch symbol, with the reason as its help,
// when the status cannot be read. Read-only: it only runs the git status service's queries.
class GitStatusBadge : public QWidget {
    Q_OBJECT

public:
    // One status request for a folder with a time-out in seconds; the flag stops it.
    using StatusFunction =
        std::function<Result<std::optional<GitFolderStatus>>(const QUrl&, double, const CancellationFlag&)>;
    struct Timing {
        double timeout = 3.0;
        std::chrono::milliseconds pause{6000};
    };

    // Its own git status service, with the real intervals.
    explicit GitStatusBadge(const QUrl& location, QWidget* parent = nullptr);
    GitStatusBadge(const QUrl& location, StatusFunction status, Timing timing, QWidget* parent = nullptr);
    ~GitStatusBadge() override;

    void setLocation(const QUrl& location);
    const QUrl& location() const { return location_; }
    const std::optional<GitFolderStatus>& status() const { return status_; }
    const std::optional<QString>& unavailable() const { return unavailable_; }
    // Whether the window is shown, not minimised and the active one, with the badge's pane shown.
    bool sceneActive() const;
    bool requesting() const { return requesting_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }

    static QString helpText(const GitFolderStatus& status);
    static QString accessibleLabel(const GitFolderStatus& status);
    // The count as the capsule shows it.
    static QString changesText(qint64 count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A request's answer was taken (not one dropped after a change or cancellation).
    void answered();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the capsule draws; kept while it fades out.
    struct Content {
        std::optional<GitFolderStatus> status;
        bool muted = false;
    };

    void sceneMaybeChanged();
    void restart();
    void stop();
    void request();
    void take(const Result<std::optional<GitFolderStatus>>& result);
    void present();
    static QThreadPool& pool();
    // The lanes by file system over those threads.
    static FileSystemLanes& lanes();

    QUrl location_;
    StatusFunction statusFunction_;
    Timing timing_;
    std::optional<GitFolderStatus> status_;
    std::optional<QString> unavailable_;
    Content painted_;
    // Draws nothing: a new folder or scene never shows the old answer. The capsule keeps its
    // place until the first answer, so the pane's content does not jump at each folder or
    // focus change inside a work tree.
    bool blank_ = false;
    bool holding_ = false;
    bool active_ = false;
    bool reduceMotion_ = false;
    bool requesting_ = false;
    // Tells the answers of an older identity (folder and scene) apart.
    quint64 generation_ = 0;
    CancellationFlag cancellation_;
    QTimer pause_;
    QPointer<QWidget> watchedParent_;
};

} // namespace dozi
