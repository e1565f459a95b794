#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "space/DuplicateScanResult.h"
#include "space/DuplicateScanner.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;

// The duplicate review's blocking work, each on a worker; a test holds any of it.
struct DuplicateReviewWork {
    std::function<QFuture<Result<DuplicateScanResult>>(const QUrl& folder, bool showHidden,
                                                       CancellationFlag cancellation)>
        scan;
    // One entry hashed again with the review's scanner.
    std::function<QFuture<Result<bool>>(const std::shared_ptr<const DuplicateScanner>& scanner,
                                        const FileEntry& entry, const QString& digest)>
        verify;

    static DuplicateReviewWork real();
};

// The "Exact Duplicates" tab: a scan of the active pane's folder, the copies ticked for
// removal (never the last unticked member of a group), and the review that hashes every
// member of each group with a ticked copy before planning and again when the plan is
// confirmed. Removing it cancels its scan, not its review.
class DuplicateReviewState : public QObject {
    Q_OBJECT

public:
    DuplicateReviewState(AppModel* app, DuplicateReviewWork work, QObject* parent = nullptr);
    explicit DuplicateReviewState(AppModel* app, QObject* parent = nullptr);
    ~DuplicateReviewState() override;

    const std::optional<DuplicateScanResult>& result() const { return result_; }
    const QSet<QUrl>& selected() const { return selected_; }
    bool scanning() const { return scanning_; }
    bool verifying() const { return verifying_; }
    const std::optional<QString>& error() const { return error_; }

    // Whether an entry's checkbox can be used: a ticked one always, an unticked one while
    // another member of its group stays unticked.
    static bool canToggle(const DuplicateSet& group, const QUrl& url, const QSet<QUrl>& selected);
    bool canToggle(const DuplicateSet& group, const QUrl& url) const { return canToggle(group, url, selected_); }
    // "Review N Items for Trash".
    QString reviewTitle() const;
    // The ticked URLs in group order, then entry order.
    static QList<QUrl> sources(const std::vector<DuplicateSet>& groups, const QSet<QUrl>& chosen);
    // The groups with at least one ticked member, in order.
    static std::vector<DuplicateSet> groupsWithTicks(const std::vector<DuplicateSet>& groups,
                                                       const QSet<QUrl>& chosen);
    // The step run when the review is confirmed: every member of `groups` hashed again.
    static std::function<QFuture<Status>()> confirmationCheck(std::vector<DuplicateSet> groups,
                                                              std::shared_ptr<const DuplicateScanner> scanner);

    // Ticks or unticks; the boxes apply the selection rule, the review refuses a whole group.
    void setTicked(const DuplicateSet& group, const QUrl& url, bool ticked);
    void scan();
    void stop();
    // Closes the window, except while the copies are being verified.
    void close();
    void reviewDuplicates();

    static inline const QString keepOneText = QStringLiteral("Keep at least one original in every duplicate group.");

Q_SIGNALS:
    void changed();
    // The result changed: the list is another one.
    void listChanged();
    // A tick changed in the group with this id.
    void groupChanged(const QString& groupId);

private:
    struct Review;
    static void verifyNext(const std::shared_ptr<Review>& run);
    static void planReview(const std::shared_ptr<Review>& run);
    static void fail(const std::shared_ptr<Review>& run, const QString& message);
    void failReview(const QString& message);

    QPointer<AppModel> app_;
    DuplicateReviewWork work_;
    std::optional<DuplicateScanResult> result_;
    QSet<QUrl> selected_;
    bool scanning_ = false;
    bool verifying_ = false;
    std::optional<QString> error_;
    std::optional<TaskHandle> scanTask_;
};

} // namespace dozi
