#pragma once

#include "downloads/SuggestionMemoryStore.h"
#include "operations/FileOperationPlan.h"
#include "engine/OperationHistory.h"
#include "operations/OperationReceipt.h"
#include "search/Workspace.h"
#include "search/WorkspaceRepository.h"
#include "state/services/AppContext.h"
#include "state/window/AppSheet.h"
#include "state/commands/FileCommand.h"
#include "state/window/FileTab.h"
#include "state/window/PaneModel.h"
#include "state/commands/ReceiptLedger.h"
#include "state/window/SavedFileSearch.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

struct SavedFileSession;

// The model of one file window: its tabs and panes, the active pane, the one modal sheet,
// the plan under review, receipts and status line, the library (favourites, saved searches,
// workspaces) and volumes. Lives on the main thread; every published field announces each
// assignment with its own signal, then with changed(), which also repeats the active pane's
// changes.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(dozi::SplitRatios restoredSplitRatios READ restoredSplitRatios WRITE setRestoredSplitRatios NOTIFY restoredSplitRatiosChanged)
    Q_PROPERTY(quint64 layoutRestoreRevision READ layoutRestoreRevision WRITE setLayoutRestoreRevision NOTIFY layoutRestoreRevisionChanged)
    Q_PROPERTY(std::vector<dozi::FileTab> tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(QUuid activeTabID READ activeTabID NOTIFY activeTabIDChanged)
    Q_PROPERTY(bool secondaryActive READ secondaryActive NOTIFY secondaryActiveChanged)
    Q_PROPERTY(bool showInspector READ showInspector WRITE setShowInspector NOTIFY showInspectorChanged)
    Q_PROPERTY(bool showSidebar READ showSidebar WRITE setShowSidebar NOTIFY showSidebarChanged)
    Q_PROPERTY(std::optional<dozi::AppSheet> sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(std::optional<dozi::FileOperationPlan> reviewPlan READ reviewPlan WRITE setReviewPlan NOTIFY reviewPlanChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isOperating READ isOperating NOTIFY isOperatingChanged)
    Q_PROPERTY(dozi::ReceiptLedger::Receipts receipts READ receipts NOTIFY receiptsChanged)
    Q_PROPERTY(std::vector<dozi::DamagedReceipt> damagedReceipts READ damagedReceipts NOTIFY receiptsChanged)
    Q_PROPERTY(std::vector<dozi::Workspace> workspaceList READ workspaceList NOTIFY workspaceListChanged)
    Q_PROPERTY(QStringList damagedWorkspaceKeys READ damagedWorkspaceKeys NOTIFY workspaceListChanged)
    Q_PROPERTY(std::optional<QUuid> selectedWorkspaceID READ selectedWorkspaceID WRITE setSelectedWorkspaceID NOTIFY selectedWorkspaceIDChanged)
    Q_PROPERTY(QString workspaceQuery READ workspaceQuery WRITE setWorkspaceQuery NOTIFY workspaceQueryChanged)
    Q_PROPERTY(quint64 fileSnapshotRevision READ fileSnapshotRevision NOTIFY fileSnapshotRevisionChanged)
    Q_PROPERTY(std::optional<dozi::Workspace> editingWorkspace READ editingWorkspace WRITE setEditingWorkspace NOTIFY editingWorkspaceChanged)
    Q_PROPERTY(std::vector<QUrl> favourites READ favourites NOTIFY favouritesChanged)
    Q_PROPERTY(std::vector<QUrl> unavailableFavourites READ unavailableFavourites NOTIFY unavailableFavouritesChanged)
    Q_PROPERTY(std::vector<dozi::SavedFileSearch> savedSearches READ savedSearches NOTIFY savedSearchesChanged)
    Q_PROPERTY(std::vector<QUrl> mountedVolumes READ mountedVolumes NOTIFY mountedVolumesChanged)
    Q_PROPERTY(std::vector<QUrl> cloudLocations READ cloudLocations NOTIFY cloudLocationsChanged)
    Q_PROPERTY(bool desktopEnabled READ desktopEnabled WRITE setDesktopEnabled NOTIFY desktopEnabledChanged)
    Q_PROPERTY(std::optional<QString> desktopUnavailableReason READ desktopUnavailableReason WRITE setDesktopUnavailableReason NOTIFY desktopUnavailableReasonChanged)

public:
    static inline const QString editPathNotification = QStringLiteral("Dozi.EditPath");
    static inline const QString searchNotification = QStringLiteral("Dozi.Search");
    static inline const QString renameNotification = QStringLiteral("Dozi.Rename");
    static inline const QString focusPaneNotification = QStringLiteral("Dozi.FocusPane");
    static inline const QString sidebarCompactKey = QStringLiteral("sidebar.compact");
    static inline const QString favouritesKey = QStringLiteral("sidebar.favourites.v2");
    static inline const QString legacyFavouritesKey = QStringLiteral("sidebar.favourites");
    static inline const QString savedSearchesKey = QStringLiteral("search.saved");
    static inline const QString sessionPrefix = QStringLiteral("session.");
    static inline const QString sessionSavedStatus = QStringLiteral("Session saved");
    // Move to Trash on items that are in the Trash already.
    static inline const QString alreadyInTrashStatus = QStringLiteral("Already in the Trash");
    static inline const QString noSavedSessionStatus = QStringLiteral("No saved session");
    // A session saved over one that could not be read, whose bytes went to `aside`.
    static QString sessionSetAsideText(const QString& aside);
    static constexpr double smallestIconSize = 72;
    static constexpr double largestIconSize = 160;

    AppModel(std::shared_ptr<AppContext> context, const std::optional<QUrl>& initialLocation, bool remembersLocation,
             QObject* parent = nullptr);
    ~AppModel() override;

    const SplitRatios& restoredSplitRatios() const { return restoredSplitRatios_; }
    quint64 layoutRestoreRevision() const { return layoutRestoreRevision_; }
    const std::vector<FileTab>& tabs() const { return tabs_; }
    const QUuid& activeTabID() const { return activeTabID_; }
    bool secondaryActive() const { return secondaryActive_; }
    bool showInspector() const { return showInspector_; }
    bool showSidebar() const { return showSidebar_; }
    const std::optional<AppSheet>& sheet() const { return sheet_; }
    const std::optional<FileOperationPlan>& reviewPlan() const { return reviewPlan_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& status() const { return status_; }
    bool isOperating() const { return isOperating_; }
    const ReceiptLedger::Receipts& receipts() const { return ledger_.receipts(); }
    // Receipt records the history could not read, kept as they are until set aside on purpose.
    const std::vector<DamagedReceipt>& damagedReceipts() const { return damagedReceipts_; }
    const std::vector<Workspace>& workspaceList() const { return workspaceList_; }
    // Workspace records that could not be read, kept as they are until removed on purpose.
    const QStringList& damagedWorkspaceKeys() const { return damagedWorkspaceKeys_; }
    static QString unreadableWorkspacesText();
    const std::optional<QUuid>& selectedWorkspaceID() const { return selectedWorkspaceID_; }
    const QString& workspaceQuery() const { return workspaceQuery_; }
    quint64 fileSnapshotRevision() const { return fileSnapshotRevision_; }
    const std::optional<Workspace>& editingWorkspace() const { return editingWorkspace_; }
    const std::vector<QUrl>& favourites() const { return favourites_; }
    // The favourites whose folder is not there (or is no folder) or whose file system did not
    // answer within `favouriteAnswerWait`, in favourites order. Checked in each favourite's
    // own file-system lane when the favourites or the mounts change, never waited for.
    const std::vector<QUrl>& unavailableFavourites() const { return unavailableFavourites_; }
    static constexpr std::chrono::milliseconds favouriteAnswerWait{3000};
    const std::vector<SavedFileSearch>& savedSearches() const { return savedSearches_; }
    const std::vector<QUrl>& mountedVolumes() const { return mountedVolumes_; }
    const std::vector<QUrl>& cloudLocations() const { return cloudLocations_; }
    bool desktopEnabled() const { return desktopEnabled_; }
    // Why the desktop shelves cannot show in this session (the services keep it current).
    const std::optional<QString>& desktopUnavailableReason() const { return desktopUnavailableReason_; }

    void setRestoredSplitRatios(const SplitRatios& value);
    void setLayoutRestoreRevision(const quint64& value);
    void setShowInspector(const bool& value);
    void setShowSidebar(const bool& value);
    void setSheet(const std::optional<AppSheet>& value);
    void setReviewPlan(const std::optional<FileOperationPlan>& value);
    void setErrorMessage(const std::optional<QString>& value);
    void setStatus(const std::optional<QString>& value);
    void setSelectedWorkspaceID(const std::optional<QUuid>& value);
    void setWorkspaceQuery(const QString& value);
    void setEditingWorkspace(const std::optional<Workspace>& value);
    void setDesktopEnabled(const bool& value);
    void setDesktopUnavailableReason(const std::optional<QString>& value);
    void setShowSidebarPreference(bool value) { setShowSidebar(value); }

    const QString& layoutNamespace() const { return layoutNamespace_; }
    bool remembersLocation() const { return remembersLocation_; }
    const std::shared_ptr<AppContext>& context() const { return context_; }
    WorkspaceRepository& workspaces() { return *workspaces_; }
    // The same repository, for work that may outlive the window.
    const std::shared_ptr<WorkspaceRepository>& workspaceRepository() const { return workspaces_; }
    SuggestionMemoryStore& memory() { return *memory_; }
    // The same memory, for work that may outlive a view on the pool.
    std::shared_ptr<SuggestionMemoryStore> sharedMemory() const { return memory_; }

    // Derived values.
    int tabIndex() const;
    PaneModel* activePane() const;
    std::vector<FileEntry> selectedEntries() const;
    // Their URLs alone, without copying the entries.
    QList<QUrl> selectedUrls() const;
    std::optional<QFuture<QList<QUrl>>> selectedUrlsOnPool() const;
    PaneModel* columnPane() const { return columnPane_; }
    // The pane commands act on: the column pane when one is set, else the active pane.
    PaneModel* commandPane() const;

    // When set, every file command goes here instead of the model's own dispatch.
    std::function<void(const FileCommand&)> commandRouter;
    // Run before a reviewed plan is confirmed (attached by the cleaning reviews).
    std::function<QFuture<Status>()> reviewValidation;
    std::function<void()> onToggleDesktop;
    std::function<void()> onOpenSettings;

    // Tabs and panes.
    void activate(PaneModel* pane);
    void changeTab(int step);
    // Makes the tab active with its primary pane focused; no check that it exists.
    void selectTab(const QUuid& id);
    // The column pane becomes absent and the model observes the tab's active pane again.
    void clearColumnPane();
    void observeActivePane();
    void open(const QUrl& url);
    // Opens the item in its default application (a folder that is not a package is refused).
    void openFile(const QUrl& url, bool isPackage);
    void openSelection();
    void addTab(const std::optional<QUrl>& url = std::nullopt);
    void closeTab(const std::optional<QUuid>& id = std::nullopt);
    void toggleSplit();
    void switchPane();
    void swapPanes();
    void openWorkspace(int index);
    void resizeIcons(double by);

    // Library of favourites and saved searches.
    QFuture<void> loadLibrary();
    void addFavourite(const QUrl& url);
    void removeFavourite(const QUrl& url);
    void moveFavourite(const QUrl& url, int offset);
    void saveSearch();
    void openSearch(const SavedFileSearch& search);
    void removeSearch(const SavedFileSearch& search);
    void filterTag(const QString& tag);

    // Window sessions ("session." + name): the snapshot is taken at the call; both finish on
    // the main thread.
    QFuture<void> saveSession(const QString& name);
    QFuture<void> restoreSession(const QString& name);

    // Receipts, status line and the operation flow.
    const ReceiptLedger& ledger() const { return ledger_; }
    quint64 receiptRevision() const { return ledger_.receiptRevision(); }
    QFuture<void> refreshOperationHistory();
    void updateOperationStatus(const std::optional<OperationReceipt>& completed);
    void refresh();
    // The same once an operation has ended: panes whose watch names the changes take them from it.
    void catchUp();
    void plan(OperationKind kind, const QList<QUrl>& sources, const std::optional<QUrl>& destination,
              const std::optional<QString>& newName, const QStringList& tags, bool review);
    QFuture<void> execute(FileOperationPlan plan);
    QFuture<void> commitReview(FileOperationPlan plan);
    // Offers a finished move's items to the suggestion memory; false when a write failed (the
    // status line then says so).
    QFuture<bool> recordLearning(const OperationReceipt& receipt);
    void undo(const std::optional<QUuid>& id = std::nullopt);
    // The operation this window handed to the engine (a plan's id to run, a receipt's id to
    // undo) until that call returns: what this window's "stop" means.
    const std::optional<QUuid>& engineCall() const { return engineCall_; }
    // For a caller with an operation flow of its own (the tidy commit): runs one plan on the
    // engine, recorded as this window's engine call while it runs; the streamed receipts of
    // that plan leave the status line to the caller.
    QFuture<Result<OperationReceipt>> runOnEngine(const FileOperationPlan& plan);
    // While held, isOperating stays true whatever the receipts say; releasing it recomputes it.
    void holdOperating(bool held);
    // Reads the engine's history into `receipts` (none when the read fails), status untouched.
    QFuture<void> storeEngineHistory();
    // Sets every damaged receipt record shown aside (their bytes kept in the store), then
    // reads the history again; a failure is the window's alert.
    QFuture<void> removeDamagedReceipts();
    static QString damagedReceiptsText(qsizetype count);
    void showActivity();
    void transferToOtherPane(bool move);
    void copySelection(bool moving);
    void paste(bool move);

    // File commands: the router when set, else the model's own dispatch.
    void perform(const FileCommand& command);

    // Volumes and locations.
    void refreshVolumes();
    void eject(const QUrl& volume);
    void chooseLocation();

    // The store calls of the library, finished in order.
    QFuture<void> librarySaves() const { return librarySaves_.idle(); }

Q_SIGNALS:
    void restoredSplitRatiosChanged();
    void layoutRestoreRevisionChanged();
    void tabsChanged();
    void activeTabIDChanged();
    void secondaryActiveChanged();
    void showInspectorChanged();
    void showSidebarChanged();
    void sheetChanged();
    void reviewPlanChanged();
    void errorMessageChanged();
    void statusChanged();
    void isOperatingChanged();
    void receiptsChanged();
    void workspaceListChanged();
    void selectedWorkspaceIDChanged();
    void workspaceQueryChanged();
    void fileSnapshotRevisionChanged();
    void editingWorkspaceChanged();
    void favouritesChanged();
    void unavailableFavouritesChanged();
    void savedSearchesChanged();
    void mountedVolumesChanged();
    void cloudLocationsChanged();
    void desktopEnabledChanged();
    void desktopUnavailableReasonChanged();
    void changed();
    // Only this window closes ("the application's key window" could be another one).
    void closeWindowRequested();
    // "Dozi.EditPath" and "Dozi.Search", for this model's window only.
    void editPathRequested();
    void searchRequested();
    // One streamed receipt changed one row of `receipts`.
    void receiptRowsChanged(const dozi::ReceiptLedger::Change& change);

private:
    // Both refreshes: the snapshot revision moves, then every pane of every tab.
    void visitEveryPane(void (PaneModel::*visit)());
    template <typename T>
    void publish(T& field, T value, void (AppModel::*signal)());

    void assertMainThread() const;
    void putOnClipboard(const QList<QUrl>& urls, bool moving);
    PaneModel* makePane(const QUrl& location);
    void dropPane(PaneModel* pane);
    void setTabs(std::vector<FileTab> tabs);
    void setActiveTab(const QUuid& id);
    void setSecondaryActive(bool value);
    void applySession(const SavedFileSession& session);
    QUrl startFolder(const std::optional<QUrl>& initialLocation) const;
    void enqueueLibrarySave(std::function<Status()> save, std::function<void(const Error&)> failed = {});
    // Each change is made to the record as stored when it runs, then the record as saved is
    // shown; `failureText` (with the error's text) is the alert for a failure other than an
    // unreadable record, none when empty.
    void changeFavourites(const std::function<void(std::vector<std::pair<QString, QUrl>>&)>& change,
                          const QString& failureText = {});
    void changeSearches(const std::function<void(std::vector<std::pair<QString, SavedFileSearch>>&)>& change,
                        const QString& failureText = {});
    template <typename T, typename Record>
    void changeLibrary(Record record, quint64 AppModel::*changes, std::vector<T> AppModel::*shown,
                       void (AppModel::*signal)(), QString (*unreadableText)(), bool AppModel::*damaged,
                       QString (*refusedText)(), const std::function<void(std::vector<std::pair<QString, T>>&)>& change,
                       const QString& failureText);
    // While the stored record cannot be read as a whole, a change is refused and said at
    // once: it could not be saved without writing over the record.
    bool refusedWhileDamaged(bool damaged, QString (*refusedText)());
    void tellLibraryProblem(const QString& text);
    void withdrawLibraryProblem(const QString& text);
    void tellSettingsSetAside();
    void startReceiptListener();
    void applyHistory(quint64 startRevision, const OperationHistory& history);
    void applyReceipts();
    void setIsOperatingFromReceipts();
    void setIsOperating(bool value);
    void setFileSnapshotRevision(quint64 value);
    void runPlan(const FileOperationPlan& plan);
    QFuture<void> undoTask(std::optional<QUuid> id);
    void planSelection(OperationKind kind, bool withDestination, bool review);
    // Hands the selection's URLs to `use`: at once for a small selection, else once gathered
    // on the pool (true then).
    bool withSelectedUrls(std::function<void(const QList<QUrl>&)> use);
    void planSelected(OperationKind kind, const QList<QUrl>& selected, const std::optional<QUrl>& destination,
                      bool review);

    // Checks each favourite's folder in its lane; `force` checks again an unchanged list.
    void checkFavourites(bool force);
    void takeFavouriteCheck(quint64 round, const QUrl& favourite, bool present);
    void publishUnavailableFavourites();

    TaskHandle volumeRefresh_;
    // The favourites last checked, the round's answers so far, and whether its wait is over.
    std::vector<QUrl> checkedFavourites_;
    quint64 favouriteRound_ = 0;
    CancellationFlag favouriteChecks_;
    ScheduledCall favouriteWait_;
    QHash<QUrl, bool> favouriteAnswers_;
    bool favouritesWaitedOut_ = false;
    std::vector<QUrl> unavailableFavourites_{};

    std::shared_ptr<AppContext> context_;
    std::shared_ptr<SQLiteStore> store_;
    std::shared_ptr<WorkspaceRepository> workspaces_;
    std::shared_ptr<SuggestionMemoryStore> memory_;
    QString layoutNamespace_;
    bool remembersLocation_ = false;
    QPointer<PaneModel> columnPane_;
    QPointer<PaneModel> observedPane_;
    QMetaObject::Connection paneObservation_;
    std::unique_ptr<ReceiptSubscription> operationUpdates_;
    ReceiptLedger ledger_;
    std::vector<DamagedReceipt> damagedReceipts_;
    SerialWork librarySaves_;
    quint64 favouritesChanges_ = 0;
    quint64 searchesChanges_ = 0;
    QSet<QString> toldLibraryProblems_;
    bool favouritesDamaged_ = false;
    bool searchesDamaged_ = false;

    SplitRatios restoredSplitRatios_{};
    quint64 layoutRestoreRevision_ = 0;
    std::vector<FileTab> tabs_{};
    QUuid activeTabID_{};
    bool secondaryActive_ = false;
    bool showInspector_ = false;
    bool showSidebar_ = true;
    std::optional<AppSheet> sheet_{};
    std::optional<FileOperationPlan> reviewPlan_{};
    std::optional<QString> errorMessage_{};
    std::optional<QString> status_{};
    bool isOperating_ = false;
    // A copy or cut of a large selection gathers its URLs on the pool: the latest one asked
    // for is put on the clipboard, and pastes asked for meanwhile wait for it (whether each
    // one moves).
    quint64 clipboardRequests_ = 0;
    bool clipboardGathering_ = false;
    std::vector<bool> pastesAfterGathering_;
    std::vector<Workspace> workspaceList_{};
    QStringList damagedWorkspaceKeys_{};
    std::optional<QUuid> selectedWorkspaceID_{};
    QString workspaceQuery_{};
    quint64 fileSnapshotRevision_ = 0;
    std::optional<Workspace> editingWorkspace_{};
    std::vector<QUrl> favourites_{};
    std::vector<SavedFileSearch> savedSearches_{};
    std::vector<QUrl> mountedVolumes_{};
    std::vector<QUrl> cloudLocations_{};
    bool desktopEnabled_ = false;
    std::optional<QString> desktopUnavailableReason_;
    std::optional<QUuid> engineCall_;
    bool operatingHeld_ = false;
    QSet<QUuid> callerReported_;
    // Runs whose caller writes the final status line; the stream still shows their progress.
    QSet<QUuid> finalReportedByCaller_;
    // Runs whose engine answer has come while the stream may still bring copies of them.
    QSet<QUuid> answeredRuns_;
};

template <typename T>
void AppModel::publish(T& field, T value, void (AppModel::*signal)())
{
    field = std::move(value);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

} // namespace dozi
