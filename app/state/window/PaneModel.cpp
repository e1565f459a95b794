#include "state/window/PaneModel.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "listing/LargePages.h"
#include "platform/TrashLocations.h"
#include "state/folders/BatchPump.h"
#include "state/folders/DirectoryChangeWatcher.h"
#include "state/folders/FolderUpdate.h"
#include "state/window/DisplayOrder.h"
#include "state/services/MainThread.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/ReleaseInBackground.h"
#include "storage/RecordMerge.h"
#include "storage/SQLiteStore.h"

#include <algorithm>
#include <QCoreApplication>
#include <QUuid>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

namespace dozi {

namespace {

// A folder reached through a symbolic link (the item itself or a folder above it) is shown as
// the physical folder it leads to: the listing, the folder watch and the file operations read
// physical folders only and refuse to pass through links.
QUrl physicalFolder(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    const QByteArray path = pathBytes(url);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return url;
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return url;
    const QByteArray physical(resolved);
    ::free(resolved);
    return physical == path ? url : fileUrlFromBytes(physical);
}

// Gives `list` room for `room` items when it holds less, its items moved into room advised
// before anything moves in.
template <typename T>
void growTo(std::vector<T>& list, size_t room)
{
    if (list.capacity() >= room)
        return;
    std::vector<T> larger;
    larger.reserve(room);
    adviseLargePages(larger);
    std::move(list.begin(), list.end(), std::back_inserter(larger));
    list = std::move(larger);
}

// Moves [first, last) to the end of `list`, growing it to twice its room at least.
template <typename T>
void appendMoved(std::vector<T>& list, typename std::vector<T>::iterator first,
                 typename std::vector<T>::iterator last)
{
    const size_t wanted = list.size() + size_t(last - first);
    if (list.capacity() < wanted)
        growTo(list, std::max(wanted, 2 * list.capacity()));
    std::move(first, last, std::back_inserter(list));
}

} // namespace

// The state of one listing load between its batches.
struct PaneModel::Listing {
    TaskHandle task;
    QUrl folder;
    quint64 generation = 0;
    // What was published (shared with the pane's entries) and what came since, taken out of
    // the batches as they came so that their room goes back to the listing at once.
    std::shared_ptr<FolderEntries> published;
    FolderEntries staged;
    std::vector<NameSortKey> stagedKeys;
    size_t count = 0;
    std::chrono::nanoseconds lastPublication{0};
    bool noBatchYet = true;
    // Published only at its end (a refresh of the folder shown).
    bool whole = false;
    size_t publishedCount = 0;
};

// An in-place update as it was read, with the order it gives the view where that could be
// merged: made with these preferences and filter.
struct PaneModel::UpdateRead {
    FolderUpdate update;
    FolderViewPreferences preferences;
    std::optional<FileKind> kindFilter;
    std::optional<DisplayOrder::Merged> order;
};

// A navigation's stored view and its listing's first batch, read together on the pool so the
// listing does not wait for the main thread to take the stored view first.
struct PaneModel::FirstRead {
    // The folder read: where the navigation's folder leads.
    QUrl folder;
    // The folder's watch, added before anything of it is read.
    std::optional<Result<std::unique_ptr<DirectoryChangeWatcher>>> watch;
    std::optional<FolderViewPreferences> stored;
    bool showHidden = false;
    std::unique_ptr<BatchCursor> cursor;
    std::optional<Result<std::optional<std::vector<FileEntry>>>> batch;
    std::vector<NameSortKey> keys;
};

PaneModel::PaneModel(const QUrl& location, std::shared_ptr<SQLiteStore> store, bool remembersLocation,
                     std::shared_ptr<AppContext> context, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), location_(location), store_(std::move(store)),
      context_(std::move(context)), remembersLocation_(remembersLocation), history_{location}
{
    assertMainThread();
    navigate(location, false);
}

PaneModel::~PaneModel()
{
    // A listing in flight is dropped with its pump (the folder closes once no read runs).
    cancelTask();
    answerCheck_.cancel();
    navigationRead_.cancel();
    downloadsAnalysis_.cancel();
    stopMonitoring();
}

QString PaneModel::rememberedText(const QUrl& location)
{
    const QByteArray path = pathBytes(location);
    return isValidUtf8(path) ? QString::fromUtf8(path) : urlRecordText(location);
}

QUrl PaneModel::rememberedLocation(const QString& text)
{
    QUrl url;
    if (text.startsWith(QLatin1String("file:")) && parseFileUrlRecord(text, &url))
        return url;
    return QUrl::fromLocalFile(text);
}

QString PaneModel::notAnsweringText(const QUrl& folder)
{
    return QStringLiteral("“%1” does not answer.").arg(urlPath(folder));
}

void PaneModel::assertMainThread() const { assert(onMainThread() && thread() == QThread::currentThread()); }

void PaneModel::publishEntries(FolderEntries entries)
{
    entries_ = std::make_shared<const FolderEntries>(std::move(entries));
    Q_EMIT entriesChanged();
    Q_EMIT changed();
}

QString PaneModel::viewRecordKey(const QUrl& folder) { return viewRecordPrefix + urlPath(standardized(folder)); }

// --- Setters ---

void PaneModel::setSelection(const QSet<QString>& selection)
{
    assertMainThread();
    publishSelection(selection);
}

void PaneModel::publishSelection(QSet<QString> selection)
{
    pruneMarks_.reset();
    selectedPositions_.reset();
    selectionIDsPending_ = false;
    displayedSelectedCount_.reset();
    ++selectionRevision_;
    publish(selection_, std::move(selection), &PaneModel::selectionChanged);
}

void PaneModel::selectDisplayed(PositionSet positions)
{
    assertMainThread();
    displayedEntries();
    if (positions.size() != int(displayedCache_->size())) {
        // Positions of another order: only those that fit name displayed entries.
        QSet<QString> ids;
        positions.forEach([&](int at) {
            if (size_t(at) < displayedCache_->size())
                ids.insert((*displayedCache_)[size_t(at)].id());
        });
        return publishSelection(std::move(ids));
    }
    selectedPositions_ = SelectedPositions{std::move(positions), displayedCache_, displayRevision_};
    pruneMarks_.reset();
    selection_.clear();
    selectionIDsPending_ = true;
    displayedSelectedCount_.reset();
    ++selectionRevision_;
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

const PositionSet* PaneModel::displayedSelection() const
{
    return selectedPositions_ && selectedPositions_->revision == displayRevision_ ? &selectedPositions_->positions
                                                                                 : nullptr;
}

const QSet<QString>& PaneModel::selection() const
{
    assertMainThread();
    if (selectionIDsPending_) {
        const SelectedPositions& given = *selectedPositions_;
        selection_.reserve(given.positions.count());
        given.positions.forEach([&](int at) { selection_.insert((*given.shown)[size_t(at)].id()); });
        selectionIDsPending_ = false;
        // Positions of an order no longer shown only ever serve to make the ids.
        if (given.revision != displayRevision_)
            selectedPositions_.reset();
    }
    return selection_;
}

void PaneModel::setPreferences(const FolderViewPreferences& preferences)
{
    assertMainThread();
    const FolderViewPreferences old = preferences_;
    publish(preferences_, preferences, &PaneModel::preferencesChanged);
    if (old.sort != preferences.sort || old.ascending != preferences.ascending)
        dropDisplayedCache();
    if (old.grouping != preferences.grouping)
        groupingChanged();
}

void PaneModel::setQuery(const QString& query)
{
    assertMainThread();
    publish(query_, query, &PaneModel::queryChanged);
}

void PaneModel::setKindFilter(std::optional<FileKind> kindFilter)
{
    assertMainThread();
    const std::optional<FileKind> old = kindFilter_;
    publish(kindFilter_, kindFilter, &PaneModel::kindFilterChanged);
    if (old != kindFilter)
        dropDisplayedCache();
}

void PaneModel::setTagFilter(const std::optional<QString>& tagFilter)
{
    assertMainThread();
    publish(tagFilter_, tagFilter, &PaneModel::tagFilterChanged);
}

void PaneModel::setEntries(FolderEntries entries)
{
    std::vector<NameSortKey> keys = NameSortKey::makeAll(entries);
    setEntriesWithKeys(std::move(entries), std::move(keys));
}

void PaneModel::setEntriesWithKeys(FolderEntries entries, std::vector<NameSortKey> keys)
{
    assertMainThread();
    keys_ = std::make_shared<std::vector<NameSortKey>>(std::move(keys));
    publishEntries(std::move(entries));
    dropDisplayedCache();
    scheduleDownloadsAnalysis();
}

void PaneModel::dropDisplayedCache()
{
    // Positions whose ids are made already are of no further use once the order changes.
    if (selectedPositions_ && !selectionIDsPending_)
        selectedPositions_.reset();
    displayedCache_.reset();
    displayedPositions_.reset();
    displayedSelectedCount_.reset();
    ++displayRevision_;
}

// --- Navigation ---

void PaneModel::cancelTask()
{
    task_.cancel();
    searchPauseCall_.cancel();
    pump_.reset();
    // Whatever replaces the task lists the folder anew (or searches it): the changes heard so
    // far are answered by that, and an update under way is dropped with the task.
    updateCall_.cancel();
    updating_ = false;
    updateScheduled_ = false;
    pendingNames_.clear();
    pendingEverything_ = false;
}

void PaneModel::navigate(const QUrl& url, bool record)
{
    assertMainThread();
    const QUrl target = standardized(url);
    const bool recorded = record && target != location_;
    if (recorded) {
        history_.resize(size_t(position_) + 1);
        history_.push_back(target);
        position_ = qint64(history_.size()) - 1;
    }
    cancelTask();

    publish(query_, QString(), &PaneModel::queryChanged);
    setKindFilter(std::nullopt);
    publish(tagFilter_, std::optional<QString>(), &PaneModel::tagFilterChanged);
    clearDownloadsGroup();
    publish(error_, std::optional<QString>(), &PaneModel::errorChanged);
    publishSelection({});
    publish(location_, target, &PaneModel::locationChanged);
    keys_ = std::make_shared<std::vector<NameSortKey>>();
    publishEntries({});
    dropDisplayedCache();
    scheduleDownloadsAnalysis();
    publish(isLoading_, true, &PaneModel::isLoadingChanged);
    publish(loadedLocation_, std::optional<QUrl>(), &PaneModel::loadedLocationChanged);

    const quint64 generation = ++requestGeneration_;
    remember(target);
    stopMonitoring();
    const quint64 navigation = ++navigations_;
    watchPending_ = true;
    task_ = TaskHandle();
    const TaskHandle task = task_;
    readFirst(url, target, generation, navigation, task, recorded);
    // A folder on a file system that stopped answering never gives its first read: the pane
    // says so rather than reading for ever, and still shows the folder if it answers.
    answerCheck_.cancel();
    answerCheck_ = context_->scheduler->after(answerWait, this, [this, navigation, target] {
        if (navigation == navigations_ && watchPending_ && !error_)
            publish(error_, std::optional<QString>(notAnsweringText(target)), &PaneModel::errorChanged);
    });
    Q_EMIT navigated();
}

void PaneModel::showPhysical(const QUrl& target, const QUrl& shown, bool recorded)
{
    if (position_ < 0 || size_t(position_) >= history_.size() || history_[size_t(position_)] != target)
        return;
    // A link to the folder shown before adds no step of its own.
    if (recorded && position_ > 0 && history_[size_t(position_) - 1] == shown) {
        history_.erase(history_.begin() + position_);
        --position_;
        return;
    }
    history_[size_t(position_)] = shown;
}

void PaneModel::remember(const QUrl& location)
{
    if (remembersLocation_ && !context_->environment.startDirectory.has_value())
        context_->defaults->setValue(lastLocationKey, rememberedText(location));
}

void PaneModel::readFirst(const QUrl& requested, const QUrl& target, quint64 generation, quint64 navigation,
                          const TaskHandle& task, bool recorded)
{
    auto store = store_;
    const BatchCursorFactory cursors = context_->listingCursors;
    WatcherFactory watchers = context_->watchers;
    const QPointer<PaneModel> guard(this);
    auto promise = std::make_shared<QPromise<std::shared_ptr<FirstRead>>>();
    promise->start();
    const QFuture<std::shared_ptr<FirstRead>> future = promise->future();
    auto read = [promise, store, cursors, task, watchers, guard, navigation](const QUrl& folder) {
        auto read = std::make_shared<FirstRead>();
        read->folder = folder;
        // Adding the watch walks the folder's entries in the kernel: it comes before the folder
        // is read, so no change after the read goes unseen.
        if (watchers)
            read->watch = watchers(folder, changeHandler(guard, folder, navigation));
        Result<std::optional<FolderViewPreferences>> stored = store->load<FolderViewPreferences>(viewRecordKey(folder));
        if (stored.ok())
            read->stored = std::move(*stored);
        // Only the stored view decides whether hidden items are listed.
        read->showHidden = (read->stored ? *read->stored : FolderViewPreferences()).showHidden;
        if (!task.isCancelled()) {
            read->cursor = cursors(folder, read->showHidden, batchSize, task.flag());
            read->batch = read->cursor->next();
            if (read->batch->ok() && (*read->batch)->has_value())
                read->keys = NameSortKey::makeAll(***read->batch);
        }
        promise->addResult(std::move(read));
        promise->finish();
    };
    // The read is started from the thread that knows the folder, never through the main
    // thread: it goes on while the window is built and painted. The read waits its turn among
    // the reads of the folder's file system, and is dropped there when the navigation is.
    navigationRead_.cancel();
    navigationRead_ = CancellationFlag();
    if (requested.isLocalFile()) {
        // Where the folder leads is asked in the lane of the file system it leads into, and the
        // folder is then read in its own lane.
        FileSystemLanes::shared().start(
            requested,
            [read, requested, dropped = navigationRead_] {
                const QUrl folder = standardized(physicalFolder(requested));
                FileSystemLanes::shared().start(folder, [read, folder] { read(folder); }, dropped);
            },
            navigationRead_);
    } else {
        blockingPool()->start([read, target] { read(target); });
    }
    whenFinished(future, this, [this, task, target, generation, navigation, recorded](std::shared_ptr<FirstRead> read) {
        if (navigation != navigations_)
            return;
        answerCheck_.cancel();
        const QUrl shown = read->folder;
        if (shown != target) {
            showPhysical(target, shown, recorded);
            publish(location_, shown, &PaneModel::locationChanged);
            remember(shown);
        }
        // A newer request (a refresh, a search, a restored view) replaces the first
        // read but keeps the folder's watch; its listing waited for the watch.
        std::optional<std::pair<quint64, TaskHandle>> waiting = std::exchange(waitingLoad_, std::nullopt);
        watchPending_ = false;
        const bool watchedFirst = adoptWatch(shown, std::move(read->watch));
        if (isCurrent(task, shown, generation)) {
            applyStoredView(read->stored, shown);
            // Qt's fallback watcher starts only now: the folder is read again after it.
            if (!watchedFirst)
                read->cursor.reset();
            load(generation, task, std::move(read));
        } else if (waiting) {
            load(waiting->first, waiting->second);
        }
    });
}

void PaneModel::applyStoredView(const std::optional<FolderViewPreferences>& stored, const QUrl& target)
{
    if (stored) {
        setPreferences(*stored);
        return;
    }
    setPreferences(FolderViewPreferences());
    // The user's Downloads folder (the XDG one), whatever it is called.
    if (context_->locations.isDownloads(target)) {
        FolderViewPreferences grouped = preferences_;
        grouped.grouping = FileGrouping::kind;
        setPreferences(grouped);
    }
}

bool PaneModel::isCurrent(const TaskHandle& task, const QUrl& folder, quint64 generation) const
{
    return !task.isCancelled() && location_ == folder && requestGeneration_ == generation;
}

void PaneModel::back()
{
    assertMainThread();
    if (position_ < 1)
        return;
    --position_;
    navigate(history_[size_t(position_)], false);
}

void PaneModel::forward()
{
    assertMainThread();
    if (position_ >= qint64(history_.size()) - 1)
        return;
    ++position_;
    navigate(history_[size_t(position_)], false);
}

void PaneModel::up()
{
    assertMainThread();
    // The root has no parent: removing its last component gives nothing meaningful.
    if (urlPath(location_) == QLatin1String("/"))
        return;
    const QUrl parent = parentUrl(location_);
    if (parent != location_)
        navigate(parent, true);
}

void PaneModel::startLoad(quint64 generation)
{
    task_ = TaskHandle();
    const TaskHandle task = task_;
    // A main-thread task: it starts on the next turn of the event loop.
    QMetaObject::invokeMethod(
        this, [this, task, generation] { load(generation, task); }, Qt::QueuedConnection);
}

void PaneModel::refresh()
{
    assertMainThread();
    cancelTask();
    changedWhileRefreshing_ = false;
    if (loadedLocation_ == location_ && !takesSearchBranch())
        wholeGeneration_ = requestGeneration_ + 1;
    publish(isLoading_, true, &PaneModel::isLoadingChanged);
    publish(loadedLocation_, std::optional<QUrl>(), &PaneModel::loadedLocationChanged);
    startLoad(++requestGeneration_);
}

void PaneModel::catchUp()
{
    assertMainThread();
    if (directoryWatcher_ && !isLoading_ && loadedLocation_ == location_ && !takesSearchBranch()) {
        folderChanged();
        return;
    }
    refresh();
}

void PaneModel::restoreView(const FolderViewPreferences& preferences, const QSet<QString>& selection)
{
    assertMainThread();
    cancelTask();
    setPreferences(preferences);
    publishSelection(selection);
    publish(isLoading_, true, &PaneModel::isLoadingChanged);
    publish(loadedLocation_, std::optional<QUrl>(), &PaneModel::loadedLocationChanged);
    startLoad(++requestGeneration_);
}

void PaneModel::restoreHistory(const std::optional<PaneNavigationHistory>& saved)
{
    assertMainThread();
    if (!saved || saved->position < 0 || saved->position >= qint64(saved->locations.size()))
        return;
    if (saved->locations[size_t(saved->position)] != location_)
        return;
    history_ = saved->locations;
    position_ = saved->position;
}

void PaneModel::persistView()
{
    assertMainThread();
    const FolderViewPreferences preferences = preferences_;
    const QString key = viewRecordKey(location_);
    auto store = store_;
    QPointer<PaneModel> self(this);
    const QUrl folder = location_;
    // Nobody waits for the save and a failure is ignored; saves land in call order. A stored
    // view that cannot be read gives way to the user's change, its bytes kept aside.
    viewSaves_.add([store, preferences, key, self, folder] {
        Result<std::optional<QString>> saved = saveMergedNoting(*store, preferences, key, Unreadable::setAside);
        if (saved.ok() && saved->has_value())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, folder, aside = **saved] {
                if (self)
                    Q_EMIT self->recordSetAside(viewSetAsideText(folder, aside));
            });
    });
}

QString PaneModel::viewSetAsideText(const QUrl& folder, const QString& aside)
{
    return QStringLiteral("View saved. The view settings stored for “%1” could not be read and were kept as “%2”.")
        .arg(urlPath(folder), aside);
}

// --- Loading ---

void PaneModel::load(quint64 generation, const TaskHandle& task, std::shared_ptr<FirstRead> first)
{
    if (task.isCancelled())
        return;
    if (watchPending_) {
        // Listed once the folder is watched (the navigation's read adds the watch first).
        waitingLoad_ = std::make_pair(generation, task);
        return;
    }
    publish(isLoading_, true, &PaneModel::isLoadingChanged);
    publish(error_, std::optional<QString>(), &PaneModel::errorChanged);
    publish(searchNote_, std::optional<QString>(), &PaneModel::searchNoteChanged);
    if (takesSearchBranch()) {
        searchLoad(generation, task);
        return;
    }

    auto listing = std::make_shared<Listing>();
    listing->task = task;
    listing->folder = location_;
    listing->generation = generation;
    listing->lastPublication = context_->clock->now();
    listing->whole = wholeGeneration_ == generation;
    if (first && first->cursor && first->batch && first->showHidden == preferences_.showHidden) {
        takeFirstRead(listing, std::move(*first));
        return;
    }
    std::unique_ptr<BatchCursor> cursor =
        context_->listingCursors(location_, preferences_.showHidden, batchSize, task.flag());
    pump_ = std::make_unique<BatchPump>(
        location_, std::move(cursor), size_t(batchSize), task.flag(),
        [this, listing](ListedBatch&& batch) { listBatch(listing, std::move(batch)); },
        [this, listing](const Status& outcome) { listEnded(listing, outcome); });
}

void PaneModel::takeFirstRead(const std::shared_ptr<Listing>& listing, FirstRead&& first)
{
    Result<std::optional<std::vector<FileEntry>>> batch = std::move(*first.batch);
    if (!batch.ok() || !batch->has_value()) {
        first.cursor.reset();
        listEnded(listing, batch.ok() ? Status() : Status(batch.error()));
        return;
    }
    // The rest is read on the pool as usual, while the first batch is published here.
    pump_ = std::make_unique<BatchPump>(
        listing->folder, std::move(first.cursor), size_t(batchSize), listing->task.flag(),
        [this, listing](ListedBatch&& next) { listBatch(listing, std::move(next)); },
        [this, listing](const Status& outcome) { listEnded(listing, outcome); });
    listBatch(listing, ListedBatch::whole(std::move(**batch), std::move(first.keys)));
}

void PaneModel::listBatch(const std::shared_ptr<Listing>& listing, ListedBatch&& batch)
{
    if (!isCurrent(listing->task, listing->folder, listing->generation))
        return;
    listing->count += batch.size();
    ListedBlock& block = *batch.block;
    const auto from = std::ptrdiff_t(batch.from);
    const auto to = std::ptrdiff_t(batch.to);
    listing->staged.appendMoved(block.entries.begin() + from, block.entries.begin() + to);
    appendMoved(listing->stagedKeys, block.keys.begin() + from, block.keys.begin() + to);
    batch = ListedBatch();
    if (listing->whole)
        return;
    const std::chrono::nanoseconds now = context_->clock->now();
    if (!listing->noBatchYet) {
        const std::chrono::nanoseconds since = now - listing->lastPublication;
        // Each publication redraws the whole list so far: waiting for the list to grow by half
        // keeps a large folder's redraws few, and a slow one still shows progress every second.
        const bool grown = listing->count * 2 >= listing->publishedCount * 3;
        if (since < publicationInterval || (!grown && since < slowPublicationInterval))
            return;
    }
    publishListing(*listing);
    listing->lastPublication = now;
    // The next batch comes as its own event, so the interface draws in between.
    listing->noBatchYet = false;
    listing->publishedCount = listing->count;
    // The interface takes a publication in the events already posted; the interval counts from
    // when they are done, or a large folder would be redrawn at every batch once one redraw
    // outlasts the interval.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Listing>(listing)] {
            if (const std::shared_ptr<Listing> held = weak.lock())
                held->lastPublication = std::max(held->lastPublication, context_->clock->now());
        },
        Qt::QueuedConnection);
}

void PaneModel::publishListing(Listing& listing)
{
    // A publication extends the previous one in place when nothing else holds it; otherwise
    // its copy shares the blocks published, so a large folder is not copied at every publication.
    displayedCache_.reset();
    displayedPositions_.reset();
    displayedSelectedCount_.reset();
    const bool ours = listing.published && entries_ == listing.published;
    if (listing.published && !ours)
        keys_ = std::make_shared<std::vector<NameSortKey>>(
            NameSortKey::makeAll(*listing.published)); // the pane's entries were replaced meanwhile
    std::shared_ptr<FolderEntries> target;
    if (ours && listing.published.use_count() == 2)
        target = listing.published;
    else
        target = std::make_shared<FolderEntries>(listing.published ? *listing.published : FolderEntries());
    if (!listing.published)
        keys_ = std::make_shared<std::vector<NameSortKey>>();
    std::vector<NameSortKey>& keys = ownKeys();
    // The keys grow at most once per publication, and then to twice what they hold: a large
    // folder's keys move a few times, not at each publication, and seldom again at the last
    // publication, when the pane waits for it (room not used costs no memory).
    if (keys.capacity() < listing.count)
        growTo(keys, 2 * listing.count);
    target->append(std::move(listing.staged));
    std::move(listing.stagedKeys.begin(), listing.stagedKeys.end(), std::back_inserter(keys));
    listing.stagedKeys.clear();
    listing.published = target;
    entries_ = target;
    Q_EMIT entriesChanged();
    Q_EMIT changed();
    dropDisplayedCache();
    scheduleDownloadsAnalysis();
}

void PaneModel::listEnded(const std::shared_ptr<Listing>& listing, const Status& outcome)
{
    pump_.reset();
    if (listing->task.isCancelled())
        return;
    if (!outcome.ok()) {
        if (location_ != listing->folder || requestGeneration_ != listing->generation)
            return;
        if (listing->noBatchYet)
            setEntriesWithKeys({}, {});
        publish(error_, std::optional<QString>(outcome.error().text()), &PaneModel::errorChanged);
        publish(isLoading_, false, &PaneModel::isLoadingChanged);
        return;
    }
    if (location_ != listing->folder || requestGeneration_ != listing->generation)
        return;
    if (listing->whole && !listing->published && listing->staged.size() >= largeFolder) {
        sortAside(listing);
        return;
    }
    publish(searchNote_, std::optional<QString>(), &PaneModel::searchNoteChanged);
    // Once, unless the last publication held every entry (an empty folder publishes here).
    if (!(listing->published && listing->publishedCount == listing->count))
        publishListing(*listing);
    pruneSelection(*entries_);
    publish(loadedLocation_, std::optional<QUrl>(listing->folder), &PaneModel::loadedLocationChanged);
    publish(loadedGeneration_, listing->generation, &PaneModel::loadedGenerationChanged);
    publish(isLoading_, false, &PaneModel::isLoadingChanged);
    askDetails(listing);
    if (listing->whole && std::exchange(changedWhileRefreshing_, false))
        folderChanged();
}

bool PaneModel::ordersAs(const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter) const
{
    return preferences.sort == preferences_.sort && preferences.ascending == preferences_.ascending
           && kindFilter == kindFilter_;
}

void PaneModel::showEntries(std::shared_ptr<const FolderEntries> entries,
                            std::optional<std::vector<size_t>> order)
{
    entries_ = std::move(entries);
    dropDisplayedCache();
    // In place before anyone hears of the change, so no view sorts the list again.
    if (order)
        displayedCache_ = std::make_shared<const EntryList>(entries_, std::move(*order));
    Q_EMIT entriesChanged();
    Q_EMIT changed();
    scheduleDownloadsAnalysis();
}

void PaneModel::sortAside(const std::shared_ptr<Listing>& listing)
{
    auto entries = std::make_shared<FolderEntries>(std::move(listing->staged));
    auto keys = std::make_shared<std::vector<NameSortKey>>(std::move(listing->stagedKeys));
    listing->staged = {};
    listing->stagedKeys = {};
    const FolderViewPreferences preferences = preferences_;
    const std::optional<FileKind> kindFilter = kindFilter_;
    auto sorted = runInPool([entries, keys, preferences, kindFilter] {
        return DisplayOrder::sort(*entries, *keys, preferences, kindFilter);
    });
    whenFinished(sorted, this, [this, listing, entries, keys, preferences, kindFilter](std::vector<size_t> order) {
        if (!isCurrent(listing->task, listing->folder, listing->generation))
            return;
        listing->published = entries;
        listing->publishedCount = listing->count;
        keys_ = keys;
        showEntries(entries, ordersAs(preferences, kindFilter) ? std::optional(std::move(order)) : std::nullopt);
        listEnded(listing, Status());
    });
}

void PaneModel::folderChanged()
{
    noteChanges();
    // Taken up once the update under way or waiting has been published.
    if (updating_ || updateScheduled_)
        return;
    if (isLoading_ && wholeGeneration_ == requestGeneration_) {
        changedWhileRefreshing_ = true;
        return;
    }
    // The names were answered already (several calls for one burst of events).
    if (directoryWatcher_ && !pendingEverything_ && pendingNames_.isEmpty())
        return;
    if (updatesInPlace()) {
        scheduleUpdate();
        return;
    }
    refresh();
}

void PaneModel::noteChanges()
{
    if (!directoryWatcher_) {
        pendingEverything_ = true;
        return;
    }
    FolderChanges heard = directoryWatcher_->takeChanges();
    if (heard.everything) {
        pendingEverything_ = true;
        pendingNames_.clear();
    } else if (!pendingEverything_) {
        pendingNames_.unite(heard.names);
    }
}

bool PaneModel::updatesInPlace() const
{
    return directoryWatcher_ && !pendingEverything_ && !pendingNames_.isEmpty() && !isLoading_
           && loadedLocation_ == location_ && loadedGeneration_ == requestGeneration_ && location_.isLocalFile()
           && !takesSearchBranch();
}

void PaneModel::scheduleUpdate()
{
    const std::chrono::nanoseconds now = context_->clock->now();
    const std::chrono::nanoseconds due = lastUpdate_ + slowPublicationInterval;
    if (entries_->size() < largeFolder || now >= due) {
        startUpdate();
        return;
    }
    updateScheduled_ = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1);
    updateCall_ = context_->scheduler->after(wait, this, [this] {
        updateScheduled_ = false;
        folderChanged();
    });
}

void PaneModel::startUpdate()
{
    // Raises the generation as a refresh does; the pane stays loaded while its names are read.
    const quint64 generation = ++requestGeneration_;
    updating_ = true;
    const TaskHandle task = task_;
    const QUrl folder = location_;
    const bool showHidden = preferences_.showHidden;
    const std::shared_ptr<const FolderEntries> listed = entries_;
    // The order shown, merged with the changes where they are read: the main thread takes the
    // new order ready-made instead of sorting the whole folder again.
    std::shared_ptr<const EntryList> shown = displayedCache_ && displayedCache_->source() == listed ? displayedCache_ : nullptr;
    std::shared_ptr<const std::vector<NameSortKey>> keys = keys_;
    auto read = runOnFileSystem(
        folder, task.flag(),
        [folder, showHidden, listed, shown = std::move(shown), keys = std::move(keys), preferences = preferences_,
         kindFilter = kindFilter_, names = std::exchange(pendingNames_, {})]() mutable {
            auto read = std::make_shared<UpdateRead>();
            read->update = FolderUpdate::read(folder, names, showHidden, *listed);
            read->preferences = preferences;
            read->kindFilter = kindFilter;
            if (shown && !read->update.readsWhole)
                read->order = DisplayOrder::merge(shown->positions(), *listed, *keys, read->update.removed,
                                                  read->update.entries, read->update.addedKeys, preferences, kindFilter);
            // Let go before the main thread takes the result, so it changes the keys in place.
            shown.reset();
            keys.reset();
            return read;
        });
    whenFinished(read, this, [this, task, folder, generation, listed](std::shared_ptr<UpdateRead> read) mutable {
        takeUpdate(task, folder, generation, std::move(listed), *read);
    });
}

std::vector<NameSortKey>& PaneModel::ownKeys()
{
    if (keys_.use_count() > 1)
        keys_ = std::make_shared<std::vector<NameSortKey>>(*keys_);
    return *keys_;
}

void PaneModel::takeUpdate(const TaskHandle& task, const QUrl& folder, quint64 generation,
                           std::shared_ptr<const FolderEntries> listed, UpdateRead& read)
{
    if (!isCurrent(task, folder, generation) || !updating_)
        return;
    updating_ = false;
    FolderUpdate& update = read.update;
    if (update.readsWhole || entries_ != listed || keys_->size() != listed->size()) {
        refresh();
        return;
    }
    // The keys follow the entries: those dropped closed up, those read at the end.
    std::vector<NameSortKey>& keys = ownKeys();
    size_t kept = 0;
    auto removed = update.removed.begin();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (removed != update.removed.end() && *removed == i) {
            ++removed;
            continue;
        }
        if (kept != i)
            keys[kept] = std::move(keys[i]);
        ++kept;
    }
    keys.erase(keys.begin() + std::ptrdiff_t(kept), keys.end());
    std::move(update.addedKeys.begin(), update.addedKeys.end(), std::back_inserter(keys));

    // The merged order holds while the view's order is the one it was merged from.
    std::shared_ptr<const EntryList> shownBefore = displayedCache_;
    const bool merged = read.order && shownBefore && shownBefore->source() == listed
                        && ordersAs(read.preferences, read.kindFilter);
    std::optional<PositionSet> selectedBefore;
    if (const PositionSet* positions = displayedSelection(); positions && merged)
        selectedBefore = *positions;
    showEntries(std::make_shared<const FolderEntries>(std::move(update.entries)),
                merged ? std::optional(std::move(read.order->order)) : std::nullopt);
    if (!update.removed.empty() || !update.addedKeys.empty())
        carrySelection(update, *listed, merged ? &read.order->previousAt : nullptr,
                       selectedBefore ? &*selectedBefore : nullptr);
    publish(loadedGeneration_, generation, &PaneModel::loadedGenerationChanged);
    lastUpdate_ = context_->clock->now();
    // The list replaced and the order it was shown in may have no other holder now: freeing a
    // large folder's entries here would hold the main thread. The list goes first, while the
    // order still holds it, so that its last holder is never let go of here.
    releaseInBackground(std::move(listed));
    releaseInBackground(std::move(shownBefore));
    if (pendingEverything_ || !pendingNames_.isEmpty())
        folderChanged();
}

void PaneModel::carrySelection(const FolderUpdate& update, const FolderEntries& listed,
                               const std::vector<std::int32_t>* previousAt, const PositionSet* shownBefore)
{
    if (previousAt && shownBefore) {
        // Positions of the order shown before: each item shown now takes its previous place's.
        PositionSet positions(int(previousAt->size()));
        for (size_t at = 0; at < previousAt->size(); ++at) {
            if (shownBefore->contains((*previousAt)[at]))
                positions.set(int(at), true);
        }
        selectDisplayed(std::move(positions));
        return;
    }
    if (selectionIDsPending_ || update.removed.empty()) {
        if (!update.removed.empty())
            pruneSelection(*entries_);
        return;
    }
    // Ids: only those of dropped items can go, and stay where the item was read again.
    if (selection_.isEmpty())
        return;
    QSet<QString> gone;
    for (const size_t at : update.removed) {
        if (selection_.contains(listed[at].id()))
            gone.insert(listed[at].id());
    }
    const size_t added = update.addedKeys.size();
    for (size_t i = entries_->size() - added; i < entries_->size() && !gone.isEmpty(); ++i)
        gone.remove((*entries_)[i].id());
    QSet<QString> selection = selection_;
    for (const QString& id : std::as_const(gone))
        selection.remove(id);
    publishSelection(std::move(selection));
}

void PaneModel::askDetails(const std::shared_ptr<Listing>& listing)
{
    const QPointer<PaneModel> guard(this);
    const quint64 generation = listing->generation;
    for (const FileEntry& entry : *entries_) {
        if (!DirectoryService::awaitsDetails(entry))
            continue;
        const QUrl url = entry.url();
        // Dropped there, while it waits its turn, once the listing is replaced.
        FileSystemLanes::shared().start(
            url,
            [guard, generation, url] {
                Result<FileEntry> read = DirectoryService::entry(url);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, generation, url, read = std::move(read)] {
                        if (guard)
                            guard->takeDetails(generation, url, read);
                    },
                    Qt::QueuedConnection);
            },
            listing->task.flag());
    }
}

void PaneModel::takeDetails(quint64 generation, const QUrl& url, const Result<FileEntry>& read)
{
    if (requestGeneration_ != generation || loadedGeneration_ != generation)
        return;
    // A mount point gone meanwhile goes with the next listing.
    if (!read.ok() && read.error().isPosix(ENOENT))
        return;
    const auto at = std::find_if(entries_->begin(), entries_->end(), [&url](const FileEntry& entry) {
        return DirectoryService::awaitsDetails(entry) && entry.url() == url;
    });
    if (at == entries_->end())
        return;
    const QString pending = at->id();
    FileEntry filled = read.ok() ? read.value() : DirectoryService::unreadablePlaceholder(url, at->name);
    QSet<QString> selected = selection();
    const bool wasSelected = selected.remove(pending);
    if (wasSelected)
        selected.insert(filled.id());
    FolderEntries entries = *entries_;
    entries.replace(size_t(at - entries_->begin()), std::move(filled));
    std::vector<NameSortKey> keys = *keys_;
    setEntriesWithKeys(std::move(entries), std::move(keys));
    if (wasSelected)
        publishSelection(std::move(selected));
}

void PaneModel::pruneSelection(const FolderEntries& kept)
{
    if (kept.empty())
        return publishSelection({});
    const EntryList& shown = displayedEntries();
    const bool marked = pruneMarks_ && pruneMarks_->selectionRevision == selectionRevision_;
    const qsizetype selectedCount = selectionIDsPending_ ? selectedPositions_->positions.count() : selection_.size();
    // A long selection of a list that shows every entry becomes positions of the new display
    // order: one look-up per entry and no set made, however often the folder changes (a move
    // to the Trash lists it again and again as its items go).
    if (shown.size() != kept.size() || kept.size() > size_t(std::numeric_limits<int>::max())
        || selectedCount * 16 <= qsizetype(shown.size())) {
        // Each entry is looked up among the selected ids: no set of a whole large folder is made.
        QSet<QString> pruned;
        const QSet<QString>& selected = selection();
        if (!selected.isEmpty()) {
            for (const FileEntry& entry : kept) {
                if (selected.contains(entry.id()))
                    pruned.insert(entry.id());
            }
        }
        publishSelection(std::move(pruned));
        return;
    }
    if (!marked) {
        PruneMarks made;
        if (selectionIDsPending_) {
            const SelectedPositions& given = *selectedPositions_;
            made.marks.reserve(given.positions.count());
            given.positions.forEach([&](int at) { made.marks.insert((*given.shown)[size_t(at)].id(), 0); });
        } else {
            made.marks.reserve(selection_.size());
            for (const QString& id : std::as_const(selection_))
                made.marks.insert(id, 0);
        }
        pruneMarks_ = std::move(made);
    }
    // Kept ids move on to the next round; an id pruned once stays behind, so an item that comes
    // back later is not selected again.
    PruneMarks marks = std::move(*pruneMarks_);
    PositionSet positions(int(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto found = marks.marks.find(shown[i].id());
        if (found != marks.marks.end() && *found == marks.round) {
            *found = marks.round + 1;
            positions.set(int(i), true);
        }
    }
    ++marks.round;
    selectDisplayed(std::move(positions)); // drops the marks of the selection it replaces
    marks.selectionRevision = selectionRevision_;
    pruneMarks_ = std::move(marks);
}

// --- Display order ---

const EntryList& PaneModel::displayedEntries() const
{
    assertMainThread();
    if (!displayedCache_)
        displayedCache_ = std::make_shared<const EntryList>(
            entries_, DisplayOrder::sort(*entries_, *keys_, preferences_, kindFilter_));
    return *displayedCache_;
}

bool PaneModel::looksUpSelection(qsizetype count) const
{
    return size_t(count) * 16 < displayedEntries().size();
}

const QHash<QString, size_t>& PaneModel::displayedPositions() const
{
    // Indexed once per display order.
    if (!displayedPositions_) {
        const EntryList& shown = displayedEntries();
        displayedPositions_.emplace();
        displayedPositions_->reserve(qsizetype(shown.size()));
        for (size_t i = 0; i < shown.size(); ++i)
            displayedPositions_->insert(shown[i].id(), i);
    }
    return *displayedPositions_;
}

qint64 PaneModel::displayedSelectedCount() const
{
    assertMainThread();
    if (displayedSelectedCount_)
        return *displayedSelectedCount_;
    if (const PositionSet* shown = displayedSelection())
        return shown->count();
    const QSet<QString>& selected = selection();
    qint64 count = 0;
    if (selected.isEmpty()) {
    } else if (looksUpSelection(selected.size())) {
        const QHash<QString, size_t>& positions = displayedPositions();
        for (const QString& id : selected)
            count += positions.contains(id) ? 1 : 0;
    } else {
        for (const FileEntry& entry : displayedEntries())
            count += selected.contains(entry.id()) ? 1 : 0;
    }
    displayedSelectedCount_ = count;
    return count;
}

template <typename Visit>
void PaneModel::forEachSelected(Visit&& visit) const
{
    const EntryList& shown = displayedEntries();
    if (const PositionSet* positions = displayedSelection()) {
        positions->forEach([&](int at) { visit(shown[size_t(at)]); });
        return;
    }
    const QSet<QString>& ids = selection();
    if (ids.isEmpty())
        return;
    if (looksUpSelection(ids.size())) {
        // A few items of a long list: looked up by id instead of testing every entry.
        const QHash<QString, size_t>& byID = displayedPositions();
        std::vector<size_t> positions;
        positions.reserve(size_t(ids.size()));
        for (const QString& id : ids) {
            const auto found = byID.constFind(id);
            if (found != byID.constEnd())
                positions.push_back(*found);
        }
        std::sort(positions.begin(), positions.end());
        for (const size_t at : positions)
            visit(shown[at]);
        return;
    }
    for (const FileEntry& entry : shown)
        if (ids.contains(entry.id()))
            visit(entry);
}

qsizetype PaneModel::selectedCapacity() const
{
    if (const PositionSet* positions = displayedSelection())
        return positions->count();
    return selection().size();
}

std::vector<FileEntry> PaneModel::selectedEntries() const
{
    std::vector<FileEntry> selected;
    selected.reserve(size_t(selectedCapacity()));
    forEachSelected([&](const FileEntry& entry) { selected.push_back(entry); });
    return selected;
}

QList<QUrl> PaneModel::selectedUrls() const
{
    QList<QUrl> urls;
    urls.reserve(selectedCapacity());
    forEachSelected([&](const FileEntry& entry) { urls.append(entry.url()); });
    return urls;
}

std::optional<QFuture<QList<QUrl>>> PaneModel::selectedUrlsOnPool() const
{
    // Visiting 200,000 entries in display order held the main thread some 50 ms; the shown
    // list never changes once made, so a worker can read it.
    constexpr int inlineLimit = 1000;
    const PositionSet* positions = displayedSelection();
    if (!positions || positions->count() <= inlineLimit)
        return std::nullopt;
    (void)displayedEntries();
    return runInPool([shown = displayedCache_, positions = *positions] {
        QList<QUrl> urls;
        urls.reserve(positions.count());
        positions.forEach([&](int at) { urls.append((*shown)[size_t(at)].url()); });
        return urls;
    });
}

std::optional<FileEntry> PaneModel::firstSelectedEntry() const
{
    if (const PositionSet* positions = displayedSelection()) {
        const int first = positions->first();
        return first < 0 ? std::nullopt : std::optional<FileEntry>(displayedEntries()[size_t(first)]);
    }
    const std::vector<FileEntry> selected = selectedEntries();
    return selected.empty() ? std::nullopt : std::optional<FileEntry>(selected.front());
}

bool PaneModel::showsTrashItems() const
{
    const QByteArray folder = pathBytes(location_);
    return TrashLocations::isTrashItemsFolder(folder) || TrashLocations::isInTrash(folder);
}

} // namespace dozi
