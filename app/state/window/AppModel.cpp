/*
 * Holds the state of one window: its tabs with one or two panes, the pane that commands go to, the
 * favourites, saved searches and workspaces, and the messages shown. Setters pass a new value to
 * publish together with its signal. Slow reads and saves run away from the main thread and come
 * back to it, where a weak pointer or a counter weeds out late answers. Library changes are shown
 * first, then replayed on the stored record one after another. Code that changes the active tab,
 * its panes or the column pane must call observeActivePane afterwards, or changed keeps following
 * the former pane.
 */
#include "state/window/AppModel.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/services/DetachedWork.h"
#include "state/services/FileSystemLanes.h"
#include "state/window/LibraryRecords.h"
#include "state/services/MainThread.h"
#include "state/window/StatusLine.h"
#include "state/services/UserDefaults.h"
#include "state/application/SystemOpener.h"
#include "storage/SQLiteStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include <sys/stat.h>

namespace dozi {

namespace {

QByteArray urlListJson(const std::vector<QUrl>& urls)
{
    QJsonArray array;
    for (const QUrl& url : urls)
        array.append(urlRecordText(url));
    return encodeDocument(array);
}

// Whether the item, links followed, is a folder: such an item is never handed to the
// desktop's opener, which would give it straight back to the folder handler.
bool isFolderFollowingLinks(const QUrl& url)
{
    // stat follows links, so a link to a folder counts as one; a stat that fails, as for a missing
    // item, gives false.
    struct stat info {};
    return ::stat(pathBytes(url).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isSymbolicLink(const QUrl& url)
{
    // lstat looks at the link itself, so the answer is the same whether its target exists or not.
    struct stat info {};
    return ::lstat(pathBytes(url).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A link whose target is missing: no application can open it.
bool isDanglingLink(const QUrl& url)
{
    struct stat info {};
    // Only ENOENT counts: a target that cannot be reached for another reason, such as a refused
    // permission, is not reported as missing. errno is read in the same expression, straight after
    // the failing stat, before another call can change it.
    return isSymbolicLink(url) && ::stat(pathBytes(url).constData(), &info) != 0 && errno == ENOENT;
}

// What opening an item needs to know of it: read on a thread of its own, since the item may
// be on a mount that stopped answering.
struct OpenCheck {
    // Set only when the entry itself was read. With a known package flag it stays false, and
    // finishOpen then goes by the flags below.
    bool navigable = false;
    bool isPackage = false;
    bool folderFollowingLinks = false;
    bool symbolicLink = false;
    bool dangling = false;

    // Gathers the flags that finishOpen decides by. A caller that already knows whether the item
    // is a package spares the entry read, but the link and folder tests are still made.
    static OpenCheck read(const QUrl& url, std::optional<bool> knownPackage)
    {
        OpenCheck check;
        if (knownPackage) {
            check.isPackage = *knownPackage;
        } else {
            // Read once; an item that cannot be read is handed on like a file.
            const Result<FileEntry> entry = DirectoryService::entry(url);
            check.navigable = entry.ok() && entry->isNavigable();
            check.isPackage = entry.ok() && entry->isPackage;
        }
        // finishOpen asks for navigable first, so the other flags may stay false and further looks
        // at a possibly slow mount are saved.
        if (check.navigable)
            return check;
        // For a package the flag stays false even where stat would find a folder, so that
        // finishOpen passes it on to the opener.
        check.folderFollowingLinks = !check.isPackage && isFolderFollowingLinks(url);
        check.symbolicLink = isSymbolicLink(url);
        // The two flags already known are asked first, so the further look at the target is made
        // only for a link that does not lead to a folder.
        check.dangling = !check.folderFollowingLinks && check.symbolicLink && isDanglingLink(url);
        return check;
    }
};

// The model's opens still being looked at: a later open replaces an earlier one. A child of
// the model, so it goes with it.
class OpenRequests : public QObject {
public:
    explicit OpenRequests(QObject* model) : QObject(model) {}

    // Finds the counter among the model's children, or makes it on the first call as a child that
    // later calls will find. dynamic_cast is used because qobject_cast would need the Q_OBJECT
    // macro in the class.
    static OpenRequests& of(AppModel& model)
    {
        for (QObject* child : model.children())
            if (auto* found = dynamic_cast<OpenRequests*>(child))
                return *found;
        return *new OpenRequests(&model);
    }

    // Number of the newest open that may be replaced. It is raised before use, so such requests
    // start at 1 and 0 stays free for opens that are never dropped.
    quint64 latest = 0;
};

using OpenItems = std::vector<std::pair<QUrl, std::optional<bool>>>;

// Ends an open once its item has been looked at, with the texts of the open itself.
void finishOpen(AppModel& model, const QUrl& url, const OpenCheck& check)
{
    // The order of the cases matters: folders are dealt with first, then links without a target,
    // and only what is left reaches the opener.
    if (check.navigable) {
        model.activePane()->navigate(url, true);
        return;
    }
    if (check.folderFollowingLinks) {
        // A link to a folder shows that folder; only a package's contents stay closed.
        if (check.symbolicLink) {
            model.activePane()->navigate(url, true);
            return;
        }
        // Reached for a real folder that was not taken as navigable, for example one passed to
        // openFile with isPackage false.
        model.setErrorMessage(DirectoryService::physicalFolderText());
        return;
    }
    if (check.dangling) {
        model.setErrorMessage(SystemOpener::noSuchFileText(url));
        return;
    }
    // The opener reports through a callback, and the window may be gone by then, hence the weak
    // pointer. Without a failure text the current error message is left alone.
    QPointer<AppModel> guard(&model);
    model.context()->opener->open(url, [guard](std::optional<QString> failure) {
        if (guard && failure)
            guard->setErrorMessage(*failure);
    });
}

// Looks at the items off the main thread, then opens them in their order. Request 0 is never
// replaced (every item of a selection opens); any other is dropped once a later one started.
void startOpen(AppModel& model, OpenItems items, quint64 request)
{
    // The list is read as one piece of work, so nothing is opened before the last item has been
    // looked at. The checks come back in the order of the items, one for each, which lets the
    // callback pair them by index.
    whenFinished(runDetached([items] {
                     std::vector<OpenCheck> checks;
                     for (const auto& [url, knownPackage] : items)
                         checks.push_back(OpenCheck::read(url, knownPackage));
                     return checks;
                 }),
                 &model, [guard = QPointer<AppModel>(&model), items, request](const std::vector<OpenCheck>& checks) {
                     // Opening A gives request 1 and opening B gives 2 while A is still being
                     // read: the answer for A then finds latest at 2 and is dropped.
                     if (!guard || (request != 0 && request != OpenRequests::of(*guard).latest))
                         return;
                     for (std::size_t i = 0; i < checks.size(); ++i)
                         finishOpen(*guard, items[i].first, checks[i]);
                 });
}

// What one pass over the store found. It is filled on a pool thread and handed over whole, so that
// thread never touches the model's members.
struct LibraryRead {
    std::vector<Workspace> workspaces;
    QStringList damagedWorkspaceKeys;
    // The readable favourites; none when no record exists or it cannot be read at all.
    std::optional<std::vector<QUrl>> favourites;
    // Set when the load failed. A record that simply does not exist leaves it false, which is what
    // allows loadLibrary to write a first list.
    bool favouritesUnreadable = false;
    bool someFavouritesUnreadable = false;
    std::vector<QUrl> legacy;
    std::vector<SavedFileSearch> searches;
    bool someSearchesUnreadable = false;
    bool searchesUnreadable = false;
};

} // namespace

void AppModel::setRestoredSplitRatios(const SplitRatios& value) { publish(restoredSplitRatios_, value, &AppModel::restoredSplitRatiosChanged); }
void AppModel::setLayoutRestoreRevision(const quint64& value) { publish(layoutRestoreRevision_, value, &AppModel::layoutRestoreRevisionChanged); }
void AppModel::setShowInspector(const bool& value) { publish(showInspector_, value, &AppModel::showInspectorChanged); }
void AppModel::setSheet(const std::optional<AppSheet>& value) { publish(sheet_, value, &AppModel::sheetChanged); }
void AppModel::setReviewPlan(const std::optional<FileOperationPlan>& value) { publish(reviewPlan_, value, &AppModel::reviewPlanChanged); }
void AppModel::setErrorMessage(const std::optional<QString>& value) { publish(errorMessage_, value, &AppModel::errorMessageChanged); }
void AppModel::setStatus(const std::optional<QString>& value) { publish(status_, value, &AppModel::statusChanged); }
void AppModel::setSelectedWorkspaceID(const std::optional<QUuid>& value) { publish(selectedWorkspaceID_, value, &AppModel::selectedWorkspaceIDChanged); }
void AppModel::setWorkspaceQuery(const QString& value) { publish(workspaceQuery_, value, &AppModel::workspaceQueryChanged); }
void AppModel::setEditingWorkspace(const std::optional<Workspace>& value) { publish(editingWorkspace_, value, &AppModel::editingWorkspaceChanged); }
void AppModel::setDesktopEnabled(const bool& value) { publish(desktopEnabled_, value, &AppModel::desktopEnabledChanged); }
void AppModel::setDesktopUnavailableReason(const std::optional<QString>& value)
{
    publish(desktopUnavailableReason_, value, &AppModel::desktopUnavailableReasonChanged);
}

void AppModel::setShowSidebar(const bool& value)
{
    publish(showSidebar_, value, &AppModel::showSidebarChanged);
    // The preference is stored the other way round: a shown sidebar is saved as compact false, and
    // the constructor negates the value again when reading it.
    context_->defaults->setValue(sidebarCompactKey, !value);
}

void AppModel::setTabs(std::vector<FileTab> tabs) { publish(tabs_, std::move(tabs), &AppModel::tabsChanged); }
void AppModel::setActiveTab(const QUuid& id) { publish(activeTabID_, id, &AppModel::activeTabIDChanged); }
void AppModel::setSecondaryActive(bool value) { publish(secondaryActive_, value, &AppModel::secondaryActiveChanged); }
void AppModel::setIsOperating(bool value)
{
    // Set again by every receipt of a running operation: its listeners redraw Activity's cards.
    if (value != isOperating_)
        publish(isOperating_, value, &AppModel::isOperatingChanged);
}
void AppModel::setFileSnapshotRevision(quint64 value)
{
    publish(fileSnapshotRevision_, value, &AppModel::fileSnapshotRevisionChanged);
}

// --- Construction ---

AppModel::AppModel(std::shared_ptr<AppContext> context, const std::optional<QUrl>& initialLocation,
                   bool remembersLocation, QObject* parent)
    : QObject(parent), context_(std::move(context)), remembersLocation_(remembersLocation)
{
    assertMainThread();
    // 1. Initial values; the sidebar from its preference.
    showSidebar_ = !context_->defaults->boolValue(sidebarCompactKey);
    // 2. The store and what lives on it.
    store_ = context_->store;
    workspaces_ = sharedOverStore(std::make_unique<WorkspaceRepository>(*store_), store_);
    memory_ = context_->sharedSuggestionMemory(store_);
    // 3. The layout namespace.
    layoutNamespace_ = context_->splitLayouts->newWindowNamespace(remembersLocation_);
    // 4, 5. The start folder and the first tab.
    PaneModel* pane = makePane(startFolder(initialLocation));
    const QUuid tab = QUuid::createUuid();
    // activePane indexes tabs_ without a check, so a tab must exist before anything below asks for
    // the pane. closeTab keeps to this by never removing the last one.
    tabs_ = {FileTab{tab, pane, nullptr}};
    activeTabID_ = tab;
    // 6. Folder appearances.
    if (context_->folderAppearances)
        context_->folderAppearances->configure(store_);
    // 7. Volumes, then the active pane's changes.
    refreshVolumes();
    observeActivePane();
    // 8. Mount-table changes, through connections that end with the model.
    if (context_->volumes)
        connect(context_->volumes.get(), &VolumeSource::changed, this, [this] {
            // A mount or unmount can make a favourite appear or vanish while the list stays the
            // same, so the check is forced; an unforced one would see an unchanged list and
            // return.
            refreshVolumes();
            setFileSnapshotRevision(fileSnapshotRevision_ + 1);
            checkFavourites(true);
        });
    // Connected before the library is loaded, so the first list published gets its check too.
    // Being unforced, it starts no new round for a list already checked.
    connect(this, &AppModel::favouritesChanged, this, [this] { checkFavourites(false); });
    // 9. The library.
    (void)loadLibrary();
    tellSettingsSetAside();
    // 10. The receipt stream listener.
    startReceiptListener();
}

AppModel::~AppModel()
{
    // Cancelling does not undo a check that is already running: it may still post its answer,
    // which the weak pointer in checkFavourites then drops.
    volumeRefresh_.cancel();
    favouriteChecks_.cancel();
    favouriteWait_.cancel();
    if (operationUpdates_)
        operationUpdates_->stop();
    // Cut so that a pane changing while the model is torn down no longer makes it emit changed.
    QObject::disconnect(paneObservation_);
}

// Asks both that the caller is on the main thread and that the model lives in it. With NDEBUG
// defined assert does nothing, so no code may rely on it to stop a wrong call.
void AppModel::assertMainThread() const { assert(onMainThread() && thread() == QThread::currentThread()); }

// The first source that has a value wins: the location passed in, the environment's start
// directory, the last remembered location, an existing downloads folder, and at last home. Only
// the downloads folder is tested for being there.
QUrl AppModel::startFolder(const std::optional<QUrl>& initialLocation) const
{
    if (initialLocation)
        return *initialLocation;
    if (context_->environment.startDirectory) {
        // An absolute path is made into a URL from its bytes, without passing through QString; a
        // relative one goes through QUrl::fromLocalFile.
        const QByteArray path = context_->environment.startDirectoryPath();
        if (path.startsWith('/'))
            return fileUrlFromBytes(path);
        return QUrl::fromLocalFile(*context_->environment.startDirectory);
    }
    if (const std::optional<QString> last = context_->defaults->stringValue(PaneModel::lastLocationKey))
        return PaneModel::rememberedLocation(*last);
    // Reached only without any remembered folder, as on a first start: a fresh home may have
    // no Downloads folder, and the window then starts at home rather than on an error.
    if (context_->locations.downloads && QFileInfo(context_->locations.downloads->toLocalFile()).isDir())
        return *context_->locations.downloads;
    return context_->locations.home;
}

// Panes for the first tab, for new tabs and for splits are all made here, so that the text a pane
// sends with recordSetAside reaches this window's status.
PaneModel* AppModel::makePane(const QUrl& location)
{
    auto* pane = new PaneModel(location, store_, remembersLocation_, context_, this);
    connect(pane, &PaneModel::recordSetAside, this, [this](const QString& text) { setStatus(text); });
    return pane;
}

// Deletion waits for the event loop, since the pane may still be in the middle of a call or signal
// that led here. Null is accepted, because a tab without a split has no second pane.
void AppModel::dropPane(PaneModel* pane)
{
    if (pane)
        pane->deleteLater();
}

// --- Derived values ---

int AppModel::tabIndex() const
{
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].id == activeTabID_)
            return int(i);
    // While closeTab has published the shorter list but not yet selected another tab, the active
    // id can name a tab that is gone. Whoever asks in between gets the first tab.
    return 0;
}

// The flag for the second pane counts only while there is one. In toggleSplit the pane leaves the
// tab before the flag is reset, and a listener asking in between gets the first pane, not null.
PaneModel* AppModel::activePane() const
{
    const FileTab& tab = tabs_[size_t(tabIndex())];
    if (secondaryActive_ && tab.second)
        return tab.second;
    return tab.pane;
}

// A column pane comes before the tab's own panes for commands and selections. activePane leaves it
// out, so navigation started in this class goes to a pane of the tab.
PaneModel* AppModel::commandPane() const { return columnPane_ ? columnPane_.data() : activePane(); }

// While a workspace is selected the panes' selections do not count, so a file command gets an
// empty list and not items of a pane behind it.
std::vector<FileEntry> AppModel::selectedEntries() const
{
    if (selectedWorkspaceID_)
        return {};
    const PaneModel* pane = commandPane();
    return pane ? pane->selectedEntries() : std::vector<FileEntry>();
}

QList<QUrl> AppModel::selectedUrls() const
{
    if (selectedWorkspaceID_)
        return {};
    const PaneModel* pane = commandPane();
    return pane ? pane->selectedUrls() : QList<QUrl>();
}

// No value, rather than a future with an empty list, means that no work was started, as while a
// workspace is selected.
std::optional<QFuture<QList<QUrl>>> AppModel::selectedUrlsOnPool() const
{
    if (selectedWorkspaceID_)
        return std::nullopt;
    const PaneModel* pane = commandPane();
    return pane ? pane->selectedUrlsOnPool() : std::nullopt;
}

// --- Tabs and panes ---

void AppModel::observeActivePane()
{
    // Despite the method's name this follows commandPane, so a column pane is observed ahead of
    // the tab's active pane.
    PaneModel* pane = commandPane();
    // The old connection goes before the new one is made. Otherwise a former pane would still set
    // off changed, and observing the same pane twice would emit it twice for one change.
    QObject::disconnect(paneObservation_);
    observedPane_ = pane;
    if (pane)
        paneObservation_ = connect(pane, &PaneModel::changed, this, &AppModel::changed);
}

void AppModel::activate(PaneModel* pane)
{
    assertMainThread();
    const FileTab& tab = tabs_[size_t(tabIndex())];
    // A pane of the active tab becomes its active side and ends the column pane. Another pane
    // becomes the column pane and leaves the tab's active side as it was; null just clears the
    // column pane.
    if (pane && tab.pane && pane->id() == tab.pane->id()) {
        columnPane_.clear();
        setSecondaryActive(false);
    } else if (pane && tab.second && pane->id() == tab.second->id()) {
        columnPane_.clear();
        setSecondaryActive(true);
    } else {
        columnPane_ = pane;
    }
    observeActivePane();
}

void AppModel::changeTab(int step)
{
    assertMainThread();
    const int count = int(tabs_.size());
    if (count < 2)
        return;
    // In C++ the remainder keeps the sign of the dividend, so the count is added and the remainder
    // taken again. With 3 tabs, index 0 and step -1: -1 % 3 is -1, plus 3 is 2, and 2 % 3 is 2,
    // the last tab.
    const int next = ((tabIndex() + step) % count + count) % count;
    selectTab(tabs_[size_t(next)].id);
}

// A tab is entered at its first pane, whichever side was active when it was left. The id is not
// checked here, so callers pass one taken from tabs_. observeActivePane comes last because it
// reads the three values set before it.
void AppModel::selectTab(const QUuid& id)
{
    assertMainThread();
    setActiveTab(id);
    setSecondaryActive(false);
    columnPane_.clear();
    observeActivePane();
}

void AppModel::clearColumnPane()
{
    assertMainThread();
    columnPane_.clear();
    observeActivePane();
    // Views that read the column pane follow.
    Q_EMIT changed();
}

void AppModel::open(const QUrl& url)
{
    assertMainThread();
    setSelectedWorkspaceID(std::nullopt);
    columnPane_.clear();
    observeActivePane();
    // A favourite is a folder: the pane shows it, or says that it is not there or does not
    // answer, without a look of its own that could wait.
    if (std::find(favourites_.begin(), favourites_.end(), url) != favourites_.end()) {
        // Raising the counter drops an open whose item is still being looked at; otherwise its
        // answer could later navigate the pane away from this favourite.
        ++OpenRequests::of(*this).latest;
        activePane()->navigate(url, true);
        // What the person just asked for is looked at again: a folder made since shows.
        checkFavourites(true);
        return;
    }
    // A later open replaces this one while its item is still being looked at.
    startOpen(*this, {{url, std::nullopt}}, ++OpenRequests::of(*this).latest);
}

// Starts a round with one job for each favourite, queued by file system, so that a mount that
// hangs does not hold up favourites elsewhere. The answers come in through takeFavouriteCheck. A
// favourite still silent after favouriteAnswerWait counts as unavailable until its answer arrives
// after all. Without force, a list that was already checked starts nothing.
void AppModel::checkFavourites(bool force)
{
    if (!force && favourites_ == checkedFavourites_)
        return;
    checkedFavourites_ = favourites_;
    // Checks of an earlier round still waiting their turn are dropped.
    favouriteChecks_.cancel();
    // The jobs of this round need a flag of their own: the cancelled one would stop them as well.
    favouriteChecks_ = CancellationFlag();
    // A job that was already running when its round was cancelled still answers. It carries the
    // old number, so takeFavouriteCheck can tell it from the current round and ignore it.
    const quint64 round = ++favouriteRound_;
    favouriteAnswers_.clear();
    favouritesWaitedOut_ = false;
    const QPointer<AppModel> guard(this);
    for (const QUrl& favourite : favourites_) {
        FileSystemLanes::shared().start(
            favourite,
            [guard, round, favourite] {
                // Links were followed on the way, each in its own lane: this waits, if at all, in
                // the lane of the file system the favourite leads into.
                struct stat info {};
                // A URL that is not a local file counts as absent without a look at the disk, and
                // so does a plain file standing where the folder was.
                const bool present = favourite.isLocalFile()
                    && ::stat(pathBytes(favourite).constData(), &info) == 0 && S_ISDIR(info.st_mode);
                // Posted to the application object and not to the model, which could be deleted
                // while this thread was using it. The weak pointer is tested only once the call
                // runs on the main thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, round, favourite, present] {
                        if (guard)
                            guard->takeFavouriteCheck(round, favourite, present);
                    },
                    Qt::QueuedConnection);
            },
            favouriteChecks_);
    }
    favouriteWait_.cancel();
    favouriteWait_ = context_->scheduler->after(favouriteAnswerWait, this, [this, round] {
        if (round != favouriteRound_)
            return;
        favouritesWaitedOut_ = true;
        publishUnavailableFavourites();
    });
    // Published before the answers are in, so that a favourite taken off the list also leaves the
    // unavailable ones at once; the others keep their former state.
    publishUnavailableFavourites();
}

void AppModel::takeFavouriteCheck(quint64 round, const QUrl& favourite, bool present)
{
    if (round != favouriteRound_)
        return;
    favouriteAnswers_.insert(favourite, present);
    publishUnavailableFavourites();
}

void AppModel::publishUnavailableFavourites()
{
    // Built anew in the order of the favourites. With A present, B absent and C silent and not
    // marked before, the result is [B]; once the wait is over it is [B, C], and a late answer that
    // C is present brings back [B].
    std::vector<QUrl> unavailable;
    for (const QUrl& favourite : favourites_) {
        const auto answer = favouriteAnswers_.constFind(favourite);
        bool shown = false;
        if (answer != favouriteAnswers_.constEnd())
            shown = !*answer;
        else if (favouritesWaitedOut_)
            shown = true; // its file system did not answer
        else // not answered yet: as it was before
            shown = std::find(unavailableFavourites_.begin(), unavailableFavourites_.end(), favourite)
                    != unavailableFavourites_.end();
        if (shown)
            unavailable.push_back(favourite);
    }
    if (unavailable != unavailableFavourites_)
        publish(unavailableFavourites_, std::move(unavailable), &AppModel::unavailableFavouritesChanged);
}

void AppModel::openFile(const QUrl& url, bool isPackage)
{
    // Request 0 keeps a later open from dropping this one, and the known package flag spares the
    // entry read.
    startOpen(*this, {{url, isPackage}}, 0);
}

void AppModel::openSelection()
{
    assertMainThread();
    // Taken as a copy before anything is opened: addTab below switches to the new tab, and asking
    // again for the selection would then give that of another pane.
    const std::vector<FileEntry> selected = selectedEntries();
    if (selected.empty())
        return;
    if (selected.size() == 1) {
        if (selected.front().isNavigable())
            activePane()->navigate(selected.front().url(), true);
        else
            openFile(selected.front().url(), selected.front().isPackage);
        return;
    }
    // Among several items each navigable one gets its own tab, while the others are gathered for a
    // single startOpen, so they open in the order of the selection.
    OpenItems files;
    for (const FileEntry& entry : selected) {
        if (entry.isNavigable())
            addTab(entry.url());
        else
            files.emplace_back(entry.url(), entry.isPackage);
    }
    if (!files.empty())
        startOpen(*this, std::move(files), 0);
}

void AppModel::addTab(const std::optional<QUrl>& url)
{
    assertMainThread();
    setSelectedWorkspaceID(std::nullopt);
    // Read before the new tab is selected: without a URL the tab opens in the folder the person is
    // looking at now.
    const QUrl folder = url ? *url : activePane()->location();
    std::vector<FileTab> tabs = tabs_;
    const FileTab tab{QUuid::createUuid(), makePane(folder), nullptr};
    tabs.push_back(tab);
    // The list is published before the tab is selected, so the new active id already has its tab
    // when listeners of either signal look it up.
    setTabs(std::move(tabs));
    selectTab(tab.id);
}

void AppModel::closeTab(const std::optional<QUuid>& id)
{
    assertMainThread();
    const QUuid target = id.value_or(activeTabID_);
    if (tabs_.size() < 2) {
        // Only this window, and only for its own tab (or none named).
        if (!id || *id == tabs_.front().id)
            Q_EMIT closeWindowRequested();
        return;
    }
    std::vector<FileTab> kept;
    std::vector<FileTab> dropped;
    for (const FileTab& tab : tabs_)
        (tab.id == target ? dropped : kept).push_back(tab);
    // An id that matches no tab leaves the list and the selection untouched.
    if (dropped.empty())
        return;
    // The closed tab leaves the published list before its panes are dropped, so that listeners
    // following tabs_ let go of them before they are deleted.
    setTabs(std::move(kept));
    for (const FileTab& tab : dropped) {
        if (columnPane_ && (columnPane_ == tab.pane || columnPane_ == tab.second))
            columnPane_.clear();
        dropPane(tab.pane);
        dropPane(tab.second);
    }
    // If the active tab is still there it stays active with the side it had; otherwise the last
    // one left is selected. With tabs A, B, C and B active, closing A keeps B, and closing B goes
    // to C.
    for (const FileTab& tab : tabs_)
        if (tab.id == activeTabID_)
            return observeActivePane();
    selectTab(tabs_.back().id);
}

void AppModel::toggleSplit()
{
    assertMainThread();
    columnPane_.clear();
    std::vector<FileTab> tabs = tabs_;
    FileTab& tab = tabs[size_t(tabIndex())];
    if (!tab.second) {
        // The new pane starts in the same folder as the active one, and the first pane stays
        // active.
        tab.second = makePane(activePane()->location());
        setTabs(std::move(tabs));
    } else {
        // It is the second pane that goes, even when it is the active one. The pointer is kept so
        // that the pane is dropped only after neither the tab nor the active side leads to it.
        PaneModel* second = tab.second;
        tab.second = nullptr;
        setTabs(std::move(tabs));
        setSecondaryActive(false);
        dropPane(second);
    }
    observeActivePane();
}

void AppModel::switchPane()
{
    assertMainThread();
    if (!tabs_[size_t(tabIndex())].second)
        return;
    columnPane_.clear();
    setSecondaryActive(!secondaryActive_);
    observeActivePane();
    // Asked for after the flag has changed, so the focus goes to the pane just switched to.
    Q_EMIT activePane()->focusRequested();
}

void AppModel::swapPanes()
{
    assertMainThread();
    std::vector<FileTab> tabs = tabs_;
    FileTab& tab = tabs[size_t(tabIndex())];
    if (!tab.second)
        return;
    std::swap(tab.pane, tab.second);
    setTabs(std::move(tabs));
    // The flag turns along with the panes, so the same pane stays active on its new side. With P1
    // first and active, the swap puts P1 second, and the flag now points there.
    setSecondaryActive(!secondaryActive_);
    columnPane_.clear();
    observeActivePane();
}

void AppModel::openWorkspace(int index)
{
    assertMainThread();
    if (index < 0 || index >= int(workspaceList_.size()))
        return;
    setWorkspaceQuery(QString());
    setSelectedWorkspaceID(workspaceList_[size_t(index)].id());
}

void AppModel::resizeIcons(double by)
{
    assertMainThread();
    // The pane of the tab is meant here, even while a column pane takes the commands.
    PaneModel* pane = activePane();
    FolderViewPreferences preferences = pane->preferences();
    preferences.iconSize = std::clamp(preferences.iconSize + by, smallestIconSize, largestIconSize);
    pane->setPreferences(preferences);
    pane->persistView();
}

// --- Library ---

void AppModel::enqueueLibrarySave(std::function<Status()> save, std::function<void(const Error&)> failed)
{
    // One after another, so a later save never lands before an earlier one.
    auto guard = std::make_shared<QPointer<AppModel>>(this);
    // save must hold copies of what it needs and keep away from the model, since it can run on
    // another thread and after the window has closed. failed runs on the main thread, and only
    // while the model exists.
    librarySaves_.add([save, failed, guard] {
        const Status outcome = save();
        if (outcome.ok() || !failed)
            return;
        const Error error = outcome.error();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, failed, error] {
                if (*guard)
                    failed(error);
            },
            Qt::QueuedConnection);
    });
}

// Reads workspaces, favourites and searches in the pool and publishes them on the main thread. It
// runs at the start and again when a change meets an unreadable record, to bring the shown lists
// back to what the store holds.
QFuture<void> AppModel::loadLibrary()
{
    TaskCompletion done;
    auto store = store_;
    auto workspaces = workspaces_;
    auto read = runInPool([store, workspaces] {
        LibraryRead library;
        Result<WorkspaceListing> listed = workspaces->listing();
        if (listed.ok()) {
            library.workspaces = std::move(listed->workspaces);
            library.damagedWorkspaceKeys = std::move(listed->damagedKeys);
        }
        Result<ReadEntries<QUrl>> favourites = favouritesRecord(favouritesKey).load(*store);
        if (favourites.ok() && favourites->present) {
            library.favourites = entryValues(favourites->entries);
            library.someFavouritesUnreadable = favourites->someUnreadable;
        } else {
            // Both a missing record and a failed load come here, but only the failure marks the
            // record as unreadable. In either case the legacy list is read, to be added to the
            // default folders.
            library.favouritesUnreadable = !favourites.ok();
            Result<ReadEntries<QUrl>> legacy = favouritesRecord(legacyFavouritesKey).load(*store);
            if (legacy.ok())
                library.legacy = entryValues(legacy->entries);
        }
        Result<ReadEntries<SavedFileSearch>> searches = savedSearchesRecord(savedSearchesKey).load(*store);
        if (searches.ok())
            library.searches = entryValues(searches->entries);
        // The first flag covers damaged entries as well as a wholly unreadable record and leads to
        // the note; the second covers only the latter and makes later changes refused. Another
        // store error sets neither and leaves the list empty.
        library.someSearchesUnreadable = searches.ok() ? searches->someUnreadable : searches.error().isUnreadableRecord();
        library.searchesUnreadable = !searches.ok() && searches.error().isUnreadableRecord();
        return library;
    });
    whenFinished(read, this, [this, done](LibraryRead library) {
        // Set before the lists are published, so that a listener reacting with a change is already
        // refused if the record is damaged. A later load that can read the record lifts the
        // refusal again.
        favouritesDamaged_ = library.favouritesUnreadable;
        searchesDamaged_ = library.searchesUnreadable;
        if (damagedWorkspaceKeys_ != library.damagedWorkspaceKeys) {
            damagedWorkspaceKeys_ = library.damagedWorkspaceKeys;
            if (library.workspaces == workspaceList_)
                Q_EMIT workspaceListChanged();
        }
        publish(workspaceList_, std::move(library.workspaces), &AppModel::workspaceListChanged);
        if (!damagedWorkspaceKeys_.isEmpty())
            tellLibraryProblem(unreadableWorkspacesText());
        else
            withdrawLibraryProblem(unreadableWorkspacesText());
        if (library.favourites) {
            publish(favourites_, std::move(*library.favourites), &AppModel::favouritesChanged);
        } else {
            // The list to fall back on: home first, then the other folders as far as they are
            // known, then the legacy URLs that are not among these. With home H, desktop D alone
            // and legacy [D, X] it becomes [H, D, X].
            std::vector<QUrl> favourites{context_->locations.home};
            for (const std::optional<QUrl>& folder :
                 {context_->locations.desktop, context_->locations.documents, context_->locations.downloads})
                if (folder)
                    favourites.push_back(*folder);
            // Marks where the default folders end. The legacy URLs are compared with these alone,
            // not with each other.
            const size_t defaults = favourites.size();
            // Compared as stored: a legacy URL with a trailing slash is another URL.
            for (const QUrl& url : library.legacy)
                if (std::find(favourites.begin(), favourites.begin() + ptrdiff_t(defaults), url)
                    == favourites.begin() + ptrdiff_t(defaults))
                    favourites.push_back(url);
            publish(favourites_, favourites, &AppModel::favouritesChanged);
            // Written only where no record exists at all: a record that cannot be read, or one
            // another process wrote meanwhile, stays as it is.
            if (!library.favouritesUnreadable) {
                auto store = store_;
                enqueueLibrarySave([store, favourites]() -> Status {
                    Result<std::optional<QByteArray>> written = store->update(
                        favouritesKey, [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
                            // The load lies some time back, so the record is looked at again
                            // within the update itself. If there is one by now, the empty result
                            // asks for no write.
                            if (current)
                                return std::optional<QByteArray>();
                            return std::optional<QByteArray>(urlListJson(favourites));
                        });
                    if (!written.ok())
                        return written.error();
                    return {};
                });
            }
        }
        publish(savedSearches_, std::move(library.searches), &AppModel::savedSearchesChanged);
        if (library.favouritesUnreadable || library.someFavouritesUnreadable)
            tellLibraryProblem(unreadableFavouritesText());
        if (library.someSearchesUnreadable)
            tellLibraryProblem(unreadableSearchesText());
        // Comes last, so whoever waits on the future finds the lists published and the problems
        // told.
        done.finish();
    });
    return done.future();
}

void AppModel::tellSettingsSetAside()
{
    // Said once per process, by the first window.
    static bool told = false;
    const std::optional<QString> aside = SettingsUserDefaults::setAsideFile();
    if (told || !aside)
        return;
    told = true;
    setStatus(SettingsUserDefaults::setAsideText(*aside));
}

QString AppModel::unreadableWorkspacesText()
{
    return QStringLiteral("Some workspaces could not be read and were left as they are.");
}

void AppModel::tellLibraryProblem(const QString& text)
{
    // Once per window and kind of record.
    if (toldLibraryProblems_.contains(text))
        return;
    toldLibraryProblems_.insert(text);
    setStatus(text);
}

void AppModel::withdrawLibraryProblem(const QString& text)
{
    // Nothing left to say it of: the note goes, and comes again should it hold again.
    if (!toldLibraryProblems_.remove(text))
        return;
    // The status is cleared only while it still shows this very text; a message that came later
    // stays.
    if (status_ == text)
        setStatus(std::nullopt);
}

// Returns the flag it was given, so a caller can ask and leave in one step. This has to come
// before the caller publishes its changed list, or a change that is never saved would be shown.
bool AppModel::refusedWhileDamaged(bool damaged, QString (*refusedText)())
{
    if (damaged)
        setErrorMessage(refusedText());
    return damaged;
}

// Saves one change and shows the record that results; favourites and searches share it by passing
// pointers to their own members. The caller has already shown its new list. change is then run on
// the entries as stored, which may hold edits from elsewhere, so it has to find its target by
// value or id and not by a position on screen. As it runs later, it must capture by value.
template <typename T, typename Record>
void AppModel::changeLibrary(Record record, quint64 AppModel::*changes, std::vector<T> AppModel::*shown,
                             void (AppModel::*signal)(), QString (*unreadableText)(), bool AppModel::*damaged,
                             QString (*refusedText)(), const std::function<void(std::vector<std::pair<QString, T>>&)>& change,
                             const QString& failureText)
{
    // Counted when the change is asked for, not when it is saved. After two quick changes the
    // answer to the first carries 1 and finds 2, so it is not shown, and the list does not fall
    // back for a moment to one without the second change.
    const quint64 sequence = ++(this->*changes);
    auto store = store_;
    QPointer<AppModel> guard(this);
    enqueueLibrarySave(
        [store, record, change, guard, sequence, changes, shown, signal, unreadableText]() -> Status {
            auto saved = record.update(*store, change);
            if (!saved.ok())
                return saved.error();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, sequence, changes, shown, signal, unreadableText, list = entryValues(saved->entries),
                 some = saved->someUnreadable] {
                    if (!guard)
                        return;
                    if (some)
                        guard->tellLibraryProblem(unreadableText());
                    // The record as stored, with what another process changed; a later change
                    // on its way brings it again.
                    if (sequence == (*guard).*changes)
                        guard->publish((*guard).*shown, list, signal);
                },
                Qt::QueuedConnection);
            return {};
        },
        [guard, failureText, unreadableText, damaged, refusedText](const Error& error) {
            if (!guard)
                return;
            if (error.isUnreadableRecord()) {
                // The record turned out damaged when the change was saved: the change is
                // taken back, said, and what the store holds is shown, as after a restart.
                guard->tellLibraryProblem(unreadableText());
                (*guard).*damaged = true;
                guard->setErrorMessage(refusedText());
                // The list with the lost change is still on show, so the library is read again;
                // that load also sets the damaged flag anew from what it finds.
                guard->loadLibrary();
            } else if (!failureText.isEmpty())
                guard->setErrorMessage(failureText + error.text());
        });
}

void AppModel::changeFavourites(const std::function<void(std::vector<std::pair<QString, QUrl>>&)>& change,
                                const QString& failureText)
{
    changeLibrary(favouritesRecord(favouritesKey), &AppModel::favouritesChanges_, &AppModel::favourites_,
                  &AppModel::favouritesChanged, unreadableFavouritesText, &AppModel::favouritesDamaged_,
                  damagedFavouritesText, change, failureText);
}

void AppModel::changeSearches(const std::function<void(std::vector<std::pair<QString, SavedFileSearch>>&)>& change,
                              const QString& failureText)
{
    changeLibrary(savedSearchesRecord(savedSearchesKey), &AppModel::searchesChanges_, &AppModel::savedSearches_,
                  &AppModel::savedSearchesChanged, unreadableSearchesText, &AppModel::searchesDamaged_,
                  damagedSearchesText, change, failureText);
}

void AppModel::addFavourite(const QUrl& url)
{
    assertMainThread();
    if (refusedWhileDamaged(favouritesDamaged_, damagedFavouritesText))
        return;
    // Brought to its standard form before the search, and stored in that form.
    const QUrl folder = standardized(url);
    if (std::find(favourites_.begin(), favourites_.end(), folder) != favourites_.end())
        return;
    std::vector<QUrl> favourites = favourites_;
    favourites.push_back(folder);
    publish(favourites_, std::move(favourites), &AppModel::favouritesChanged);
    changeFavourites([folder](std::vector<std::pair<QString, QUrl>>& entries) {
        // Asked again of the stored record, which can hold the folder although the list shown here
        // did not, for example when another window added it.
        for (const auto& entry : entries)
            if (entry.second == folder)
                return;
        entries.emplace_back(QString(), folder);
    });
}

void AppModel::removeFavourite(const QUrl& shown)
{
    assertMainThread();
    if (refusedWhileDamaged(favouritesDamaged_, damagedFavouritesText))
        return;
    // Copied because the reference may lead into favourites_, which is replaced before the saved
    // change runs.
    const QUrl url = shown;
    std::vector<QUrl> favourites = favourites_;
    favourites.erase(std::remove(favourites.begin(), favourites.end(), url), favourites.end());
    publish(favourites_, std::move(favourites), &AppModel::favouritesChanged);
    // Entries equal to the URL are removed wherever they stand in the stored record. If another
    // process removed them first, nothing is left to do.
    changeFavourites([url](std::vector<std::pair<QString, QUrl>>& entries) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == url; }),
                      entries.end());
    });
}

void AppModel::moveFavourite(const QUrl& shown, int offset)
{
    assertMainThread();
    // A copy: the caller's reference may point into the list replaced below.
    const QUrl url = shown;
    const auto found = std::find(favourites_.begin(), favourites_.end(), url);
    if (found == favourites_.end())
        return;
    const qint64 from = found - favourites_.begin();
    // Signed on purpose: moving the first favourite up gives 0 - 1 = -1, which the test below
    // catches, where an unsigned index would wrap round.
    const qint64 to = from + offset;
    if (to < 0 || to >= qint64(favourites_.size()))
        return;
    // Asked only after the range test, so a move that would change nothing shows no error.
    if (refusedWhileDamaged(favouritesDamaged_, damagedFavouritesText))
        return;
    std::vector<QUrl> favourites = favourites_;
    // The two places are exchanged and those between stay: in [A, B, C], moving A by 2 gives [C,
    // B, A], while an offset of 1 moves it past its neighbour.
    std::swap(favourites[size_t(from)], favourites[size_t(to)]);
    publish(favourites_, favourites, &AppModel::favouritesChanged);
    // The same move made in the record as stored now.
    changeFavourites(
        [url, offset](std::vector<std::pair<QString, QUrl>>& entries) {
            // The place is looked up anew by URL, since the stored order may differ from the shown
            // one. The offset counts from there, and a move that would leave the stored list is
            // dropped.
            const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == url; });
            if (at == entries.end())
                return;
            const qint64 from = at - entries.begin();
            const qint64 to = from + offset;
            if (to >= 0 && to < qint64(entries.size()))
                std::swap(entries[size_t(from)], entries[size_t(to)]);
        },
        QStringLiteral("The favourite order couldn’t be saved: "));
}

void AppModel::saveSearch()
{
    assertMainThread();
    const PaneModel* pane = activePane();
    if (pane->query().isEmpty())
        return;
    if (refusedWhileDamaged(searchesDamaged_, damagedSearchesText))
        return;
    // The fresh id is what tells saved searches apart, so the same query may be saved twice for
    // one folder; no duplicate is looked for, unlike in addFavourite.
    const SavedFileSearch search{QUuid::createUuid(), pane->query(), pane->location(), pane->query()};
    std::vector<SavedFileSearch> searches = savedSearches_;
    searches.push_back(search);
    publish(savedSearches_, std::move(searches), &AppModel::savedSearchesChanged);
    changeSearches([search](std::vector<std::pair<QString, SavedFileSearch>>& entries) {
        entries.emplace_back(QString(), search);
    });
}

void AppModel::openSearch(const SavedFileSearch& search)
{
    assertMainThread();
    setSelectedWorkspaceID(std::nullopt);
    PaneModel* pane = activePane();
    pane->navigate(search.root, true);
    pane->setQuery(search.query);
    // Started last, after the pane has been given both the folder and the query to search with.
    pane->runSearch();
}

void AppModel::removeSearch(const SavedFileSearch& search)
{
    assertMainThread();
    if (refusedWhileDamaged(searchesDamaged_, damagedSearchesText))
        return;
    // Only the id is kept: the reference may lead into savedSearches_, which is replaced below,
    // and the saved change needs no more to find its entry.
    const QUuid id = search.id;
    std::vector<SavedFileSearch> searches = savedSearches_;
    searches.erase(std::remove_if(searches.begin(), searches.end(),
                                  [&](const SavedFileSearch& saved) { return saved.id == id; }),
                   searches.end());
    publish(savedSearches_, searches, &AppModel::savedSearchesChanged);
    changeSearches(
        [id](std::vector<std::pair<QString, SavedFileSearch>>& entries) {
            // Matched by id and not by content, so of two searches with the same query and folder
            // only the chosen one goes.
            entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second.id == id; }),
                          entries.end());
        },
        QStringLiteral("The saved search couldn’t be removed: "));
}

void AppModel::filterTag(const QString& tag)
{
    assertMainThread();
    setSelectedWorkspaceID(std::nullopt);
    PaneModel* pane = activePane();
    // The text query is emptied so that the tag alone decides, and the old selection is dropped
    // because its items may not be among those the tag leaves. refresh follows once these are set.
    pane->setQuery(QString());
    pane->setTagFilter(tag);
    pane->setSelection({});
    pane->refresh();
}

} // namespace dozi
