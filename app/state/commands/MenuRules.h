#pragma once

#include "state/commands/CommandTargets.h"
#include "state/commands/FileCommand.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;

// Every item of the menu bar after the "Dozi" menu. One item may sit in two menus ("New
// Workspace…" in File and Workspaces): it is one action there, so its shortcut stays unique.
enum class MenuItem {
    newWindow, newTab, newFolder, openFolder, newWorkspace, closeTab,
    undo, redo, cut, copy, paste, selectAll, movePaste, duplicate, rename, trash,
    sidebar, asIcons, asList, asColumns, asGallery, largerIcons, smallerIcons, toggleSplit, switchPane, swapPanes,
    copyToOtherPane, moveToOtherPane, showInspector, showViewOptions, showHidden, refresh,
    workspace1, workspace2, workspace3, workspace4, workspace5, workspace6, workspace7, workspace8, workspace9,
    back, forward, enclosingFolder, nextTab, previousTab, home, desktop, downloads, documents, goToFolder,
    goToFolderByPath, connect,
    open, openSelection, quickLook, getInfo, tags, makeAlias, compress, extract, share, openInTerminal, openInEditor,
    find, tidy, smartClean, spaceReview, creativeTools, activity, quickActions, saveSession, restoreSession,
};
inline constexpr int menuItemCount = int(MenuItem::restoreSession) + 1;

// When an item is disabled.
enum class MenuRule {
    never,
    selection,    // no command target, or it has no selection
    splitWindow,  // no window target, or its active tab has one pane
    transfer,     // the split rule on the command target, and the selection rule
    shelf,        // a shelf window is key
    back,         // no window target, or its pane cannot go back
    forward,      // no window target, or its pane cannot go forward
    workspace,    // no window target, or the slot is past its workspaces
    edit,         // decided by the focused control
    trash,        // the selection rule, or the command target shows a Trash's items
};

// How an item acts.
enum class MenuAction {
    command,       // a file command on the command target
    newWindow,     // a new file window, no target read
    windowAction,  // an operation on the window target (a new window when there is none)
    closeTab,      // the window target's active tab; nothing without one
    refresh,       // the command target's refresh
    folder,        // a folder in the command target (the services' open while a shelf is key)
    edit,          // the focused control's own edit action
};

struct MenuItemEntry {
    MenuItem item;
    QString title;
    // Portable key sequences; the first is shown, later ones also trigger the item.
    QStringList shortcuts;
    MenuRule rule = MenuRule::never;
    MenuAction action = MenuAction::command;
    std::optional<FileCommand::Kind> command;
};

// A menu: its title and its items in order; nothing marks a separator.
struct MenuEntry {
    QString title;
    std::vector<std::optional<MenuItem>> items;
};

// What the rules read of a target model: a few facts, never the model's lists.
struct TargetFacts {
    bool present = false;
    bool hasSelection = false;
    bool split = false;
    bool showSidebar = true;
    qint64 position = 0;
    qint64 historyCount = 0;
    QStringList workspaceNames;
    // The command pane shows a Trash's items (or a folder among them).
    bool inTrash = false;

    static TargetFacts of(const AppModel* model);
};

struct MenuItemState {
    QString title;
    bool enabled = true;
};

using MenuState = std::array<MenuItemState, menuItemCount>;

namespace MenuRules {

const MenuItemEntry& entry(MenuItem item);
// File, Edit, View, "Workspaces", "Go" and "Files", in that order.
const std::vector<MenuEntry>& menus();

QString sidebarTitle(const TargetFacts& manager);
QString workspaceTitle(const TargetFacts& manager, int slot);
bool disabled(MenuRule rule, const TargetFacts& manager, const TargetFacts& commandTarget, bool shelfKey,
              int workspaceSlot = -1);
// The slot (0 … 8) of a workspace item, or -1.
int workspaceSlot(MenuItem item);
// Whether an item's command acts on the selected or copied files; a key typed into a text
// field never runs one of these.
bool actsOnFiles(MenuItem item);

// Every title and enabled state for these targets (edit items enabled; the view decides).
MenuState evaluate(const CommandTargets& targets);
MenuState evaluate(const TargetFacts& manager, const TargetFacts& commandTarget, bool shelfKey);

} // namespace MenuRules

} // namespace dozi
