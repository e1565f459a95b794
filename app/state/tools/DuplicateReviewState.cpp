#include "state/tools/DuplicateReviewState.h"

#include "common/CountText.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/commands/OperationGateway.h"
#include "state/window/PaneModel.h"

namespace dozi {

DuplicateReviewWork DuplicateReviewWork::real()
{
    DuplicateReviewWork work;
    work.scan = [](const QUrl& folder, bool showHidden, CancellationFlag flag) {
        return runInPool([folder, showHidden, flag] { return DuplicateScanner().scan(folder, showHidden, flag); });
    };
    work.verify = [](const std::shared_ptr<const DuplicateScanner>& scanner, const FileEntry& entry,
                     const QString& digest) {
        return runInPool([scanner, entry, digest] { return scanner->verify(entry, digest); });
    };
    return work;
}

// One review: the selection as it was when it started, and how far the checks got.
struct DuplicateReviewState::Review {
    QPointer<AppModel> app;
    // The tab, while it exists: the review runs on after a tab switch removed it.
    QPointer<DuplicateReviewState> self;
    std::function<QFuture<Result<bool>>(const std::shared_ptr<const DuplicateScanner>&, const FileEntry&,
                                        const QString&)>
        verify;
    QSet<QUrl> chosen;
    std::vector<DuplicateSet> groups;
    std::shared_ptr<const DuplicateScanner> scanner;
    size_t group = 0;
    size_t entry = 0;
};

DuplicateReviewState::DuplicateReviewState(AppModel* app, DuplicateReviewWork work, QObject* parent)
    : QObject(parent), app_(app), work_(std::move(work))
{
}

DuplicateReviewState::DuplicateReviewState(AppModel* app, QObject* parent)
    : DuplicateReviewState(app, DuplicateReviewWork::real(), parent)
{
}

DuplicateReviewState::~DuplicateReviewState()
{
    if (scanTask_)
        scanTask_->cancel();
}

bool DuplicateReviewState::canToggle(const DuplicateSet& group, const QUrl& url, const QSet<QUrl>& selected)
{
    if (selected.contains(url))
        return true;
    int unticked = 0;
    for (const DuplicateMember& member : group.members)
        if (!selected.contains(member.url()))
            ++unticked;
    return unticked >= 2;
}

QString DuplicateReviewState::reviewTitle() const
{
    return QStringLiteral("Review %1 for Trash")
        .arg(countText(qint64(selected_.size()), QStringLiteral("Item"), QStringLiteral("Items")));
}

QList<QUrl> DuplicateReviewState::sources(const std::vector<DuplicateSet>& groups, const QSet<QUrl>& chosen)
{
    QList<QUrl> urls;
    for (const DuplicateSet& group : groups)
        for (const DuplicateMember& member : group.members)
            if (QUrl url = member.url(); chosen.contains(url))
                urls.append(url);
    return urls;
}

std::vector<DuplicateSet> DuplicateReviewState::groupsWithTicks(const std::vector<DuplicateSet>& groups,
                                                                  const QSet<QUrl>& chosen)
{
    std::vector<DuplicateSet> kept;
    for (const DuplicateSet& group : groups)
        for (const DuplicateMember& member : group.members)
            if (chosen.contains(member.url())) {
                kept.push_back(group);
                break;
            }
    return kept;
}

std::function<QFuture<Status>()> DuplicateReviewState::confirmationCheck(std::vector<DuplicateSet> groups,
                                                                         std::shared_ptr<const DuplicateScanner> scanner)
{
    return [groups = std::move(groups), scanner = std::move(scanner)] {
        return runInPool([groups, scanner]() -> Status {
            for (const DuplicateSet& group : groups)
                for (const DuplicateMember& member : group.members) {
                    const FileEntry entry = member.entry();
                    const Result<bool> same = scanner->verify(entry, group.digest());
                    if (!same.ok())
                        return same.error();
                    if (!*same)
                        return Error::changed(entry.name
                                              + QStringLiteral(" changed while reviewing. Scan again before removing copies."));
                }
            return {};
        });
    };
}

void DuplicateReviewState::setTicked(const DuplicateSet& group, const QUrl& url, bool ticked)
{
    if (ticked == selected_.contains(url))
        return;
    if (ticked)
        selected_.insert(url);
    else
        selected_.remove(url);
    Q_EMIT groupChanged(group.id());
    Q_EMIT changed();
}

void DuplicateReviewState::scan()
{
    if (!app_ || !app_->activePane())
        return;
    if (scanTask_)
        scanTask_->cancel();
    scanning_ = true;
    selected_.clear();
    error_.reset();
    const QUrl folder = app_->activePane()->location();
    const bool showHidden = app_->activePane()->preferences().showHidden;
    const TaskHandle task;
    scanTask_ = task;
    Q_EMIT changed();
    whenFinished(work_.scan(folder, showHidden, task.flag()), this, [this, task](Result<DuplicateScanResult> done) {
        if (task.isCancelled())
            return;
        if (done.ok()) {
            result_ = std::move(done).value();
            Q_EMIT listChanged();
        } else if (!done.error().isCancelled()) {
            error_ = done.error().text();
        }
        scanning_ = false;
        Q_EMIT changed();
    });
}

void DuplicateReviewState::stop()
{
    if (scanTask_)
        scanTask_->cancel();
    scanning_ = false;
    Q_EMIT changed();
}

void DuplicateReviewState::close()
{
    if (verifying_)
        return;
    if (scanTask_)
        scanTask_->cancel();
    if (app_)
        app_->setSheet(std::nullopt);
}

void DuplicateReviewState::reviewDuplicates()
{
    if (!result_ || !app_ || verifying_)
        return;
    verifying_ = true;
    error_.reset();
    Q_EMIT changed();
    // One snapshot serves the group checks, the plan's sources and the confirmation's groups:
    // a box ticked while the copies are hashed cannot add a group nobody verified.
    auto run = std::make_shared<Review>();
    run->app = app_;
    run->self = this;
    run->verify = work_.verify;
    run->chosen = selected_;
    run->groups = result_->groups;
    run->scanner = std::make_shared<const DuplicateScanner>();
    verifyNext(run);
}

void DuplicateReviewState::verifyNext(const std::shared_ptr<Review>& run)
{
    while (run->group < run->groups.size()) {
        const DuplicateSet& group = run->groups[run->group];
        int ticked = 0;
        for (const DuplicateMember& member : group.members)
            if (run->chosen.contains(member.url()))
                ++ticked;
        if (ticked == 0) {
            ++run->group;
            continue;
        }
        if (ticked == int(group.members.size()))
            return fail(run, keepOneText);
        if (run->entry >= group.members.size()) {
            ++run->group;
            run->entry = 0;
            continue;
        }
        const FileEntry entry = group.members[run->entry].entry();
        whenFinished(run->verify(run->scanner, entry, group.digest()), run->app.data(), [run, entry](Result<bool> same) {
            if (!same.ok())
                return fail(run, same.error().text());
            if (!*same)
                return fail(run, entry.name + QStringLiteral(" changed since the scan. Scan again before removing copies."));
            ++run->entry;
            verifyNext(run);
        });
        return;
    }
    planReview(run);
}

void DuplicateReviewState::planReview(const std::shared_ptr<Review>& run)
{
    if (!run->app)
        return;
    whenFinished(run->app->context()->gateway->plan(OperationKind::trash, sources(run->groups, run->chosen),
                                                    std::nullopt, std::nullopt, CollisionPolicy::keepBoth, {}),
                 run->app.data(), [run](Result<FileOperationPlan> planned) {
                     if (!planned.ok())
                         return fail(run, planned.error().text());
                     AppModel* app = run->app.data();
                     app->reviewValidation = confirmationCheck(groupsWithTicks(run->groups, run->chosen), run->scanner);
                     app->setSheet(std::nullopt);
                     app->setReviewPlan(*planned);
                     if (DuplicateReviewState* self = run->self.data()) {
                         self->verifying_ = false;
                         Q_EMIT self->changed();
                     }
                 });
}

void DuplicateReviewState::fail(const std::shared_ptr<Review>& run, const QString& message)
{
    if (DuplicateReviewState* self = run->self.data())
        self->failReview(message);
}

void DuplicateReviewState::failReview(const QString& message)
{
    error_ = message;
    verifying_ = false;
    Q_EMIT changed();
}

} // namespace dozi
