// Window sessions: save a snapshot of the tabs and rebuild them from one.
#include "state/window/AppModel.h"

#include "common/FileUrl.h"
#include "state/services/MainThread.h"
#include "state/window/SavedFileSession.h"
#include "storage/RecordMerge.h"
#include "storage/SQLiteStore.h"

#include <algorithm>

namespace dozi {

namespace {

// QSet has no defined order; sorting makes the same selection always save as the same list.
QStringList selectionList(const QSet<QString>& selection)
{
    QStringList list(selection.begin(), selection.end());
    list.sort();
    return list;
}

PaneNavigationHistory historyOf(const PaneModel& pane) { return {pane.history(), pane.position()}; }

// A session without a stored selection restores as nothing selected.
QSet<QString> selectionSet(const std::optional<QStringList>& list)
{
    return list ? QSet<QString>(list->begin(), list->end()) : QSet<QString>();
}

} // namespace

QString AppModel::sessionSetAsideText(const QString& aside)
{
    return QStringLiteral("Session saved. The session stored before could not be read and was kept as “%1”.").arg(aside);
}

// Collects the state of the tabs on the main thread and hands the finished copy to the pool, so
// the write never touches live panes.
QFuture<void> AppModel::saveSession(const QString& name)
{
    assertMainThread();
    SavedFileSession session;
    for (const FileTab& tab : tabs_) {
        // A tab whose pane is gone has no location to save.
        if (!tab.pane)
            continue;
        SavedPaneSession saved;
        saved.location = tab.pane->location();
        saved.view = tab.pane->preferences();
        saved.selection = selectionList(tab.pane->selection());
        saved.tabID = tab.id;
        saved.history = historyOf(*tab.pane);
        if (tab.second) {
            saved.secondary = tab.second->location();
            saved.secondaryView = tab.second->preferences();
            saved.secondarySelection = selectionList(tab.second->selection());
            saved.secondaryHistory = historyOf(*tab.second);
        }
        session.tabs.push_back(std::move(saved));
    }
    // Without a layout store the session is saved with empty split ratios.
    session.splitRatios = context_->splitLayouts ? context_->splitLayouts->snapshots(layoutNamespace_) : SplitRatios();
    session.activeIndex = tabIndex();
    session.secondaryActive = secondaryActive_;
    session.showInspector = showInspector_;

    auto store = store_;
    const QString key = sessionPrefix + name;
    QPointer<AppModel> self(this);
    // The user asked for this save: a stored session that cannot be read gives way to it, its
    // bytes kept aside, and the status line says so.
    TaskCompletion done;
    whenFinished(runInPool([store, session, key] { return saveMergedNoting(*store, session, key, Unreadable::setAside); }),
                 this, [self, done](const Result<std::optional<QString>>& saved) {
                     // A failed save leaves the status line as it was.
                     if (self && saved.ok())
                         self->setStatus(saved->has_value() ? sessionSetAsideText(**saved) : sessionSavedStatus);
                     done.finish();
                 });
    return done.future();
}

// A missing session, one that fails to load and one without tabs all end in the same status text
// and leave the current tabs untouched.
QFuture<void> AppModel::restoreSession(const QString& name)
{
    assertMainThread();
    auto store = store_;
    const QString key = sessionPrefix + name;
    QPointer<AppModel> self(this);
    TaskCompletion done;
    whenFinished(runInPool([store, key] { return store->load<SavedFileSession>(key); }), this,
                 [self, done](const Result<std::optional<SavedFileSession>>& loaded) {
                     if (self) {
                         // The test for empty tabs is also a precondition of applySession(), which
                         // needs at least one tab to activate.
                         if (!loaded.ok() || !*loaded || (*loaded)->tabs.empty())
                             self->setStatus(noSavedSessionStatus);
                         else
                             self->applySession(**loaded);
                     }
                     done.finish();
                 });
    return done.future();
}

// Builds all the new panes first, swaps them in, and only then drops the old ones, so tabs_ never
// refers to a dropped pane. The session must have at least one tab.
void AppModel::applySession(const SavedFileSession& session)
{
    std::vector<FileTab> tabs;
    for (const SavedPaneSession& saved : session.tabs) {
        // Restored panes remember their location exactly as this window's panes do.
        PaneModel* pane = makePane(saved.location);
        pane->restoreView(saved.view, selectionSet(saved.selection));
        pane->restoreHistory(saved.history);
        PaneModel* second = nullptr;
        if (saved.secondary) {
            second = makePane(*saved.secondary);
            // A second pane saved without its own view settings takes those of the first.
            second->restoreView(saved.secondaryView.value_or(saved.view), selectionSet(saved.secondarySelection));
            second->restoreHistory(saved.secondaryHistory);
        }
        // A tab saved without an id gets a fresh one, since activation below goes by id.
        tabs.push_back(FileTab{saved.tabID.value_or(QUuid::createUuid()), pane, second});
    }
    // A copy is kept because setTabs() replaces the list that still names the old panes.
    const std::vector<FileTab> old = tabs_;
    setTabs(std::move(tabs));
    for (const FileTab& tab : old) {
        dropPane(tab.pane);
        dropPane(tab.second);
    }

    const int last = int(tabs_.size()) - 1;
    // Keeps a stored index within the tabs: with three of them, 5 becomes 2, -1 becomes 0, and a
    // missing index selects the first.
    const int index = std::clamp(session.activeIndex.value_or(0), 0, last);
    setActiveTab(tabs_[size_t(index)].id);
    // Starts from the first pane in any case; the second is made active below only if the session
    // says so and the chosen tab has one.
    setSecondaryActive(false);
    columnPane_.clear();
    observeActivePane();
    if (session.secondaryActive.value_or(false) && tabs_[size_t(index)].second) {
        setSecondaryActive(true);
        observeActivePane();
    }
    // Can only open the inspector: one that is already open stays open when the session has it
    // closed.
    if (session.showInspector.value_or(false))
        setShowInspector(true);
    setRestoredSplitRatios(session.splitRatios.value_or(SplitRatios()));
    // Raised after the ratios are set, so anything reacting to the new revision finds the restored
    // values.
    setLayoutRestoreRevision(layoutRestoreRevision_ + 1);

    // The remembered location follows the restored active pane, except in a window given a start
    // directory or one that does not remember its location.
    if (!context_->environment.startDirectory && remembersLocation_)
        if (PaneModel* pane = activePane())
            context_->defaults->setValue(PaneModel::lastLocationKey, PaneModel::rememberedText(pane->location()));
}

} // namespace dozi
