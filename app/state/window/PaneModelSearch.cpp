// The pane's search branch, its Smart Downloads analysis and its folder watching.
#include "state/window/PaneModel.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "downloads/SmartDownloadsService.h"
#include "search/SearchService.h"
#include "state/folders/DirectoryChangeWatcher.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"

#include <QPointer>

namespace dozi {

namespace {

// Spaces and tabs only: other white space goes to the search, which trims it itself.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

struct SearchOutcome {
    Result<SearchResult> result;
    std::vector<NameSortKey> keys;
};

} // namespace

QString PaneModel::searchSummary(int scanned, int skipped, bool truncated)
{
    QString summary = QStringLiteral("Searched ") + countText(scanned, QStringLiteral("item"), QStringLiteral("items"));
    if (skipped >= 1)
        summary += QStringLiteral(" · %1 skipped").arg(skipped);
    if (truncated)
        summary += QStringLiteral(" · Result limit reached");
    return summary;
}

void PaneModel::setDownloadsGroupID(const std::optional<QString>& id)
{
    assertMainThread();
    publish(downloadsGroupID_, id, &PaneModel::downloadsGroupIDChanged);
}

// --- Search ---

bool PaneModel::takesSearchBranch() const { return !trimmedSpacesAndTabs(query_).isEmpty() || tagFilter_; }

void PaneModel::runSearch()
{
    assertMainThread();
    cancelTask();
    publish(isLoading_, true, &PaneModel::isLoadingChanged);
    publish(loadedLocation_, std::optional<QUrl>(), &PaneModel::loadedLocationChanged);
    const quint64 generation = ++requestGeneration_;
    task_ = TaskHandle();
    const TaskHandle task = task_;
    searchPauseCall_ = context_->scheduler->after(searchPause, this, [this, task, generation] {
        if (!task.isCancelled() && requestGeneration_ == generation)
            load(generation, task);
    });
}

void PaneModel::searchLoad(quint64 generation, const TaskHandle& task)
{
    const QUrl folder = location_;
    const QString query = query_;
    const QStringList tags = tagFilter_ ? QStringList{*tagFilter_} : QStringList();
    const bool showHidden = preferences_.showHidden;
    const CancellationFlag cancellation = task.flag();
    auto search = runOnFileSystem(folder, cancellation, [folder, query, tags, showHidden, cancellation] {
        SearchService service;
        SearchOutcome outcome{service.search(folder, query, tags, showHidden, searchLimit, cancellation), {}};
        if (outcome.result.ok())
            outcome.keys = NameSortKey::makeAll(outcome.result->entries);
        return outcome;
    });
    whenFinished(search, this, [this, task, folder, generation](SearchOutcome outcome) {
        if (!isCurrent(task, folder, generation))
            return;
        if (!outcome.result.ok()) {
            setEntriesWithKeys({}, {});
            publish(error_, std::optional<QString>(outcome.result.error().text()), &PaneModel::errorChanged);
            publish(isLoading_, false, &PaneModel::isLoadingChanged);
            return;
        }
        SearchResult& result = *outcome.result;
        publish(searchNote_,
                std::optional<QString>(searchSummary(result.scannedCount, result.skippedCount, result.truncated)),
                &PaneModel::searchNoteChanged);
        setEntriesWithKeys(std::move(result.entries), std::move(outcome.keys));
        pruneSelection(*entries_);
        publish(loadedLocation_, std::optional<QUrl>(folder), &PaneModel::loadedLocationChanged);
        publish(loadedGeneration_, generation, &PaneModel::loadedGenerationChanged);
        publish(isLoading_, false, &PaneModel::isLoadingChanged);
    });
}

// --- Smart Downloads ---

void PaneModel::groupingChanged()
{
    clearDownloadsGroup();
    scheduleDownloadsAnalysis();
}

void PaneModel::clearDownloadsGroup()
{
    publish(downloadsGroupID_, std::optional<QString>(), &PaneModel::downloadsGroupIDChanged);
}

void PaneModel::scheduleDownloadsAnalysis()
{
    downloadsAnalysis_.cancel();
    const quint64 revision = ++downloadsRevision_;
    // The analysis trims the query; showsDownloadsGroups does not, on purpose.
    const bool qualifies = isDownloadsFolder() && trimmedSpacesAndTabs(query_).isEmpty() && !tagFilter_;
    if (!qualifies) {
        publish(downloadsSnapshot_, std::optional<SmartDownloadsSnapshot>(), &PaneModel::downloadsSnapshotChanged);
        publish(downloadsKindGroups_, std::vector<SmartDownloadsGroup>(), &PaneModel::downloadsKindGroupsChanged);
        clearDownloadsGroup();
        return;
    }
    const std::shared_ptr<const FolderEntries> entries = entries_;
    const QUrl folder = location_;
    const bool byDate = preferences_.grouping == FileGrouping::date;
    downloadsAnalysis_ = TaskHandle();
    const TaskHandle task = downloadsAnalysis_;
    auto analyzer = context_->downloadsAnalyzer;
    auto currentDate = context_->currentDate;
    const Calendar calendar = context_->calendar;
    auto analysis = runInPool([entries, folder, byDate, analyzer, currentDate, calendar] {
        const auto options = [&](SmartDownloadsGrouping grouping) {
            return SmartDownloadsOptions(grouping, 2000, 5.0, false, currentDate(), calendar);
        };
        return analyzer(entries->toVector(), folder,
                        options(byDate ? SmartDownloadsGrouping::dateAdded : SmartDownloadsGrouping::kind));
    });
    whenFinished(analysis, this, [this, task, folder, revision](SmartDownloadsService::Analysis result) {
        if (task.isCancelled() || location_ != folder || downloadsRevision_ != revision)
            return;
        std::optional<SmartDownloadsSnapshot> snapshot(std::move(result.snapshot));
        publish(downloadsSnapshot_, std::move(snapshot), &PaneModel::downloadsSnapshotChanged);
        publish(downloadsKindGroups_, std::move(result.kindGroups), &PaneModel::downloadsKindGroupsChanged);
        if (downloadsGroupID_) {
            bool found = false;
            for (const SmartDownloadsGroup& group : downloadsSnapshot_->groups)
                found = found || group.id == *downloadsGroupID_;
            if (!found)
                clearDownloadsGroup();
        }
    });
}

bool PaneModel::isDownloadsFolder() const { return context_->locations.isDownloads(location_); }

bool PaneModel::showsDownloadsGroups() const
{
    return isDownloadsFolder() && query_.isEmpty() && !tagFilter_ && !kindFilter_
           && preferences_.grouping != FileGrouping::none
           && (preferences_.view == BrowserViewMode::grid || preferences_.view == BrowserViewMode::list);
}

std::optional<SmartDownloadsGroup> PaneModel::selectedDownloadsGroup() const
{
    if (!showsDownloadsGroups() || !downloadsSnapshot_ || !downloadsGroupID_)
        return std::nullopt;
    for (const SmartDownloadsGroup& group : downloadsSnapshot_->groups)
        if (group.id == *downloadsGroupID_)
            return group;
    return std::nullopt;
}

EntryList PaneModel::downloadsDisplayedEntries() const
{
    const std::optional<SmartDownloadsGroup> group = selectedDownloadsGroup();
    if (!group)
        return displayedEntries();
    QSet<QString> ids;
    for (const FileEntry& entry : group->entries)
        ids.insert(entry.id());
    const EntryList& displayed = displayedEntries();
    std::vector<size_t> positions;
    for (size_t i = 0; i < displayed.size(); ++i)
        if (ids.contains(displayed[i].id()))
            positions.push_back(displayed.positions()[i]);
    return EntryList(entries_, std::move(positions));
}

// --- Watching ---

void PaneModel::stopMonitoring()
{
    directoryWatcher_.reset();
    monitor_.reset();
    refreshTask_.cancel();
}

std::function<void()> PaneModel::changeHandler(const QPointer<PaneModel>& guard, const QUrl& folder, quint64 navigation)
{
    // Only the navigation that made the watch: an older one's watch may live on until its read ends.
    return [guard, folder, navigation] {
        if (guard && guard->navigations_ == navigation && guard->location_ == folder)
            guard->folderChanged();
    };
}

bool PaneModel::adoptWatch(const QUrl& folder, std::optional<Result<std::unique_ptr<DirectoryChangeWatcher>>> watch)
{
    stopMonitoring();
    if (watch && watch->ok()) {
        directoryWatcher_ = std::move(*watch).value();
        return true;
    }
    // The fallback: Qt's watcher, which polls by itself when inotify has no watches left.
    auto monitor = std::make_unique<QFileSystemWatcher>();
    if (!monitor->addPath(urlPath(folder)))
        return false; // listed, never refreshed by itself
    connect(monitor.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        refreshTask_.cancel();
        refreshTask_ = context_->scheduler->after(fallbackRefreshDelay, this, [this] { folderChanged(); });
    });
    monitor_ = std::move(monitor);
    return false;
}

} // namespace dozi
