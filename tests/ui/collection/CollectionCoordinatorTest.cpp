/*
 * Checks that the collection's coordinator keeps the view, the pane and the window model in step.
 * A typical test opens a folder through the fixture, changes one side (preferences, filter,
 * selection, an override list, or mouse and key input) and reads the others. Most changes are
 * followed by settleView() before anything is read, and new listings are awaited with waitFor().
 * File ids are what ties the pane's selection to the positions the view works with.
 */
#include "CollectionFixture.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/commands/MenuRules.h"
#include "state/window/PaneModel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// Wraps the entries in the sequence given: three entries get the order 0, 1, 2. The order is sized
// before the entries are moved away; afterwards it would count an emptied vector.
EntryList listOf(std::vector<FileEntry> entries)
{
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    return EntryList(std::make_shared<const FolderEntries>(std::move(entries)), std::move(order));
}

// Adds the folder contents and the id and path helpers the tests share; a trailing slash in a name
// asks for a folder, shown without the slash.
struct CollectionCoordinatorTest : CollectionFixture {
    const QStringList files{QStringLiteral("alpha.txt"), QStringLiteral("beta.png"), QStringLiteral("Docs/"),
                            QStringLiteral("gamma.txt"), QStringLiteral("Émile.txt"), QStringLiteral("zeta.png")};

    // Searches only what the pane displays now, so a name hidden by a filter gives an empty id.
    // Take ids before filtering.
    QString idOf(const QString& name) const
    {
        for (const FileEntry& entry : pane()->displayedEntries())
            if (entry.name == name)
                return entry.id();
        return {};
    }
    // Changes a copy and hands it back whole, so the other fields keep their present values.
    // Successive calls therefore add up: a grouping set earlier stays until a later call resets
    // it.
    void setPreferences(const std::function<void(FolderViewPreferences&)>& change)
    {
        FolderViewPreferences preferences = pane()->preferences();
        change(preferences);
        pane()->setPreferences(preferences);
        settleView();
    }
    // Checks that positions and ids lead to each other: the id found at a section and index must
    // map back to that same position.
    void checkPaths() const
    {
        const auto& c = coordinator();
        int count = 0;
        for (int s = 0; s < int(c.sections.size()); ++s) {
            for (int i = 0; i < int(c.sections[size_t(s)].items.size()); ++i) {
                const FileEntry* entry = c.entry({s, i});
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(c.path(entry->id()), (IndexPath{s, i}));
                ++count;
            }
        }
        // The loop visits current items only and would miss ids left from an earlier listing.
        // Equal counts rule those out: six items must give six map entries, not seven.
        EXPECT_EQ(c.pathsByID().size(), count);
    }
};

TEST_F(CollectionCoordinatorTest, WhatReloadsTheView)
{
    open(files);
    int selected = 0;
    collection->setOnSelect([&](const std::optional<FileEntry>&) { ++selected; });
    settleView();
    const auto reloads = [&] { return coordinator().reloads; };

    quint64 before = reloads();
    pane()->setSelection({idOf(QStringLiteral("beta.png"))});
    settleView();
    EXPECT_EQ(reloads(), before) << "a selection change only";
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(view()->selection().contains(flatOf(QStringLiteral("beta.png"))));

    // The rows run in order and nothing is undone between them, so each starts from the state the
    // earlier ones left. From the mode row on, the folder is shown as a list.
    const struct {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"new listing", [&] {
             pane()->refresh();
             ASSERT_TRUE(waitFor([&] { return pane()->loadedLocation().has_value(); }));
         }},
        {"appearance", [&] { FolderAppearanceStore::shared().set(FolderAppearance(), QUrl::fromLocalFile(root + "/Docs")); }},
        {"mode", [&] { collection->setMode(BrowserViewMode::list); }},
        {"icon size", [&] { setPreferences([](auto& p) { p.iconSize = 96; }); }},
        {"icon size override", [&] { collection->setIconSizeOverride(150); }},
        {"grouping", [&] { setPreferences([](auto& p) { p.grouping = FileGrouping::kind; }); }},
    };
    for (const auto& row : rows) {
        before = reloads();
        row.change();
        settleView();
        EXPECT_GT(reloads(), before) << row.what;
        checkPaths();
    }
    // Icon size 96 and the override of 150 were both set after the list mode, yet the height is
    // 42: list rows do not follow the icon size.
    EXPECT_EQ(view()->collectionLayout().metrics().item.height(), 42) << "list rows";
}

// Grouping by kind is switched on first and never reset, so the single sections further down show
// that columns and override lists ignore it, not that it was off.
TEST_F(CollectionCoordinatorTest, ColumnsAndOverridesAreNeverGrouped)
{
    open(files);
    setPreferences([](auto& p) { p.grouping = FileGrouping::kind; });
    EXPECT_GT(coordinator().sections.size(), 1u);
    EXPECT_EQ(coordinator().sections.front().title, QStringLiteral("Folders"));
    checkPaths();
    collection->setMode(BrowserViewMode::columns);
    settleView();
    ASSERT_EQ(coordinator().sections.size(), 1u);
    EXPECT_TRUE(coordinator().sections[0].title.isEmpty());
    collection->setMode(std::nullopt);
    collection->setOverrideEntries(listOf({entryNamed("x.png"), entryNamed("Y", true)}));
    settleView();
    ASSERT_EQ(coordinator().sections.size(), 1u);
    EXPECT_EQ(coordinator().sections[0].items.size(), 2u);
}

// The ids a;b and c joined by semicolons read a;b;c, and so do a and b;c. A comparison of joined
// ids would take the second list for the first and keep the old paths.
TEST_F(CollectionCoordinatorTest, OverrideListsThatJoinAlikeStillReload)
{
    open(files);
    const auto entry = [](const QString& id) {
        return FileEntry(id, QUrl::fromLocalFile("/x/" + id), id, false, false, false, 0, std::nullopt, std::nullopt,
                         FileKind::other, FileAvailability::local, {}, true, false);
    };
    collection->setOverrideEntries(listOf({entry("a;b"), entry("c")}));
    settleView();
    const quint64 before = coordinator().reloads;
    collection->setOverrideEntries(listOf({entry("a"), entry("b;c")}));
    settleView();
    EXPECT_EQ(coordinator().reloads, before + 1);
    EXPECT_TRUE(coordinator().path(QStringLiteral("b;c")).has_value());
    EXPECT_FALSE(coordinator().path(QStringLiteral("a;b")).has_value());
    // The same list again: nothing to reload.
    collection->setOverrideEntries(listOf({entry("a"), entry("b;c")}));
    settleView();
    // The list is a new object each time, so the count can stay put only if contents are compared,
    // not pointers.
    EXPECT_EQ(coordinator().reloads, before + 1);
}

TEST_F(CollectionCoordinatorTest, EntryLookupsOutOfRangeGiveNothing)
{
    open({});
    // An empty folder still has one section, untitled and without header height, so section 0
    // exists while item 0 in it does not.
    ASSERT_EQ(coordinator().sections.size(), 1u);
    EXPECT_TRUE(coordinator().sections[0].title.isEmpty());
    EXPECT_EQ(view()->collectionLayout().headerRect(0).height(), 0);
    // In turn: an item in an empty section, a negative section, a negative index and a section
    // past the end. Each must give null, not index out of bounds.
    for (const IndexPath path : {IndexPath{0, 0}, IndexPath{-1, 0}, IndexPath{0, -1}, IndexPath{3, 0}})
        EXPECT_EQ(coordinator().entry(path), nullptr);
    FileCollectionItem item;
    coordinator().configureItem(item, {0, 5});
    EXPECT_FALSE(item.currentEntry.has_value());
}

TEST_F(CollectionCoordinatorTest, HiddenSelectedIdsAreIgnoredWithoutWriteBack)
{
    open(files);
    const QSet<QString> chosen{idOf(QStringLiteral("alpha.txt")), idOf(QStringLiteral("beta.png"))};
    pane()->setSelection(chosen);
    pane()->setKindFilter(FileKind::image);
    settleView();
    // Of the two selected files only beta.png passes the filter. The view shows that one while the
    // pane keeps both ids; showing less must not count as a selection change.
    EXPECT_EQ(view()->selection().count(), 1);
    EXPECT_EQ(pane()->selection(), chosen);
}

TEST_F(CollectionCoordinatorTest, ViewSelectionReachesThePaneInDisplayOrder)
{
    open(files);
    std::optional<FileEntry> told;
    collection->setOnSelect([&](const std::optional<FileEntry>& entry) { told = entry; });
    settleView();
    // Clicked in the order zeta, beta, so a selection reported in click order would fail below.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(QStringLiteral("zeta.png")));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(QStringLiteral("beta.png")));
    EXPECT_EQ(selectedNames(), (QStringList{"beta.png", "zeta.png"}));
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->name, QStringLiteral("beta.png"));
    // Shift extends from the anchor; empty space clears.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(QStringLiteral("gamma.txt")));
    // The range includes both ends: flat indices 2 and 4, say, give |4 - 2| + 1 = 3 items. The
    // absolute value leaves open which of the two comes first.
    EXPECT_EQ(selectedNames().size(), std::abs(flatOf("gamma.txt") - flatOf("beta.png")) + 1);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(590, 490));
    EXPECT_TRUE(pane()->selection().isEmpty());
    EXPECT_FALSE(told.has_value());
    EXPECT_EQ(app->activePane(), pane());
}

// However the view's selection is made and however the folder is shown, the pane holds the
// ids of the items the view shows selected; commands get those entries in display order, and
// the status count, the menus and the selection callback follow them.
TEST_F(CollectionCoordinatorTest, SelectionKeysGiveThePaneTheIdsOfWhatTheViewShowsSelected)
{
    // Two folders and 150 files make 152 items. Every third file from 000 on is a png, 50 in all,
    // and the padded numbers sort by name as they do by value.
    QStringList names{QStringLiteral("Docs/"), QStringLiteral("Music/")};
    for (int i = 0; i < 150; ++i)
        names << QStringLiteral("file-%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 3 == 0 ? "png" : "txt");
    open(names);
    std::optional<FileEntry> told;
    collection->setOnSelect([&](const std::optional<FileEntry>& entry) { told = entry; });
    settleView();

    // Works out the expected selection from the view alone, then compares the pane, the menu
    // facts, the command entries and the callback with it. Call it once the view has settled.
    const auto expectTheViewsIds = [&](const std::string& step, bool userMade = true) {
        // Names stand for ids in the messages: they are unique in one folder.
        QSet<QString> shownSelected;
        // The view knows flat indices, so each goes through the layout to a path and from there to
        // an entry. The entry is used unchecked: a selected index with nothing behind it would
        // crash here.
        view()->selection().forEach([&](int flat) {
            shownSelected.insert(coordinator().entry(view()->collectionLayout().pathOf(flat))->id());
        });
        QStringList expected; // in display order
        QSet<QString> expectedIDs;
        for (const FileEntry& entry : pane()->displayedEntries()) {
            if (shownSelected.contains(entry.id())) {
                expected << entry.name;
                expectedIDs.insert(entry.id());
            }
        }
        // Counted and handed over before anything asks for the ids themselves.
        EXPECT_EQ(pane()->displayedSelectedCount(), expected.size()) << step;
        EXPECT_EQ(TargetFacts::of(app.get()).hasSelection, !expected.empty()) << step;
        QStringList given;
        for (const FileEntry& entry : app->selectedEntries())
            given << entry.name;
        EXPECT_EQ(given.join(u' ').toStdString(), expected.join(u' ').toStdString()) << step;
        if (userMade) { // the callback hears of what the user does only
            // With nothing selected both sides are empty: told holds no entry, and value(0) of an
            // empty list gives an empty string.
            EXPECT_EQ((told ? told->name : QString()).toStdString(), expected.value(0).toStdString()) << step;
        }
        // Compared inside EXPECT_TRUE, so a failure reports the number of ids instead of listing
        // up to 152 of them.
        EXPECT_TRUE(pane()->selection() == expectedIDs) << step << ": " << pane()->selection().size() << " ids";
    };
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(view(), pressed, modifiers);
        settleView();
    };
    const auto selectAll = [&] {
        view()->selectAll();
        settleView();
    };
    const auto click = [&](const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, centreOf(name));
        settleView();
    };
    // Each row builds on the one before: by size turns the grouping off again, and images only
    // keeps the descending size order.
    const struct {
        const char* shown;
        std::function<void()> change;
    } shows[] = {
        {"by name", [] {}},
        {"grouped by kind", [&] { setPreferences([](auto& p) { p.grouping = FileGrouping::kind; }); }},
        {"by size, descending", [&] {
             setPreferences([](auto& p) {
                 p.grouping = FileGrouping::none;
                 p.sort = FileSort::size;
                 p.ascending = false;
             });
         }},
        {"images only", [&] {
             pane()->setKindFilter(FileKind::image);
             settleView();
         }},
    };
    for (const auto& show : shows) {
        // Ids the view does not show stay selected until the view's selection changes.
        pane()->setSelection({});
        show.change();
        view()->setFocus();
        const std::string at = std::string(" (") + show.shown + ")";
        selectAll();
        expectTheViewsIds("Ctrl+A" + at);
        EXPECT_EQ(view()->selection().count(), int(pane()->displayedEntries().size())) << at;
        key(Qt::Key_Home);
        expectTheViewsIds("Home" + at);
        key(Qt::Key_End, Qt::ShiftModifier);
        expectTheViewsIds("Shift+End" + at);
        // Builds the range backwards, with the last item as the anchor. Shift+Up is then pressed
        // with the moving end already at the first item, where nothing lies above.
        key(Qt::Key_End);
        key(Qt::Key_Home, Qt::ShiftModifier);
        expectTheViewsIds("Shift+Home" + at);
        key(Qt::Key_Up, Qt::ShiftModifier);
        expectTheViewsIds("Shift+Up" + at);
        selectAll();
        click(nameAt(5));
        expectTheViewsIds("a click after Ctrl+A" + at);
        EXPECT_EQ(view()->selection().count(), 1) << at;
        selectAll();
        click(nameAt(3), Qt::ControlModifier);
        expectTheViewsIds("Ctrl+click after Ctrl+A" + at);
        EXPECT_EQ(view()->selection().count(), int(pane()->displayedEntries().size()) - 1) << at;
    }

    // Everything selected, then the filter goes: the ids given stay selected, hidden ones
    // were never among them.
    selectAll();
    const QSet<QString> images = pane()->selection();
    pane()->setKindFilter(std::nullopt);
    settleView();
    EXPECT_EQ(pane()->selection(), images);
    EXPECT_EQ(pane()->displayedSelectedCount(), images.size());
    EXPECT_EQ(view()->selection().count(), images.size());

    // Everything selected, then the order changes: the same ids, shown selected in the new order.
    selectAll();
    setPreferences([](auto& p) {
        p.sort = FileSort::name;
        p.ascending = true;
    });
    EXPECT_EQ(pane()->selection().size(), names.size());
    EXPECT_EQ(view()->selection().count(), names.size());
    // Sorting is no user action, so told still holds the first entry of the old size order, which
    // need not be the first by name; false leaves the callback check out.
    expectTheViewsIds("Ctrl+A, then sorted by name", false);

    // A folder change leaves nothing selected, there and back.
    selectAll();
    pane()->navigate(QUrl::fromLocalFile(root + QStringLiteral("/Docs")), true);
    ASSERT_TRUE(waitFor([&] { return pane()->loadedLocation().has_value(); }));
    settleView();
    EXPECT_TRUE(pane()->selection().isEmpty());
    EXPECT_EQ(pane()->displayedSelectedCount(), 0);
    pane()->back();
    ASSERT_TRUE(waitFor([&] { return pane()->loadedLocation().has_value(); }));
    settleView();
    EXPECT_TRUE(pane()->selection().isEmpty());
    EXPECT_EQ(view()->selection().count(), 0);
    selectAll();
    expectTheViewsIds("Ctrl+A after coming back");
}

TEST_F(CollectionCoordinatorTest, TypeAheadMatchesFoldedNamesInFlatOrder)
{
    open({QStringLiteral("Report.txt"), QStringLiteral("RÉSUMÉ.txt"), QStringLiteral("Rex.txt"),
          QStringLiteral("zed.txt")});
    // Report.txt is old and Rex.txt new: by date, Rex.txt shows in an earlier section.
    setModified(root + QStringLiteral("/Report.txt"), 1'000'000'000);
    // Rex.txt and zed.txt keep the time of their creation, which puts them under Today. The
    // refresh is needed for the pane to see the changed times.
    setModified(root + QStringLiteral("/RÉSUMÉ.txt"), 1'000'000'000);
    pane()->refresh();
    ASSERT_TRUE(waitFor([&] { return pane()->loadedLocation().has_value(); }));
    setPreferences([](auto& p) { p.grouping = FileGrouping::date; });
    ASSERT_EQ(coordinator().sections.front().title, QStringLiteral("Today"));
    EXPECT_EQ(NativeFileCollection::Coordinator::folded(QStringLiteral("RÉSUMÉ")), QStringLiteral("resume"));
    // Clears the selection first, so that what is returned comes from this prefix alone; a prefix
    // without a match gives an empty list.
    const auto typed = [&](const QString& prefix) {
        pane()->setSelection({});
        settleView();
        coordinator().typeAhead(prefix);
        return selectedNames();
    };
    EXPECT_EQ(typed(QStringLiteral("rep")), QStringList{"Report.txt"});
    // Report.txt, RÉSUMÉ.txt and Rex.txt all match, and Rex.txt is shown further up, so a search
    // section by section would have chosen it.
    EXPECT_EQ(typed(QStringLiteral("re")), QStringList{"Report.txt"}) << "first in the flat order, in a later section";
    EXPECT_EQ(typed(QStringLiteral("rés")), QStringList{"RÉSUMÉ.txt"});
    EXPECT_EQ(typed(QStringLiteral("RESU")), QStringList{"RÉSUMÉ.txt"});
    EXPECT_EQ(typed(QStringLiteral("REX")), QStringList{"Rex.txt"});
    EXPECT_EQ(typed(QStringLiteral("q")), QStringList{});
    EXPECT_EQ(typed(QStringLiteral("ZE")), QStringList{"zed.txt"});
}

TEST_F(CollectionCoordinatorTest, CommandsGoToTheHandlerOrTheWindowModel)
{
    open(files);
    std::vector<FileCommand::Kind> handled;
    collection->setOnCommand([&](const FileCommand& command) { handled.push_back(command.kind); });
    settleView();
    coordinator().command(FileCommand::make(FileCommand::Kind::preview));
    EXPECT_EQ(handled, std::vector<FileCommand::Kind>{FileCommand::Kind::preview});
    collection->setOnCommand(nullptr);
    settleView();
    // Without one, the window model opens the selected folder.
    coordinator().pressItem(*coordinator().path(idOf(QStringLiteral("Docs"))));
    ASSERT_TRUE(waitFor([&] { return pane()->location() == QUrl::fromLocalFile(root + "/Docs"); }));
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(CollectionCoordinatorTest, AnnouncementsForTheOtherPaneStartNothing)
{
    open(files);
    const QString alpha = idOf(QStringLiteral("alpha.txt"));
    app->toggleSplit();
    ASSERT_TRUE(waitFor([&] { return app->tabs()[size_t(app->tabIndex())].second != nullptr; }));
    PaneModel* other = app->tabs()[size_t(app->tabIndex())].second;
    // The signals below mean something only if they come from the pane this collection does not
    // show.
    ASSERT_NE(other, collection->value().pane.data());
    PaneModel* mine = collection->value().pane;
    mine->setSelection({alpha});
    field->setFocus();
    settleView();
    Q_EMIT other->renameRequested();
    Q_EMIT other->focusRequested();
    settleView();
    EXPECT_EQ(view()->renamingItem(), nullptr);
    EXPECT_EQ(window->focusWidget(), field);
    // The same signal from the collection's own pane does move the focus, which shows that the
    // silence above came from the sender and not from a missing connection.
    Q_EMIT mine->focusRequested();
    settleView();
    EXPECT_EQ(window->focusWidget(), view());
}

} // namespace
} // namespace dozi::test
