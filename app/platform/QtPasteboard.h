#pragma once

#include "platform/FileListMimeData.h"
#include "state/commands/DoziFileClipboard.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace dozi {

// The system clipboard through QClipboard: files go out as FileListMimeData writes them, with
// the verb "copy" — a cut is never announced to other programs; the move stays Dozi's own.
// Qt has no change count: this counts every change of the clipboard, our own writes included.
//
// A long list's forms are written on a worker and put on the clipboard once written: until
// then this process reads the new list, other programs the clipboard as it was, and a change
// of the clipboard meanwhile (the newer one) drops the list.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Lists up to this long are written at once.
    static constexpr qsizetype writtenAtOnce = 1000;

    explicit QtPasteboard(QClipboard* clipboard, QObject* parent = nullptr);
    ~QtPasteboard() override;

    bool writeUrls(const QList<QUrl>& urls) override;
    QList<QUrl> readFileUrls() override;
    qint64 changeCount() const override { return changeCount_; }

private:
    struct Pending {
        quint64 id = 0;
        QList<QUrl> urls;
        std::shared_ptr<std::atomic<bool>> stop;
    };

    void clipboardChanged();
    bool publish(FileListMimeData* data);
    void dropPending();

    QClipboard* clipboard_;
    QPointer<QMimeData> written_;
    std::optional<Pending> pending_;
    quint64 writes_ = 0;
    qint64 changeCount_ = 0;
};

} // namespace dozi
