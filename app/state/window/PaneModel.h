#pragma once

#include "downloads/SmartDownloadsSnapshot.h"
#include "model/FileEntry.h"
#include "model/FileKind.h"
#include "model/FolderViewPreferences.h"
#include "state/services/AppContext.h"
#include "state/window/EntryList.h"
#include "state/window/NameSortKey.h"
#include "state/window/PaneNavigationHistory.h"
#include "state/window/PositionSet.h"
#include "state/services/SerialWork.h"
#include "state/services/TaskHandle.h"

#include <QFileSystemWatcher>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class BatchPump;
class DirectoryChangeWatcher;
struct FolderUpdate;
class SQLiteStore;

// One browser pane: the folder it shows, its entries, selection, view preferences, back and
// forward history and the work that lists the folder. Lives on the main thread. Every
// published field announces each assignment (also of an equal value) with its own signal,
// then with changed().
class PaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl location READ location NOTIFY locationChanged)
    Q_PROPERTY(dozi::FolderEntries entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QSet<QString> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(dozi::FolderViewPreferences preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(std::optional<dozi::SmartDownloadsSnapshot> downloadsSnapshot READ downloadsSnapshot NOTIFY
                   downloadsSnapshotChanged)
    Q_PROPERTY(std::vector<dozi::SmartDownloadsGroup> downloadsKindGroups READ downloadsKindGroups NOTIFY
                   downloadsKindGroupsChanged)
    Q_PROPERTY(std::optional<QString> downloadsGroupID READ downloadsGroupID WRITE setDownloadsGroupID NOTIFY
                   downloadsGroupIDChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(std::optional<dozi::FileKind> kindFilter READ kindFilter WRITE setKindFilter NOTIFY kindFilterChanged)
    Q_PROPERTY(std::optional<QString> tagFilter READ tagFilter WRITE setTagFilter NOTIFY tagFilterChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QUrl> loadedLocation READ loadedLocation NOTIFY loadedLocationChanged)
    Q_PROPERTY(quint64 loadedGeneration READ loadedGeneration NOTIFY loadedGenerationChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QString> searchNote READ searchNote NOTIFY searchNoteChanged)

public:
    static constexpr int batchSize = 256;
    static constexpr std::chrono::milliseconds publicationInterval{80};
    // The interval while the list has not grown by half since the last publication.
    static constexpr std::chrono::milliseconds slowPublicationInterval{1000};
    static inline const QString viewRecordPrefix = QStringLiteral("folder.view.");
    static inline const QString lastLocationKey = QStringLiteral("lastLocation");
    // The last location as it is remembered: its path where that is text, else its URL
    // (which keeps every byte of the path); and the location read back.
    static QString rememberedText(const QUrl& location);
    static QUrl rememberedLocation(const QString& text);
    static constexpr std::chrono::milliseconds searchPause{250};
    static constexpr int searchLimit = 10000;
    static constexpr std::chrono::milliseconds fallbackRefreshDelay{150};
    // A folder of this many entries is updated in place at most once per slowPublicationInterval:
    // each update redraws the whole list.
    static constexpr size_t largeFolder = 20000;
    // How long a navigation's folder may take to give its first read before the pane says that
    // it does not answer (it goes on waiting, and shows the folder if it answers later).
    static constexpr std::chrono::milliseconds answerWait{3000};
    // "“/path” does not answer."
    static QString notAnsweringText(const QUrl& folder);

    PaneModel(const QUrl& location, std::shared_ptr<SQLiteStore> store, bool remembersLocation,
              std::shared_ptr<AppContext> context, QObject* parent = nullptr);
    ~PaneModel() override;

    const QUuid& id() const { return id_; }
    const QUrl& location() const { return location_; }
    // The folder is a Trash's items folder or one inside it: nothing shown here is offered to
    // the Trash again.
    bool showsTrashItems() const;
    const FolderEntries& entries() const { return *entries_; }
    // The same list, shared: a worker can read it while the pane publishes a newer one.
    const std::shared_ptr<const FolderEntries>& sharedEntries() const { return entries_; }
    // The selected ids; made here when the selection was last given as display positions.
    const QSet<QString>& selection() const;
    const FolderViewPreferences& preferences() const { return preferences_; }
    const std::optional<SmartDownloadsSnapshot>& downloadsSnapshot() const { return downloadsSnapshot_; }
    const std::vector<SmartDownloadsGroup>& downloadsKindGroups() const { return downloadsKindGroups_; }
    const std::optional<QString>& downloadsGroupID() const { return downloadsGroupID_; }
    const QString& query() const { return query_; }
    std::optional<FileKind> kindFilter() const { return kindFilter_; }
    const std::optional<QString>& tagFilter() const { return tagFilter_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QUrl>& loadedLocation() const { return loadedLocation_; }
    quint64 loadedGeneration() const { return loadedGeneration_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& searchNote() const { return searchNote_; }
    bool remembersLocation() const { return remembersLocation_; }
    const std::vector<QUrl>& history() const { return history_; }
    qint64 position() const { return position_; }
    quint64 displayRevision() const { return displayRevision_; }
    // Raised by every change of the selection: a view that has the selection of this revision
    // need not read it again.
    quint64 selectionRevision() const { return selectionRevision_; }
    quint64 requestGeneration() const { return requestGeneration_; }

    void setSelection(const QSet<QString>& selection);
    // The selection becomes the displayed entries at these positions of `displayedEntries()`
    // and nothing else, in one step whatever their number: the ids are made only when asked for.
    void selectDisplayed(PositionSet positions);
    // The selection as positions of the current display order, when it was given that way and
    // the order has not changed since; otherwise none (ask `selection()`).
    const PositionSet* displayedSelection() const;
    // Runs the preferences' observer with the old value (display order, Downloads grouping).
    void setPreferences(const FolderViewPreferences& preferences);
    void setQuery(const QString& query);
    void setDownloadsGroupID(const std::optional<QString>& id);
    void setKindFilter(std::optional<FileKind> kindFilter);
    void setTagFilter(const std::optional<QString>& tagFilter);
    // The entries' setter: the display order is recomputed and the Downloads analysis
    // scheduled. The name keys are made here, on the main thread.
    void setEntries(FolderEntries entries);

    void navigate(const QUrl& url, bool record);
    void back();
    void forward();
    void up();
    void refresh();
    // After an operation of the window's: a folder whose watch names its changes takes them as
    // they are heard (those heard already at once), without reading it again; any other is
    // refreshed.
    void catchUp();
    void restoreView(const FolderViewPreferences& preferences, const QSet<QString>& selection);
    void restoreHistory(const std::optional<PaneNavigationHistory>& history);
    void persistView();
    static QString viewSetAsideText(const QUrl& folder, const QString& aside);
    // The view saves asked for so far, finishing in order.
    QFuture<void> viewSaves() const { return viewSaves_.idle(); }
    // A search of the folder tree for the query and tag filter (a plain listing when both are
    // blank), 0.25 s after the last call.
    void runSearch();

    // Whether the pane shows the user's Downloads folder (the XDG one, whatever its name).
    bool isDownloadsFolder() const;
    // The Smart Downloads groups: shown, the picked one, and the entries it shows.
    bool showsDownloadsGroups() const;
    std::optional<SmartDownloadsGroup> selectedDownloadsGroup() const;
    EntryList downloadsDisplayedEntries() const;
    quint64 downloadsRevision() const { return downloadsRevision_; }
    // Whether the folder is watched by the event watcher, the fallback, or not at all.
    bool hasDirectoryWatcher() const { return directoryWatcher_ != nullptr; }
    bool hasFallbackMonitor() const { return monitor_ != nullptr; }

    // "Searched N items", then " · N skipped" and " · Result limit reached" where they apply.
    static QString searchSummary(int scanned, int skipped, bool truncated);

    // The entries in display order (cached until the order changes).
    const EntryList& displayedEntries() const;
    // The displayed entries whose id is selected, in display order.
    std::vector<FileEntry> selectedEntries() const;
    // Their URLs alone, in the same order: no entry is copied.
    QList<QUrl> selectedUrls() const;
    // The same, gathered on the pool when the selection is long: nothing when it is short
    // enough to gather here.
    std::optional<QFuture<QList<QUrl>>> selectedUrlsOnPool() const;
    // The first of them, without making the others.
    std::optional<FileEntry> firstSelectedEntry() const;
    // How many of them there are; kept until the selection or the display changes, and
    // found by id when the selection is small, so a selection change costs what it changed.
    qint64 displayedSelectedCount() const;

    // The record key of a folder's view: "folder.view." + its standardised path.
    static QString viewRecordKey(const QUrl& folder);

Q_SIGNALS:
    void locationChanged();
    void entriesChanged();
    void selectionChanged();
    void preferencesChanged();
    void downloadsSnapshotChanged();
    void downloadsKindGroupsChanged();
    void downloadsGroupIDChanged();
    void queryChanged();
    void kindFilterChanged();
    void tagFilterChanged();
    void isLoadingChanged();
    void loadedLocationChanged();
    void loadedGenerationChanged();
    void errorChanged();
    void searchNoteChanged();
    // After any published field changed.
    void changed();
    // A stored record that could not be read was set aside for a change of this pane's: the text says so.
    void recordSetAside(const QString& text);
    // "Dozi.FocusPane" and "Dozi.Rename" for this pane: its view takes the focus, or begins
    // renaming its selected item.
    void focusRequested();
    void renameRequested();
    // The pane went to a folder (Back, Forward, Up, an open, a place), the same one included.
    void navigated();

private:
    struct Listing;
    struct FirstRead;
    struct UpdateRead;

    template <typename T>
    void publish(T& field, T value, void (PaneModel::*signal)());
    void publishEntries(FolderEntries entries);

    void assertMainThread() const;
    void cancelTask();
    void setEntriesWithKeys(FolderEntries entries, std::vector<NameSortKey> keys);
    void dropDisplayedCache();
    // The history's entry for a navigation's target becomes the physical folder it leads to.
    void showPhysical(const QUrl& target, const QUrl& shown, bool recorded);
    // The last location, where the pane remembers it.
    void remember(const QUrl& location);
    // The navigation's first read of its folder: where `requested` leads (shown in place of
    // `target` where it differs), the folder's watch, stored view and first batch.
    void readFirst(const QUrl& requested, const QUrl& target, quint64 generation, quint64 navigation,
                   const TaskHandle& task, bool recorded);
    void applyStoredView(const std::optional<FolderViewPreferences>& stored, const QUrl& target);
    void startLoad(quint64 generation);
    // A file system change in the folder shown.
    void folderChanged();
    // Takes what the watch heard into the pending changes.
    void noteChanges();
    // Whether the pending changes can be answered by reading the named entries only.
    bool updatesInPlace() const;
    void scheduleUpdate();
    void startUpdate();
    void takeUpdate(const TaskHandle& task, const QUrl& folder, quint64 generation,
                    std::shared_ptr<const FolderEntries> listed, UpdateRead& read);
    // The update's selection: what was selected and is still shown, by identity, without
    // looking at every entry.
    void carrySelection(const FolderUpdate& update, const FolderEntries& listed,
                        const std::vector<std::int32_t>* previousAt, const PositionSet* shownBefore);
    // The keys, to be changed: copied first where another thread holds them.
    std::vector<NameSortKey>& ownKeys();
    void load(quint64 generation, const TaskHandle& task, std::shared_ptr<FirstRead> first = nullptr);
    void listBatch(const std::shared_ptr<Listing>& listing, struct ListedBatch&& batch);
    void takeFirstRead(const std::shared_ptr<Listing>& listing, FirstRead&& first);
    void listEnded(const std::shared_ptr<Listing>& listing, const Status& outcome);
    // Whether an order made with these preferences and filter is the one the pane shows.
    bool ordersAs(const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter) const;
    // Publishes new entries, with their display order where it was made already.
    void showEntries(std::shared_ptr<const FolderEntries> entries, std::optional<std::vector<size_t>> order);
    // A large folder read whole is sorted on the pool, then published with its order ready.
    void sortAside(const std::shared_ptr<Listing>& listing);
    // Asks for the details of the listed mount points, each in its own file system's lane, and
    // fills them in as they come.
    void askDetails(const std::shared_ptr<Listing>& listing);
    void takeDetails(quint64 generation, const QUrl& url, const Result<FileEntry>& read);
    void publishListing(Listing& listing);
    bool isCurrent(const TaskHandle& task, const QUrl& folder, quint64 generation) const;
    void pruneSelection(const FolderEntries& kept);
    // Every assignment of the selection's ids goes through here.
    void publishSelection(QSet<QString> selection);
    // Whether a selection of `count` ids is better looked up by id than by testing every entry.
    bool looksUpSelection(qsizetype count) const;
    const QHash<QString, size_t>& displayedPositions() const;
    // Calls `visit` with each displayed entry whose id is selected, in display order.
    template <typename Visit>
    void forEachSelected(Visit&& visit) const;
    // At least as many as forEachSelected visits.
    qsizetype selectedCapacity() const;

    // Filled by the search and watching parts of the pane.
    void scheduleDownloadsAnalysis();
    void groupingChanged();
    void clearDownloadsGroup();
    void stopMonitoring();
    static std::function<void()> changeHandler(const QPointer<PaneModel>& guard, const QUrl& folder, quint64 navigation);
    // Whether the folder's inotify watch was added before the first read (else Qt's fallback now).
    bool adoptWatch(const QUrl& folder, std::optional<Result<std::unique_ptr<DirectoryChangeWatcher>>> watch);
    bool takesSearchBranch() const;
    void searchLoad(quint64 generation, const TaskHandle& task);

    QUuid id_;
    QUrl location_;
    std::shared_ptr<const FolderEntries> entries_ = std::make_shared<const FolderEntries>();
    // The entries' name keys, position for position; shared with an update that reads them
    // on another thread, so changed in place only where nothing else holds them.
    std::shared_ptr<std::vector<NameSortKey>> keys_ = std::make_shared<std::vector<NameSortKey>>();
    std::optional<SmartDownloadsSnapshot> downloadsSnapshot_;
    std::vector<SmartDownloadsGroup> downloadsKindGroups_;
    std::optional<QString> downloadsGroupID_;
    // The selection: its ids, or positions in the display order they were given in (with that
    // order, so the ids can still be made once the order has changed).
    mutable QSet<QString> selection_;
    struct SelectedPositions {
        PositionSet positions;
        std::shared_ptr<const EntryList> shown;
        quint64 revision = 0;
    };
    mutable std::optional<SelectedPositions> selectedPositions_;
    // Whether selection_ still has to be made from selectedPositions_.
    mutable bool selectionIDsPending_ = false;
    // The ids of a long selection as its last prune left it, while the selection is unchanged
    // since: each with the round that last kept it (the current round: still selected).
    struct PruneMarks {
        QHash<QString, quint64> marks;
        quint64 round = 0;
        quint64 selectionRevision = 0;
    };
    std::optional<PruneMarks> pruneMarks_;
    FolderViewPreferences preferences_;
    QString query_;
    std::optional<FileKind> kindFilter_;
    std::optional<QString> tagFilter_;
    bool isLoading_ = false;
    std::optional<QUrl> loadedLocation_;
    quint64 loadedGeneration_ = 0;
    std::optional<QString> error_;
    std::optional<QString> searchNote_;

    std::shared_ptr<SQLiteStore> store_;
    std::shared_ptr<AppContext> context_;
    bool remembersLocation_ = false;
    std::vector<QUrl> history_;
    qint64 position_ = 0;
    TaskHandle task_;
    std::unique_ptr<BatchPump> pump_;
    quint64 requestGeneration_ = 0;
    quint64 navigations_ = 0;
    // Until a navigation's watch is added, listings wait for it (the latest one only).
    bool watchPending_ = false;
    // Cancelled once the navigation is replaced or the pane goes: its first read, still waiting
    // its turn in the folder's file-system lane, is then dropped there. (A refresh cancels the
    // task but still waits for that read's watch.)
    CancellationFlag navigationRead_;
    std::optional<std::pair<quint64, TaskHandle>> waitingLoad_;
    mutable std::shared_ptr<const EntryList> displayedCache_;
    // Each displayed entry's position by id, made when a few items of a long list are asked for.
    mutable std::optional<QHash<QString, size_t>> displayedPositions_;
    mutable std::optional<qint64> displayedSelectedCount_;
    SerialWork viewSaves_;
    TaskHandle downloadsAnalysis_;
    quint64 downloadsRevision_ = 0;
    ScheduledCall searchPauseCall_;
    std::unique_ptr<DirectoryChangeWatcher> directoryWatcher_;
    std::unique_ptr<QFileSystemWatcher> monitor_;
    int monitorFD_ = -1; // the fallback watcher holds its own descriptor
    ScheduledCall refreshTask_;
    // A refresh of the folder shown replaces its entries once, when the folder is read whole:
    // the listing of this generation publishes nothing before its end. A change that comes
    // while it reads is answered by one more refresh after it, never by starting over.
    std::optional<quint64> wholeGeneration_;
    bool changedWhileRefreshing_ = false;
    // Named changes of the folder shown not yet answered; a change that names nothing makes the
    // whole folder pending. A listing that starts answers them all.
    QSet<QByteArray> pendingNames_;
    bool pendingEverything_ = false;
    // An in-place update reads its names, or waits its turn to start.
    bool updating_ = false;
    bool updateScheduled_ = false;
    ScheduledCall updateCall_;
    std::chrono::nanoseconds lastUpdate_{0};
    ScheduledCall answerCheck_;
    quint64 displayRevision_ = 0;
    quint64 selectionRevision_ = 0;
};

template <typename T>
void PaneModel::publish(T& field, T value, void (PaneModel::*signal)())
{
    field = std::move(value);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

} // namespace dozi
