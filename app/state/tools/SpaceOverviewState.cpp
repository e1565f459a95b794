#include "state/tools/SpaceOverviewState.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "space/SpaceReviewService.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/commands/OperationGateway.h"
#include "state/window/PaneModel.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <sys/statvfs.h>

namespace dozi {

namespace {

qint64 clampedProduct(unsigned long long count, unsigned long long unit)
{
    constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (unit != 0 && count > largest / unit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(count * unit);
}

// statvfs on the folder: what the volume holds in all and what an unprivileged writer may use.
VolumeCapacity capacityOf(const QUrl& root)
{
    struct statvfs info {};
    if (::statvfs(pathBytes(root).constData(), &info) != 0)
        return {};
    return {clampedProduct(info.f_blocks, info.f_frsize), clampedProduct(info.f_bavail, info.f_frsize)};
}

Status recheckAll(const std::vector<SpaceReviewCandidate>& list)
{
    for (const SpaceReviewCandidate& candidate : list) {
        const FileEntry& reviewed = candidate.entry;
        Result<FileEntry> fresh = DirectoryService::entry(reviewed.url());
        if (!fresh.ok())
            return fresh.error();
        const bool changed = fresh->resourceIdentity() != reviewed.resourceIdentity()
                             || fresh->modifiedAt != reviewed.modifiedAt
                             || fresh->availability != FileAvailability::local || fresh->isSymbolicLink
                             || fresh->isDownloading;
        if (changed)
            return Error::changed(reviewed.name + QStringLiteral(" changed since the review. Scan this folder again."));
    }
    return {};
}

} // namespace

SpaceOverviewWork SpaceOverviewWork::real(const QUrl& home)
{
    auto service = std::make_shared<const SpaceReviewService>(home);
    SpaceOverviewWork work;
    work.scan = [service](const QUrl& root, const SpaceReviewOptions& options, Date now, CancellationFlag flag) {
        return runInPool([service, root, options, now, flag] { return service->scan(root, options, now, flag); });
    };
    work.readVolume = [](const QUrl& root) { return runInPool([root] { return capacityOf(root); }); };
    work.recheck = [](const std::vector<SpaceReviewCandidate>& list) {
        return runInPool([list] { return recheckAll(list); });
    };
    return work;
}

SpaceOverviewState::SpaceOverviewState(AppModel* app, SpaceOverviewWork work, QObject* parent)
    : QObject(parent), app_(app), work_(std::move(work))
{
    if (app) {
        home_ = app->context()->locations.home;
        if (PaneModel* pane = app->activePane())
            root_ = pane->location();
    }
}

SpaceOverviewState::SpaceOverviewState(AppModel* app, QObject* parent)
    : SpaceOverviewState(app, SpaceOverviewWork::real(app ? app->context()->locations.home : QUrl()), parent)
{
}

SpaceOverviewState::~SpaceOverviewState()
{
    if (scanTask_)
        scanTask_->cancel();
}

// --- Derived values ---

void SpaceOverviewState::rebuildCandidates()
{
    candidates_.clear();
    if (!result_)
        return;
    candidates_.reserve(result_->candidates.size());
    for (const SpaceReviewCandidate& candidate : result_->candidates)
        if (!category_ || candidate.category == *category_)
            candidates_.push_back(&candidate);
}

std::vector<SpaceReviewCandidate> SpaceOverviewState::selectedCandidates() const
{
    std::vector<SpaceReviewCandidate> list;
    if (!result_ || selected_.isEmpty())
        return list;
    for (const SpaceReviewCandidate& candidate : result_->candidates)
        if (selected_.contains(candidate.id()))
            list.push_back(candidate);
    return list;
}

qint64 SpaceOverviewState::selectedBytes() const
{
    qint64 sum = 0;
    if (!result_ || selected_.isEmpty())
        return sum;
    // Made at the first tick, not with the result: most results are only looked at.
    if (indexById_.isEmpty()) {
        indexById_.reserve(qsizetype(result_->candidates.size()));
        for (size_t i = 0; i < result_->candidates.size(); ++i)
            indexById_.insert(result_->candidates[i].id(), int(i));
    }
    for (const QString& id : selected_) {
        const auto found = indexById_.constFind(id);
        if (found != indexById_.constEnd())
            sum = saturatingAdd(sum, result_->candidates[size_t(*found)].logicalBytes);
    }
    return sum;
}

QString SpaceOverviewState::footerText() const
{
    if (selected_.isEmpty())
        return {};
    return QString::number(selected_.size()) + QStringLiteral(" selected · ") + formattedByteCount(selectedBytes())
           + QStringLiteral(" logical size");
}

double SpaceOverviewState::ringFraction(qint64 total, qint64 available)
{
    if (total < 1)
        return 0;
    const double used = 1.0 - double(available) / double(total);
    return std::clamp(used, 0.0, 1.0);
}

SpaceReviewOptions SpaceOverviewState::optionsFor(const QUrl& root, bool cacheMode,
                                                  const std::optional<QUrl>& downloadsFolder)
{
    // A folder named Downloads (copied from another computer, on a stick) and the user's own
    // downloads folder, whatever its name in the user's language.
    const bool downloads = urlName(standardized(root)).compare(QLatin1String("Downloads"), Qt::CaseInsensitive) == 0
        || StandardLocations::isDownloads(root, downloadsFolder);
    return SpaceReviewOptions(largeFileBytes, cacheMode ? 30 : 90, downloads, cacheMode, {}, maximumEntries);
}

std::vector<DeveloperCacheLocation> SpaceOverviewState::developerCaches() const
{
    return SpaceReviewService::developerCacheLocations(home_);
}

std::vector<bool> SpaceOverviewState::present(const std::vector<DeveloperCacheLocation>& caches)
{
    std::vector<bool> found;
    for (const DeveloperCacheLocation& location : caches)
        found.push_back(QFileInfo::exists(urlPath(location.url)));
    return found;
}

// --- Rows ---

void SpaceOverviewState::setTicked(const QString& id, bool ticked)
{
    if (ticked == selected_.contains(id))
        return;
    if (ticked)
        selected_.insert(id);
    else
        selected_.remove(id);
    Q_EMIT rowChanged(id);
    Q_EMIT changed();
}

void SpaceOverviewState::setCategory(const std::optional<SpaceReviewCategory>& category)
{
    if (category == category_)
        return;
    category_ = category;
    rebuildCandidates();
    Q_EMIT listChanged();
    Q_EMIT changed();
}

void SpaceOverviewState::setHoveredCandidate(const std::optional<QString>& id)
{
    if (id == hoveredCandidate_)
        return;
    const std::optional<QString> before = hoveredCandidate_;
    hoveredCandidate_ = id;
    if (before)
        Q_EMIT rowChanged(*before);
    if (id)
        Q_EMIT rowChanged(*id);
}

// --- Scope ---

void SpaceOverviewState::choose(const QUrl& url, bool isCache)
{
    if (scanTask_)
        scanTask_->cancel();
    root_ = url;
    cacheMode_ = isCache;
    result_.reset();
    indexById_.clear();
    selected_.clear();
    category_.reset();
    error_.reset();
    rebuildCandidates();
    Q_EMIT listChanged();
    Q_EMIT changed();
    readVolume();
}

void SpaceOverviewState::chooseCurrentFolder()
{
    if (app_ && app_->activePane())
        choose(app_->activePane()->location(), false);
}

void SpaceOverviewState::chooseDownloads()
{
    if (app_ && app_->context()->locations.downloads)
        choose(*app_->context()->locations.downloads, false);
}

void SpaceOverviewState::chooseFolder()
{
    if (!app_ || !app_->context()->folderChooser)
        return;
    QPointer<SpaceOverviewState> self(this);
    app_->context()->folderChooser->chooseFolder(
        [self](std::optional<QUrl> folder) {
            if (self && folder && !folder->isEmpty())
                self->choose(*folder, false);
        },
        chooserTitle);
}

// --- Scan ---

void SpaceOverviewState::scan()
{
    if (scanTask_)
        scanTask_->cancel();
    scanning_ = true;
    selected_.clear();
    error_.reset();
    result_.reset();
    indexById_.clear();
    rebuildCandidates();
    const SpaceReviewOptions options = optionsFor(root_, cacheMode_, app_ ? app_->context()->locations.downloads : std::nullopt);
    const TaskHandle task;
    scanTask_ = task;
    const Date now = app_ ? app_->context()->currentDate() : Date::now();
    Q_EMIT listChanged();
    Q_EMIT changed();
    whenFinished(work_.scan(root_, options, now, task.flag()), this, [this, task](Result<SpaceReviewResult> done) {
        // A cancelled scan writes nothing: only the newest one may.
        if (task.isCancelled())
            return;
        if (done.ok()) {
            result_ = std::move(done).value();
            resultBytes_ = result_->logicalBytes();
            rebuildCandidates();
            scanning_ = false;
            Q_EMIT listChanged();
        } else {
            if (done.error().isCancelled())
                return;
            error_ = done.error().text();
            scanning_ = false;
        }
        Q_EMIT changed();
    });
}

void SpaceOverviewState::stop()
{
    if (scanTask_)
        scanTask_->cancel();
    scanning_ = false;
    Q_EMIT changed();
}

void SpaceOverviewState::close()
{
    if (preparing_)
        return;
    if (scanTask_)
        scanTask_->cancel();
    if (app_)
        app_->setSheet(std::nullopt);
}

void SpaceOverviewState::readVolume()
{
    const QUrl url = root_;
    volumeTotal_ = 0;
    volumeAvailable_ = 0;
    Q_EMIT changed();
    whenFinished(work_.readVolume(url), this, [this, url](VolumeCapacity capacity) {
        // The scope changed while the read ran: the figures belong to another folder.
        if (urlPath(root_) != urlPath(url))
            return;
        volumeTotal_ = capacity.total;
        volumeAvailable_ = capacity.available;
        Q_EMIT changed();
    });
}

// --- Review ---

void SpaceOverviewState::review()
{
    const std::vector<SpaceReviewCandidate> list = selectedCandidates();
    if (list.empty() || !app_ || preparing_)
        return;
    preparing_ = true;
    error_.reset();
    Q_EMIT changed();
    QList<QUrl> sources;
    for (const SpaceReviewCandidate& candidate : list)
        sources.append(candidate.entry.url());
    // Bound to the window's model: a review finishes after a tab switch removed the overview.
    QPointer<AppModel> app = app_;
    QPointer<SpaceOverviewState> self(this);
    whenFinished(work_.recheck(list), app, [app, self, sources](Status checked) {
        if (!checked.ok()) {
            if (self)
                self->failReview(checked.error().text());
            return;
        }
        whenFinished(app->context()->gateway->plan(OperationKind::trash, sources, std::nullopt, std::nullopt,
                                                   CollisionPolicy::keepBoth, {}),
                     app, [app, self](Result<FileOperationPlan> planned) {
                         if (!planned.ok()) {
                             if (self)
                                 self->failReview(planned.error().text());
                             return;
                         }
                         app->setSheet(std::nullopt);
                         app->setReviewPlan(*planned);
                         if (self) {
                             self->preparing_ = false;
                             Q_EMIT self->changed();
                         }
                     });
    });
}

void SpaceOverviewState::failReview(const QString& message)
{
    error_ = message;
    preparing_ = false;
    Q_EMIT changed();
}

} // namespace dozi
