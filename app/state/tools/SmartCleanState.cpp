#include "state/tools/SmartCleanState.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "search/Workspace.h"
#include "smartreview/FinderTrashController.h"
#include "smartreview/SmartReviewService.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/commands/OperationGateway.h"
#include "state/window/PaneModel.h"

#include <QDir>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace dozi {

namespace {

const QString noEligibleEntries = QStringLiteral("No selected entries remain eligible for Trash.");
const QString recoveryFailedPrefix = QStringLiteral("Couldn’t load Empty Trash recovery: ");
const QString noRecordedOutcome = QStringLiteral("The system action has no recorded outcome.");

// Smart Clean's own workers: a long scan never holds a thread listings or searches wait for.
QThreadPool& workers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

SmartCleanWork SmartCleanWork::real(std::shared_ptr<const SmartReviewService> service)
{
    SmartCleanWork work;
    work.scan = [service](const QUrl& root, const SmartReviewOptions& options, Date now, CancellationFlag cancellation) {
        return QtConcurrent::run(&workers(), [service, root, options, now, cancellation] {
            return service->scan(root, options, now, cancellation);
        });
    };
    work.validate = [service](const SmartReviewResult& result, const std::set<QString>& selected,
                              const std::map<QString, QString>& keepers) {
        return QtConcurrent::run(&workers(), [service, result, selected, keepers] {
            return service->validatedTrashEntries(result, selected, keepers);
        });
    };
    return work;
}

SmartCleanState::SmartCleanState(AppModel* app, FinderTrashController* finderTrash, const QUrl& home,
                                 SmartCleanWork work, QObject* parent)
    : QObject(parent), app_(app), finderTrash_(finderTrash), home_(home), work_(std::move(work))
{
    // Read once: moving the pane later does not move the scope.
    if (app && app->activePane())
        root_ = app->activePane()->location();
    downloads_ = isDownloadsFolder(root_, downloadsLocation());
    if (finderTrash)
        connect(finderTrash, &FinderTrashController::isWorkingChanged, this, [this] {
            if (finderTrash_ && !finderTrash_->isWorking())
                restoreFinderHandoff();
        });
    if (finderTrash)
        connect(finderTrash, &FinderTrashController::changed, this, &SmartCleanState::changed);
}

namespace {

QUrl homeOf(AppModel* app)
{
    if (app && app->context() && !app->context()->locations.home.isEmpty())
        return app->context()->locations.home;
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace

SmartCleanState::SmartCleanState(AppModel* app, FinderTrashController* finderTrash, QObject* parent)
    : SmartCleanState(app, finderTrash, homeOf(app),
                      SmartCleanWork::real(std::make_shared<const SmartReviewService>(homeOf(app))), parent)
{
}

SmartCleanState::~SmartCleanState() { cancelTasks(); }

// --- Derived values ---

const SmartReviewSection* SmartCleanState::section() const
{
    if (!result_)
        return nullptr;
    for (const SmartReviewSection& candidate : result_->sections)
        if (candidate.category == category_)
            return &candidate;
    return nullptr;
}

std::vector<SmartReviewCandidate> SmartCleanState::chosen() const
{
    std::vector<SmartReviewCandidate> list;
    if (!result_ || selected_.empty())
        return list;
    for (const SmartReviewSection& section : result_->sections)
        for (const SmartReviewCandidate& candidate : section.candidates)
            if (selected_.count(candidate.id()))
                list.push_back(candidate);
    return list;
}

int SmartCleanState::chosenFileCount() const
{
    QSet<QString> ids;
    for (const SmartReviewCandidate& candidate : chosen())
        ids.insert(candidate.entry.id());
    return int(ids.size());
}

QString SmartCleanState::configurationID() const
{
    QStringList paths;
    for (const Location& location : additionalLocations())
        paths.append(urlPath(location.second));
    return urlPath(root_) + flag(downloads_) + flag(includeDuplicates_) + paths.join(QLatin1Char('|'));
}

std::vector<SmartCleanState::Location> SmartCleanState::additionalLocations() const
{
    std::vector<Location> pairs;
    const auto add = [&pairs](SmartReviewCategory category, const std::vector<QUrl>& urls) {
        for (const QUrl& url : urls)
            pairs.emplace_back(category, url);
    };
    add(SmartReviewCategory::unusedApplications, applicationRoots_);
    add(SmartReviewCategory::developerCaches, developerCacheRoots_);
    add(SmartReviewCategory::mailAttachmentCopies, mailRoots_);
    add(SmartReviewCategory::appLeftovers, leftoverRoots_);
    return pairs;
}

QString SmartCleanState::selectionSummary() const
{
    // One pass without copying the candidates: it runs on every toggle.
    QSet<QString> files;
    QSet<QString> identities;
    qint64 bytes = 0;
    bool complete = true;
    if (result_ && !selected_.empty())
        for (const SmartReviewSection& section : result_->sections)
            for (const SmartReviewCandidate& candidate : section.candidates) {
                if (!selected_.count(candidate.id()))
                    continue;
                files.insert(candidate.entry.id());
                complete = complete && candidate.sizeIsComplete;
                if (identities.contains(candidate.entry.resourceIdentity()))
                    continue;
                identities.insert(candidate.entry.resourceIdentity());
                if (__builtin_add_overflow(bytes, candidate.logicalBytes, &bytes))
                    bytes = std::numeric_limits<qint64>::max();
            }
    return countText(qint64(files.size()), QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(" selected · ")
           + formattedByteCount(bytes)
           + (complete ? QStringLiteral(" logical size") : QStringLiteral(" measured; some sizes unavailable"));
}

SmartReviewOptions SmartCleanState::options() const
{
    return SmartReviewOptions(downloads_, includeDuplicates_, applicationRoots_, developerCacheRoots_, mailRoots_,
                              leftoverRoots_, app_ ? activeProjectRoots(app_->workspaceList()) : std::vector<QUrl>{},
                              largeFileBytes, maxEntries, maxDuration, maxHashBytes, maxHashFileBytes);
}

// --- Rules ---

qint64 SmartCleanState::uniqueBytes(const std::vector<SmartReviewCandidate>& candidates)
{
    qint64 total = 0;
    QSet<QString> seen;
    for (const SmartReviewCandidate& candidate : candidates) {
        const QString& identity = candidate.entry.resourceIdentity();
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        qint64 sum = 0;
        if (__builtin_add_overflow(total, candidate.logicalBytes, &sum))
            sum = std::numeric_limits<qint64>::max();
        total = sum;
    }
    return total;
}

std::optional<QUrl> SmartCleanState::downloadsLocation() const
{
    return app_ ? app_->context()->locations.downloads : std::nullopt;
}

bool SmartCleanState::isDownloadsFolder(const QUrl& folder, const std::optional<QUrl>& downloads)
{
    return StandardLocations::isDownloads(folder, downloads);
}

std::vector<QUrl> SmartCleanState::activeProjectRoots(const std::vector<Workspace>& workspaces)
{
    std::vector<QUrl> roots;
    for (const Workspace& workspace : workspaces)
        roots.insert(roots.end(), workspace.references.begin(), workspace.references.end());
    return roots;
}

void SmartCleanState::toggle(const QUrl& url, std::vector<QUrl>& list, bool enabled)
{
    if (enabled) {
        if (std::find(list.begin(), list.end(), url) == list.end())
            list.push_back(url);
    } else {
        list.erase(std::remove(list.begin(), list.end(), url), list.end());
    }
}

bool SmartCleanState::opensScope(SmartReviewCategory category)
{
    switch (category) {
    case SmartReviewCategory::installedInstallers:
    case SmartReviewCategory::developerCaches:
    case SmartReviewCategory::mailAttachmentCopies:
    case SmartReviewCategory::unusedApplications:
    case SmartReviewCategory::appLeftovers:
        return true;
    default:
        return false;
    }
}

QString SmartCleanState::availabilityLabel(SmartReviewAvailability availability)
{
    switch (availability) {
    case SmartReviewAvailability::checked:
        return QStringLiteral("Checked");
    case SmartReviewAvailability::partial:
        return QStringLiteral("Partial");
    case SmartReviewAvailability::notRequested:
        return QStringLiteral("Not included");
    case SmartReviewAvailability::unavailable:
        return QStringLiteral("Unavailable");
    }
    return {};
}

QString SmartCleanState::proofLabel(SmartReviewProof proof)
{
    switch (proof) {
    case SmartReviewProof::unverified:
        return QStringLiteral("Review needed · no disposal proof");
    case SmartReviewProof::metadataMatch:
        return QStringLiteral("Metadata evidence · review needed");
    case SmartReviewProof::contentMatch:
        return QStringLiteral("Contents verified · retain a copy");
    case SmartReviewProof::regenerableCache:
        return QStringLiteral("Known regenerable cache · rebuilding may take time");
    }
    return {};
}

QString SmartCleanState::emptySectionText(SmartReviewAvailability availability)
{
    if (availability == SmartReviewAvailability::checked)
        return QStringLiteral("No candidates found within the checked scope.");
    return QStringLiteral(
        "No removable candidates are established by this review. Check the coverage and chosen locations.");
}

bool SmartCleanState::closeBlocked(bool preparing, bool isWorking, bool awaitingCompletion, bool isCompleting)
{
    return preparing || (isWorking && !awaitingCompletion) || isCompleting;
}

bool SmartCleanState::closeBlocked() const
{
    const FinderTrashController* trash = finderTrash_.data();
    return closeBlocked(preparing_, trash && trash->isWorking(), trash && trash->awaitingFinderCompletion(),
                        trash && trash->isCompleting());
}

// --- Duplicate groups and keepers ---

const DuplicateGroup* SmartCleanState::duplicateGroup(const SmartReviewCandidate& candidate) const
{
    if (!result_)
        return nullptr;
    // By the file's identity, so a copy offered by any category belongs to its group.
    for (const DuplicateGroup& group : result_->duplicateGroups)
        for (const FileEntry& entry : group.entries)
            if (entry.id() == candidate.entry.id())
                return &group;
    return nullptr;
}

std::vector<SmartReviewCandidate> SmartCleanState::members(const DuplicateGroup& group) const
{
    std::vector<SmartReviewCandidate> list;
    const SmartReviewSection* shown = section();
    if (!shown)
        return list;
    const QString id = group.id();
    for (const SmartReviewCandidate& candidate : shown->candidates)
        if (candidate.duplicateGroupID == id)
            list.push_back(candidate);
    return list;
}

QString SmartCleanState::keeper(const QString& groupID) const
{
    const auto found = keepers_.find(groupID);
    return found == keepers_.end() ? QString() : found->second;
}

bool SmartCleanState::groupAllows(const DuplicateGroup& group, const SmartReviewCandidate& member) const
{
    const QString kept = keeper(group.id());
    return !kept.isEmpty() && kept != member.entry.id();
}

bool SmartCleanState::toggleEnabled(const SmartReviewCandidate& candidate, bool canSelect) const
{
    if (!canSelect || scanning_ || preparing_)
        return false;
    const DuplicateGroup* group = duplicateGroup(candidate);
    if (!group)
        return true;
    const QString kept = keeper(group->id());
    return !kept.isEmpty() && kept != candidate.entry.id();
}

QString SmartCleanState::keeperStatus(const SmartReviewCandidate& candidate) const
{
    const DuplicateGroup* group = duplicateGroup(candidate);
    const QString kept = group ? keeper(group->id()) : QString();
    if (kept.isEmpty())
        return QStringLiteral("Choose a duplicate keeper first.");
    if (kept == candidate.entry.id())
        return QStringLiteral("Retained duplicate copy");
    return QStringLiteral("Duplicate keeper selected.");
}

// --- User actions ---

void SmartCleanState::setSelected(const QString& candidateID, bool on)
{
    if (on == bool(selected_.count(candidateID)))
        return;
    if (on)
        selected_.insert(candidateID);
    else
        selected_.erase(candidateID);
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

void SmartCleanState::chooseKeeper(const QString& groupID, const QString& entryID)
{
    // The empty choice is stored too: the group then has no keeper.
    keepers_[groupID] = entryID;
    if (result_ && !entryID.isEmpty())
        for (const SmartReviewSection& section : result_->sections)
            for (const SmartReviewCandidate& candidate : section.candidates)
                if (candidate.entry.id() == entryID)
                    selected_.erase(candidate.id());
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

void SmartCleanState::setCategory(SmartReviewCategory category)
{
    if (category == category_)
        return;
    category_ = category;
    Q_EMIT resultChanged();
    Q_EMIT changed();
}

void SmartCleanState::chooseCard(SmartReviewCategory category)
{
    if (opensScope(category))
        setScopeExpanded(true);
    setCategory(category);
}

void SmartCleanState::setScopeExpanded(bool expanded)
{
    if (expanded == scopeExpanded_)
        return;
    scopeExpanded_ = expanded;
    Q_EMIT changed();
}

template <typename F>
void SmartCleanState::changeScope(F change)
{
    const QString before = configurationID();
    change();
    if (configurationID() != before)
        dropReview();
    Q_EMIT changed();
}

void SmartCleanState::dropReview()
{
    const bool hadResult = result_.has_value();
    result_.reset();
    selected_.clear();
    keepers_.clear();
    if (hadResult)
        Q_EMIT resultChanged();
    Q_EMIT selectionChanged();
}

void SmartCleanState::setIncludeDuplicates(bool on)
{
    changeScope([&] { includeDuplicates_ = on; });
}

void SmartCleanState::setDownloads(bool on)
{
    changeScope([&] { downloads_ = on; });
}

void SmartCleanState::setRoot(const QUrl& folder)
{
    changeScope([&] {
        root_ = folder;
        downloads_ = isDownloadsFolder(folder, downloadsLocation());
    });
    // A new folder starts a new review even when its text is the same.
    dropReview();
    Q_EMIT changed();
}

std::vector<QUrl>* SmartCleanState::list(SmartReviewCategory category)
{
    return const_cast<std::vector<QUrl>*>(std::as_const(*this).list(category));
}

const std::vector<QUrl>* SmartCleanState::list(SmartReviewCategory category) const
{
    switch (category) {
    case SmartReviewCategory::unusedApplications:
        return &applicationRoots_;
    case SmartReviewCategory::developerCaches:
        return &developerCacheRoots_;
    case SmartReviewCategory::mailAttachmentCopies:
        return &mailRoots_;
    case SmartReviewCategory::appLeftovers:
        return &leftoverRoots_;
    default:
        return nullptr;
    }
}

bool SmartCleanState::containsLocation(const QUrl& url, SmartReviewCategory category) const
{
    const std::vector<QUrl>* urls = list(category);
    return urls && std::find(urls->begin(), urls->end(), url) != urls->end();
}

void SmartCleanState::setLocation(const QUrl& url, SmartReviewCategory category, bool enabled)
{
    std::vector<QUrl>* urls = list(category);
    if (!urls)
        return;
    changeScope([&] { toggle(url, *urls, enabled); });
}

void SmartCleanState::addLocations(const std::vector<QUrl>& urls, SmartReviewCategory category)
{
    // Developer caches take only their known locations.
    if (category == SmartReviewCategory::developerCaches)
        return;
    std::vector<QUrl>* target = list(category);
    if (!target)
        return;
    changeScope([&] {
        for (const QUrl& url : urls)
            toggle(url, *target, true);
    });
}

void SmartCleanState::removeLocation(const QUrl& url)
{
    changeScope([&] {
        for (std::vector<QUrl>* urls : {&applicationRoots_, &developerCacheRoots_, &mailRoots_, &leftoverRoots_})
            toggle(url, *urls, false);
    });
}

// --- Scan ---

void SmartCleanState::scan()
{
    if (scanTask_)
        scanTask_->cancel();
    const bool hadResult = result_.has_value();
    selected_.clear();
    keepers_.clear();
    result_.reset();
    error_.reset();
    scanning_ = true;
    const SmartReviewOptions scanOptions = options();
    const QUrl folder = root_;
    const TaskHandle task;
    scanTask_ = task;
    const quint64 generation = ++scanGeneration_;
    if (hadResult)
        Q_EMIT resultChanged();
    Q_EMIT selectionChanged();
    Q_EMIT changed();
    const Date now = app_ && app_->context() && app_->context()->currentDate ? app_->context()->currentDate()
                                                                             : Date::now();
    whenFinished(work_.scan(folder, scanOptions, now, task.flag()), this,
                 [this, task, generation](Result<SmartReviewResult> done) {
                     // A scan replaced by a newer one leaves the state to that one.
                     if (generation != scanGeneration_)
                         return;
                     if (!task.isCancelled()) {
                         if (done.ok()) {
                             result_ = std::move(done).value();
                             Q_EMIT resultChanged();
                         } else if (!done.error().isCancelled()) {
                             error_ = done.error().text();
                         }
                     }
                     scanning_ = false;
                     Q_EMIT changed();
                 });
}

void SmartCleanState::stopScan()
{
    if (scanTask_)
        scanTask_->cancel();
}

void SmartCleanState::cancelTasks()
{
    if (scanTask_)
        scanTask_->cancel();
    if (trashTask_)
        trashTask_->cancel();
    if (restoreTask_)
        restoreTask_->cancel();
}

void SmartCleanState::close()
{
    if (closeBlocked())
        return;
    cancelTasks();
    if (app_)
        app_->setSheet(std::nullopt);
}

// --- Hand-over to the operation review ---

void SmartCleanState::review()
{
    if (!result_ || selected_.empty() || !app_)
        return;
    preparing_ = true;
    error_.reset();
    Q_EMIT changed();
    // The choice as it is now; later clicks do not reach this plan. Closing the sheet does
    // not stop it: the review it opens belongs to the window.
    const SmartReviewResult result = *result_;
    const std::set<QString> selected = selected_;
    const std::map<QString, QString> keepers = keepers_;
    const QPointer<AppModel> app = app_;
    const QPointer<SmartCleanState> self = this;
    const auto validate = work_.validate;
    const auto fail = [self](const QString& message) {
        if (!self)
            return;
        self->error_ = message;
        self->preparing_ = false;
        Q_EMIT self->changed();
    };
    whenFinished(validate(result, selected, keepers), app.data(),
                 [app, self, validate, result, selected, keepers, fail](Result<std::vector<FileEntry>> entries) {
                     if (!entries.ok())
                         return fail(entries.error().text());
                     if (entries->empty())
                         return fail(Error::invalid(noEligibleEntries).text());
                     QList<QUrl> sources;
                     for (const FileEntry& entry : *entries)
                         sources.append(entry.url());
                     whenFinished(
                         app->context()->gateway->plan(OperationKind::trash, sources, std::nullopt, std::nullopt,
                                                       CollisionPolicy::keepBoth, {}),
                         app.data(), [app, self, validate, result, selected, keepers, fail](Result<FileOperationPlan> plan) {
                             if (!plan.ok())
                                 return fail(plan.error().text());
                             app->reviewValidation = [app, validate, result, selected, keepers] {
                                 auto checked = std::make_shared<QPromise<Status>>();
                                 checked->start();
                                 whenFinished(validate(result, selected, keepers), app.data(),
                                              [checked](Result<std::vector<FileEntry>> again) {
                                                  Status status;
                                                  if (!again.ok())
                                                      status = again.error();
                                                  checked->addResult(status);
                                                  checked->finish();
                                              });
                                 return checked->future();
                             };
                             app->setSheet(std::nullopt);
                             app->setReviewPlan(*plan);
                             if (self) {
                                 self->preparing_ = false;
                                 Q_EMIT self->changed();
                             }
                         });
                 });
}

// --- The Trash panel ---

void SmartCleanState::restoreFinderHandoff()
{
    if (!app_ || !finderTrash_)
        return;
    const TaskHandle task;
    restoreTask_ = task;
    std::shared_ptr<OperationGateway> gateway = app_->context()->gateway;
    whenFinished(gateway->activeExternalMaintenance(), this,
                 [this, task, gateway](Result<std::optional<SystemOperationReceipt>> held) {
                     if (!held.ok()) {
                         error_ = recoveryFailedPrefix + held.error().text();
                         Q_EMIT changed();
                         return;
                     }
                     if (!*held || (*held)->kind != QStringLiteral("emptyTrash") || task.isCancelled() || !finderTrash_)
                         return;
                     const SystemOperationReceipt& receipt = **held;
                     // A controller already busy, or holding this lease, leaves it as it is.
                     (void)finderTrash_->restorePendingMaintenance(
                         receipt.id, receipt.outcome.value_or(noRecordedOutcome),
                         [gateway](const QUuid& token, const QString& outcome) {
                             return gateway->endExternalMaintenance(token, outcome);
                         });
                 });
}

void SmartCleanState::emptyTrash()
{
    if (!app_ || !finderTrash_)
        return;
    std::shared_ptr<OperationGateway> gateway = app_->context()->gateway;
    const TaskHandle task;
    trashTask_ = task;
    (void)finderTrash_->requestEmptyTrash(
        [gateway] { return gateway->hasActiveOperation(); },
        [gateway](const QString& label, const CancellationFlag& caller) {
            return gateway->beginExternalMaintenance(label, caller);
        },
        [gateway](const QUuid& token, const QString& outcome) { return gateway->endExternalMaintenance(token, outcome); },
        task.flag());
}

void SmartCleanState::openTrash()
{
    if (finderTrash_)
        (void)finderTrash_->openTrash();
}

void SmartCleanState::acknowledgeFinished()
{
    if (finderTrash_)
        (void)finderTrash_->acknowledgeFinderFinished();
}

} // namespace dozi
