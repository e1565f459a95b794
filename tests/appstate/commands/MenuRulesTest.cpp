// The menus' targets and rules: which model each kind of item acts on, when an item is
// disabled, and the titles that follow the window target.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "platform/TrashLocations.h"
#include "state/commands/MenuRules.h"

namespace dozi::test {
namespace {

using I = MenuItem;

// Each row fills FocusState in the order shelves, focused, active and lists the expected answers.
// A shelf model splits the two targets: with all three set, the manager is 0x30 and the command
// target 0x10, so the focused 0x20 is passed over. Without a shelf both targets are the same
// model.
TEST(CommandTargets, ResolveTable)
{
    // Only identities matter here: the rules never touch the models.
    auto* shelf = reinterpret_cast<AppModel*>(0x10);
    auto* focused = reinterpret_cast<AppModel*>(0x20);
    auto* active = reinterpret_cast<AppModel*>(0x30);
    struct Case {
        const char* name;
        FocusState focus;
        AppModel* manager;
        AppModel* commandTarget;
        bool shelfKey;
    };
    // The second row pins that a shelf never stands in for a window: with no active model the
    // manager stays null while commands still reach the shelves.
    const std::vector<Case> cases{
        {"shelf key: windows to the active model, commands to the shelves", {shelf, focused, active}, active, shelf,
         true},
        {"shelf key and no active model", {shelf, nullptr, nullptr}, nullptr, shelf, true},
        {"focused wins over active", {nullptr, focused, active}, focused, focused, false},
        {"active when nothing is focused", {nullptr, nullptr, active}, active, active, false},
        {"nothing at all", {nullptr, nullptr, nullptr}, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        const CommandTargets targets = CommandTargets::resolve(c.focus);
        EXPECT_EQ(targets.manager, c.manager) << c.name;
        EXPECT_EQ(targets.commandTarget, c.commandTarget) << c.name;
        EXPECT_EQ(targets.shelfKey, c.shelfKey) << c.name;
    }
}

// Facts are built by hand, so the rules are checked without models. A row lists only the items
// that matter to it; an item left out is not checked at all.
TEST(MenuRules, DisabledRulesTable)
{
    // The default value stands for no target, the same facts a null model should give.
    TargetFacts none;
    // These values are positional. Reordering the fields of TargetFacts can still compile, as
    // several neighbours are bools, yet change what every row below means.
    TargetFacts plain{true, false, false, true, 0, 1, {}, false};
    TargetFacts selected = plain;
    selected.hasSelection = true;
    TargetFacts split = plain;
    split.split = true;
    TargetFacts splitSelected = split;
    splitSelected.hasSelection = true;
    TargetFacts trashed = selected;
    trashed.inTrash = true;

    struct Case {
        const char* name;
        TargetFacts manager;
        TargetFacts commandTarget;
        bool shelfKey;
        // Which of these items are disabled.
        std::map<I, bool> disabled;
    };
    // The last row is the one that tells the two targets apart. The manager is split without a
    // selection and the command target has a selection without a split, so Swap Panes is enabled
    // from the first and Duplicate from the second. Copy to Other Pane stays disabled because
    // neither has both. Close Tab, enabled even with no target at all, is disabled by the shelf
    // key alone.
    const std::vector<Case> cases{
        {"no target",
         none,
         none,
         false,
         {{I::duplicate, true}, {I::rename, true}, {I::trash, true}, {I::swapPanes, true},
          {I::copyToOtherPane, true}, {I::moveToOtherPane, true}, {I::back, true}, {I::forward, true},
          {I::open, true}, {I::quickLook, true}, {I::newFolder, false}, {I::newTab, false}, {I::toggleSplit, false},
          {I::switchPane, false}, {I::closeTab, false}, {I::getInfo, false}, {I::openInTerminal, false},
          {I::enclosingFolder, false}, {I::workspace1, true}}},
        {"no selection (a workspace page reads the same)",
         plain,
         plain,
         false,
         {{I::duplicate, true}, {I::share, true}, {I::tags, true}, {I::swapPanes, true}, {I::getInfo, false}}},
        {"a selection without split",
         selected,
         selected,
         false,
         {{I::duplicate, false}, {I::trash, false}, {I::copyToOtherPane, true}, {I::swapPanes, true}}},
        {"a selection in a Trash: no Move to Trash, the rest as anywhere",
         trashed,
         trashed,
         false,
         {{I::trash, true}, {I::duplicate, false}, {I::rename, false}, {I::open, false}}},
        {"split without a selection", split, split, false, {{I::swapPanes, false}, {I::copyToOtherPane, true}}},
        {"split with a selection",
         splitSelected,
         splitSelected,
         false,
         {{I::copyToOtherPane, false}, {I::moveToOtherPane, false}, {I::swapPanes, false}}},
        {"shelf key: the shelves' selection, the active window's split",
         split,
         selected,
         true,
         {{I::closeTab, true}, {I::duplicate, false}, {I::swapPanes, false}, {I::copyToOtherPane, true}}},
    };
    for (const Case& c : cases) {
        // The state is indexed by the enum value and holds enabled, while the table holds
        // disabled, hence the negation below.
        const MenuState state = MenuRules::evaluate(c.manager, c.commandTarget, c.shelfKey);
        for (const auto& [item, disabled] : c.disabled)
            EXPECT_EQ(!state[size_t(item)].enabled, disabled) << c.name << ": " << MenuRules::entry(item).title.toStdString();
    }
}

// With no target the sidebar item reads as it does for a shown sidebar; only a target whose
// sidebar is compact turns it to Expand.
TEST(MenuRules, SidebarTitleAndWorkspaceSlots)
{
    TargetFacts none;
    TargetFacts shown{true, false, false, true, 0, 1, {}, false};
    TargetFacts compact = shown;
    compact.showSidebar = false;
    EXPECT_EQ(MenuRules::evaluate(none, none, false)[size_t(I::sidebar)].title, QStringLiteral("Compact Sidebar"));
    EXPECT_EQ(MenuRules::evaluate(shown, shown, false)[size_t(I::sidebar)].title, QStringLiteral("Compact Sidebar"));
    EXPECT_EQ(MenuRules::evaluate(compact, compact, false)[size_t(I::sidebar)].title,
              QStringLiteral("Expand Sidebar"));

    TargetFacts three = shown;
    // The third name carries a placeholder and an ampersand on purpose: a workspace name must come
    // through unchanged, so passing it through arg() or escaping it in the rules would fail here.
    three.workspaceNames = {QStringLiteral("Launch"), QStringLiteral("Taxes 2024"), QStringLiteral("%1 & more")};
    const MenuState withThree = MenuRules::evaluate(three, three, false);
    const MenuState without = MenuRules::evaluate(none, none, false);
    for (int slot = 0; slot < 9; ++slot) {
        // This needs the nine workspace items to be consecutive in the enum. Slot 2 gives the
        // third item, titled by its name; slot 3 has no name, so it reads "Workspace 4" and is
        // disabled.
        const I item = I(int(I::workspace1) + slot);
        const QString numbered = QStringLiteral("Workspace %1").arg(slot + 1);
        EXPECT_EQ(withThree[size_t(item)].title, slot < 3 ? three.workspaceNames.at(slot) : numbered);
        EXPECT_EQ(withThree[size_t(item)].enabled, slot < 3);
        EXPECT_EQ(without[size_t(item)].title, numbered);
        EXPECT_FALSE(without[size_t(item)].enabled);
        // Shortcuts come from the fixed entry, not the state, so slot 8 keeps Meta+9 even when no
        // ninth workspace exists.
        EXPECT_EQ(MenuRules::entry(item).shortcuts, QStringList{QStringLiteral("Meta+%1").arg(slot + 1)});
    }
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the tests that need real
// models and temporary folders get their own.
struct MenuRulesModelTest : AppModelFixture {};

TEST_F(MenuRulesModelTest, BackAndForwardFollowThePaneHistory)
{
    makeDir(temp.file(QStringLiteral("home/Start/Sub")));
    auto app = model(temp.url(QStringLiteral("home/Start")));
    settle(*app);
    // A MenuState is a snapshot, so it is evaluated again on each call to see the pane's current
    // history.
    const auto backForward = [&] {
        const MenuState state = MenuRules::evaluate(CommandTargets{app.get(), app.get(), false});
        return std::pair{state[size_t(I::back)].enabled, state[size_t(I::forward)].enabled};
    };
    EXPECT_EQ(backForward(), std::pair(false, false)) << "a fresh pane";
    // The history is checked right after this call, without waiting for the folder to load.
    app->activePane()->navigate(temp.url(QStringLiteral("home/Start/Sub")), true);
    EXPECT_EQ(backForward(), std::pair(true, false)) << "after entering a subfolder";
    app->activePane()->back();
    EXPECT_EQ(backForward(), std::pair(false, true)) << "after Back";
}

TEST_F(MenuRulesModelTest, SelectionCountsOnlyWhileAnEntryIsShownAndNoWorkspacePageIs)
{
    makeDir(temp.file(QStringLiteral("home/Start")));
    writeFile(temp.file(QStringLiteral("home/Start/a.txt")), "a");
    auto app = model(temp.url(QStringLiteral("home/Start")));
    settle(*app);
    PaneModel* pane = app->activePane();
    // The listing arrives asynchronously, and front() on an empty list is undefined, so the test
    // stops here if the file never shows up.
    ASSERT_TRUE(waitFor([&] { return pane->entries().size() == 1; }));
    EXPECT_FALSE(TargetFacts::of(app.get()).hasSelection);
    pane->setSelection({pane->entries().front().id()});
    EXPECT_TRUE(TargetFacts::of(app.get()).hasSelection);
    // A selection of nothing displayed (an item that went away) is no selection.
    pane->setSelection({QStringLiteral("1:2:/gone")});
    EXPECT_FALSE(TargetFacts::of(app.get()).hasSelection);
    // A real selection is put back first, so that the false below can only come from the workspace
    // page.
    pane->setSelection({pane->entries().front().id()});
    app->setSelectedWorkspaceID(QUuid::createUuid());
    EXPECT_FALSE(TargetFacts::of(app.get()).hasSelection) << "a workspace page shows no files";
    EXPECT_FALSE(TargetFacts::of(nullptr).present);
}

// Edit › Move to Trash and its keys go grey for what a Trash holds, down its folders, and only there.
TEST_F(MenuRulesModelTest, ATrashsItemsAreNotOfferedToTheTrash)
{
    const QString trash = QStringLiteral("vol/.Trash-") + QString::fromLatin1(TrashLocations::userFolderName());
    // Besides the Trash's files folder and a folder within it, this makes two near misses: a
    // folder named files outside any Trash, and the Trash's own info folder.
    for (const QString& folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/files/old"),
                                  QStringLiteral("vol/files"), trash + QStringLiteral("/info")}) {
        makeDir(temp.file(folder));
        writeFile(temp.file(folder + QStringLiteral("/a.txt")), "a");
    }
    const struct {
        QString folder;
        bool offered;
    } cases[]{{trash + QStringLiteral("/files"), false},
              {trash + QStringLiteral("/files/old"), false},
              {QStringLiteral("vol/files"), true},
              {trash + QStringLiteral("/info"), true}};
    for (const auto& c : cases) {
        auto app = model(temp.url(c.folder));
        settle(*app);
        PaneModel* pane = app->activePane();
        // The entry is found by name because the files folder also lists old, so the first entry
        // need not be a.txt. The search runs anew on each call, as the listing changes while
        // waiting.
        const auto file = [&] {
            const auto& entries = pane->entries();
            return std::find_if(entries.begin(), entries.end(),
                                [](const FileEntry& entry) { return entry.name == QStringLiteral("a.txt"); });
        };
        ASSERT_TRUE(waitFor([&] { return file() != pane->entries().end(); })) << c.folder.toStdString();
        pane->setSelection({file()->id()});
        const MenuState state = MenuRules::evaluate(CommandTargets{app.get(), app.get(), false});
        EXPECT_EQ(state[size_t(I::trash)].enabled, c.offered) << c.folder.toStdString();
        // Duplicate also needs a selection, so this shows that a disabled Move to Trash comes from
        // the location and not from a selection that failed to count.
        EXPECT_TRUE(state[size_t(I::duplicate)].enabled) << c.folder.toStdString();
    }
}

TEST(MenuRules, EveryItemHasOneSpecInItsPlace)
{
    // Entries are looked up by enum value, so one out of order would lend its title and shortcuts
    // to another item.
    for (int i = 0; i < menuItemCount; ++i)
        EXPECT_EQ(int(MenuRules::entry(I(i)).item), i);
    // A set counts an item once however many menus hold it, so this proves that no item is left
    // out of the menus, not that none appears twice. Slots without an item are skipped.
    std::set<I> placed;
    for (const MenuEntry& menu : MenuRules::menus())
        for (const auto& item : menu.items)
            if (item)
                placed.insert(*item);
    EXPECT_EQ(int(placed.size()), menuItemCount);
}

} // namespace
} // namespace dozi::test
