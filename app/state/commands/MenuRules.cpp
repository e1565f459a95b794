#include "state/commands/MenuRules.h"

#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

namespace dozi {

namespace {

using K = FileCommand::Kind;
using A = MenuAction;
using R = MenuRule;
using I = MenuItem;

MenuItemEntry item(I id, const char* title, QStringList keys, R rule, A action, std::optional<K> command = {})
{
    return MenuItemEntry{id, QString::fromUtf8(title), std::move(keys), rule, action, command};
}

MenuItemEntry command(I id, const char* title, QStringList keys, K kind, R rule = R::never)
{
    return item(id, title, std::move(keys), rule, A::command, kind);
}

std::vector<MenuItemEntry> makeEntries()
{
    std::vector<MenuItemEntry> entries{
        item(I::newWindow, "New Window", {"Ctrl+N"}, R::never, A::newWindow),
        item(I::newTab, "New Tab", {"Ctrl+T"}, R::never, A::windowAction),
        command(I::newFolder, "New Folder…", {"Ctrl+Shift+N"}, K::newFolder),
        command(I::openFolder, "Open Folder…", {}, K::chooseFolder),
        command(I::newWorkspace, "New Workspace…", {"Ctrl+Alt+N"}, K::newWorkspace),
        item(I::closeTab, "Close Tab", {"Ctrl+W"}, R::shelf, A::closeTab),
        item(I::undo, "Undo", {"Ctrl+Z"}, R::edit, A::edit),
        item(I::redo, "Redo", {"Ctrl+Shift+Z"}, R::edit, A::edit),
        item(I::cut, "Cut", {"Ctrl+X"}, R::edit, A::edit),
        item(I::copy, "Copy", {"Ctrl+C"}, R::edit, A::edit),
        item(I::paste, "Paste", {"Ctrl+V"}, R::edit, A::edit),
        item(I::selectAll, "Select All", {"Ctrl+A"}, R::edit, A::edit),
        command(I::movePaste, "Move Copied Items Here", {"Ctrl+Alt+V"}, K::movePaste),
        command(I::duplicate, "Duplicate", {"Ctrl+D"}, K::duplicate, R::selection),
        command(I::rename, "Rename…", {"F2"}, K::rename, R::selection),
        command(I::trash, "Move to Trash", {"Delete", "Ctrl+Backspace"}, K::trash, R::trash),
        item(I::sidebar, "Compact Sidebar", {"Ctrl+Alt+S"}, R::never, A::windowAction),
        item(I::asIcons, "as Icons", {"Ctrl+1"}, R::never, A::windowAction),
        item(I::asList, "as List", {"Ctrl+2"}, R::never, A::windowAction),
        item(I::asColumns, "as Columns", {"Ctrl+3"}, R::never, A::windowAction),
        item(I::asGallery, "as Gallery", {"Ctrl+4"}, R::never, A::windowAction),
        command(I::largerIcons, "Larger Icons", {"Ctrl++", "Ctrl+="}, K::increaseIconSize),
        command(I::smallerIcons, "Smaller Icons", {"Ctrl+-"}, K::decreaseIconSize),
        item(I::toggleSplit, "Toggle Split View", {"Meta+Ctrl+S"}, R::never, A::windowAction),
        item(I::switchPane, "Switch Pane", {"Ctrl+Alt+Right"}, R::never, A::windowAction),
        item(I::swapPanes, "Swap Panes", {"Ctrl+U"}, R::splitWindow, A::windowAction),
        command(I::copyToOtherPane, "Copy to Other Pane", {"F5"}, K::crossPaneCopy, R::transfer),
        command(I::moveToOtherPane, "Move to Other Pane…", {"F6"}, K::crossPaneMove, R::transfer),
        command(I::showInspector, "Show Inspector", {"Ctrl+Shift+P"}, K::info),
        command(I::showViewOptions, "Show View Options…", {"Ctrl+J"}, K::viewOptions),
        item(I::showHidden, "Show Hidden Files", {"Ctrl+Shift+."}, R::never, A::windowAction),
        item(I::refresh, "Refresh", {}, R::never, A::refresh),
    };
    for (int slot = 0; slot < 9; ++slot)
        entries.push_back(MenuItemEntry{I(int(I::workspace1) + slot), QStringLiteral("Workspace %1").arg(slot + 1),
                                     {QStringLiteral("Meta+%1").arg(slot + 1)}, R::workspace, A::windowAction,
                                     std::nullopt});
    const std::vector<MenuItemEntry> rest{
        item(I::back, "Back", {"Ctrl+[", "Alt+Left"}, R::back, A::windowAction),
        item(I::forward, "Forward", {"Ctrl+]", "Alt+Right"}, R::forward, A::windowAction),
        item(I::enclosingFolder, "Enclosing Folder", {"Ctrl+Up", "Alt+Up"}, R::never, A::windowAction),
        item(I::nextTab, "Next Tab", {"Ctrl+Shift+]"}, R::never, A::windowAction),
        item(I::previousTab, "Previous Tab", {"Ctrl+Shift+["}, R::never, A::windowAction),
        item(I::home, "Home", {"Ctrl+Shift+H"}, R::never, A::folder),
        item(I::desktop, "Desktop", {"Ctrl+Shift+D"}, R::never, A::folder),
        item(I::downloads, "Downloads", {"Ctrl+Alt+L"}, R::never, A::folder),
        item(I::documents, "Documents", {"Ctrl+Shift+O"}, R::never, A::folder),
        command(I::goToFolder, "Go to Folder…", {"Ctrl+L"}, K::editPath),
        command(I::goToFolderByPath, "Go to Folder by Path…", {"Ctrl+Shift+G"}, K::editPath),
        command(I::connect, "Connect to Server…", {"Ctrl+K"}, K::connect),
        command(I::open, "Open", {"Ctrl+O", "Return", "Enter"}, K::open, R::selection),
        command(I::openSelection, "Open Selection", {"Ctrl+Down"}, K::open, R::selection),
        command(I::quickLook, "Preview", {}, K::preview, R::selection),
        command(I::getInfo, "Get Info", {"Ctrl+I"}, K::info),
        command(I::tags, "Tags…", {}, K::tags, R::selection),
        command(I::makeAlias, "Make Link", {}, K::alias, R::selection),
        command(I::compress, "Compress to ZIP", {}, K::compress, R::selection),
        command(I::extract, "Extract ZIP…", {}, K::extract, R::selection),
        command(I::share, "Share…", {}, K::share, R::selection),
        command(I::openInTerminal, "Open in Terminal", {"Ctrl+Alt+Shift+T"}, K::terminal),
        command(I::openInEditor, "Open in Editor", {"Ctrl+Alt+Shift+E"}, K::editor),
        command(I::find, "Find in Current Folder", {"Ctrl+F"}, K::search),
        command(I::tidy, "Review Tidy Plan…", {}, K::tidy),
        command(I::smartClean, "Smart Clean…", {}, K::smartClean),
        command(I::spaceReview, "Space Review…", {}, K::spaceReview),
        command(I::creativeTools, "Asset Lens & Folder Checkpoints…", {}, K::creativeTools),
        command(I::activity, "Activity & Recovery…", {}, K::activity),
        command(I::quickActions, "Quick Actions…", {}, K::quickActions),
        item(I::saveSession, "Save Window Session", {}, R::never, A::windowAction),
        item(I::restoreSession, "Restore Window Session", {}, R::never, A::windowAction),
    };
    entries.insert(entries.end(), rest.begin(), rest.end());
    return entries;
}

const std::vector<MenuItemEntry>& entries()
{
    static const std::vector<MenuItemEntry> all = [] {
        std::vector<MenuItemEntry> made = makeEntries();
        std::sort(made.begin(), made.end(),
                  [](const MenuItemEntry& a, const MenuItemEntry& b) { return int(a.item) < int(b.item); });
        return made;
    }();
    return all;
}

bool hasDisplayedSelection(const PaneModel& pane) { return pane.displayedSelectedCount() > 0; }

} // namespace

TargetFacts TargetFacts::of(const AppModel* model)
{
    TargetFacts facts;
    if (!model)
        return facts;
    facts.present = true;
    // A workspace page shows no files: nothing counts as selected.
    const PaneModel* commandPane = model->commandPane();
    facts.hasSelection = !model->selectedWorkspaceID() && commandPane && hasDisplayedSelection(*commandPane);
    facts.inTrash = commandPane && commandPane->showsTrashItems();
    const int index = model->tabIndex();
    if (index >= 0 && size_t(index) < model->tabs().size())
        facts.split = !model->tabs()[size_t(index)].second.isNull();
    facts.showSidebar = model->showSidebar();
    if (const PaneModel* pane = model->activePane()) {
        facts.position = pane->position();
        facts.historyCount = qint64(pane->history().size());
    }
    for (const Workspace& workspace : model->workspaceList())
        facts.workspaceNames.append(workspace.name);
    return facts;
}

namespace MenuRules {

const MenuItemEntry& entry(MenuItem item) { return entries()[size_t(item)]; }

const std::vector<MenuEntry>& menus()
{
    static const std::vector<MenuEntry> all{
        {QStringLiteral("File"),
         {I::newWindow, I::newTab, I::newFolder, I::openFolder, I::newWorkspace, std::nullopt, I::closeTab}},
        {QStringLiteral("Edit"),
         {I::undo, I::redo, std::nullopt, I::cut, I::copy, I::paste, I::selectAll, std::nullopt, I::movePaste,
          I::duplicate, I::rename, I::trash}},
        {QStringLiteral("View"),
         {std::nullopt, I::sidebar, I::asIcons, I::asList, I::asColumns, I::asGallery, I::largerIcons,
          I::smallerIcons, std::nullopt, I::toggleSplit, I::switchPane, I::swapPanes, I::copyToOtherPane,
          I::moveToOtherPane, I::showInspector, I::showViewOptions, I::showHidden, I::refresh}},
        {QStringLiteral("Workspaces"),
         {I::newWorkspace, std::nullopt, I::workspace1, I::workspace2, I::workspace3, I::workspace4, I::workspace5,
          I::workspace6, I::workspace7, I::workspace8, I::workspace9}},
        {QStringLiteral("Go"),
         {I::back, I::forward, I::enclosingFolder, I::nextTab, I::previousTab, std::nullopt, I::home, I::desktop,
          I::downloads, I::documents, std::nullopt, I::goToFolder, I::goToFolderByPath, I::connect}},
        {QStringLiteral("Files"),
         {I::open, I::openSelection, I::quickLook, I::getInfo, std::nullopt, I::tags, I::makeAlias, I::compress,
          I::extract, I::share, I::openInTerminal, I::openInEditor, std::nullopt, I::find, I::tidy, I::smartClean,
          I::spaceReview, I::creativeTools, I::activity, I::quickActions, std::nullopt, I::saveSession,
          I::restoreSession}},
    };
    return all;
}

QString sidebarTitle(const TargetFacts& manager)
{
    return !manager.present || manager.showSidebar ? QStringLiteral("Compact Sidebar")
                                                   : QStringLiteral("Expand Sidebar");
}

QString workspaceTitle(const TargetFacts& manager, int slot)
{
    if (manager.present && slot < manager.workspaceNames.size())
        return manager.workspaceNames.at(slot);
    return QStringLiteral("Workspace %1").arg(slot + 1);
}

int workspaceSlot(MenuItem item)
{
    const int slot = int(item) - int(MenuItem::workspace1);
    return slot >= 0 && slot < 9 ? slot : -1;
}

bool actsOnFiles(MenuItem item)
{
    const MenuItemEntry& found = entry(item);
    if (found.action != MenuAction::command)
        return false;
    return found.rule == MenuRule::selection || found.rule == MenuRule::trash || found.rule == MenuRule::transfer
           || found.command == FileCommand::Kind::movePaste;
}

bool disabled(MenuRule rule, const TargetFacts& manager, const TargetFacts& commandTarget, bool shelfKey,
              int workspaceSlot)
{
    switch (rule) {
    case R::never:
    case R::edit:
        return false;
    case R::selection:
        return !commandTarget.present || !commandTarget.hasSelection;
    case R::trash:
        // Items already in the Trash are not offered to it again, whatever asks.
        return !commandTarget.present || !commandTarget.hasSelection || commandTarget.inTrash;
    case R::splitWindow:
        return !manager.present || !manager.split;
    case R::transfer:
        return !commandTarget.present || !commandTarget.split || !commandTarget.hasSelection;
    case R::shelf:
        return shelfKey;
    case R::back:
        return !manager.present || manager.position < 1;
    case R::forward:
        return !manager.present || manager.position >= manager.historyCount - 1;
    case R::workspace:
        return !manager.present || workspaceSlot >= manager.workspaceNames.size();
    }
    return false;
}

MenuState evaluate(const TargetFacts& manager, const TargetFacts& commandTarget, bool shelfKey)
{
    MenuState state;
    for (const MenuItemEntry& item : entries()) {
        MenuItemState& shown = state[size_t(item.item)];
        const int slot = workspaceSlot(item.item);
        shown.title = slot >= 0                     ? workspaceTitle(manager, slot)
                      : item.item == I::sidebar     ? sidebarTitle(manager)
                                                    : item.title;
        shown.enabled = !disabled(item.rule, manager, commandTarget, shelfKey, slot);
    }
    return state;
}

MenuState evaluate(const CommandTargets& targets)
{
    const TargetFacts manager = TargetFacts::of(targets.manager);
    const TargetFacts commandTarget =
        targets.commandTarget == targets.manager ? manager : TargetFacts::of(targets.commandTarget);
    return evaluate(manager, commandTarget, targets.shelfKey);
}

} // namespace MenuRules

} // namespace dozi
