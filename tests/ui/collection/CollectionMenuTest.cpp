/*
 * Builds the collection's context menu for different selections, compares it as text with the
 * expected rows, and triggers its items. A test opens a folder, sets the selection through the
 * pane, lets the view settle and then asks the coordinator for a new menu, because a menu
 * describes the selection at the time it is built. Commands sent from the menu end in a recording
 * router, while Open With starts a small shell script that writes down its arguments. The tests
 * therefore see which command or path came out, and for which pane.
 */
#include "CollectionFixture.h"

#include "platform/MimeAppsIndex.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CommandBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dozi::test {
namespace {

using Kind = FileCommand::Kind;

// A menu as text: titles, "-" for separators, "Title >" for submenus.
QStringList describe(const QMenu& menu)
{
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            rows << QStringLiteral("-");
        else if (action->menu())
            rows << action->text() + QStringLiteral(" >");
        else
            rows << action->text();
    }
    return rows;
}

// The context menu on a real window model; Open With reads an XDG tree of the test's own
// where "Recorder" opens text and records its arguments.
struct CollectionMenuTest : CollectionFixture {
    // Commands in the order they were sent, each with the pane that was active at that moment, so
    // a test can tell whether a pane was activated before or after its command.
    std::vector<std::pair<Kind, PaneModel*>> performed;
    QString applications;
    QString recorded;

    void openMenuFixture(const QStringList& names)
    {
        open(names);
        applications = temp.file(QStringLiteral("xdg/applications"));
        recorded = temp.file(QStringLiteral("recorded"));
        makeDir(applications);
        const QString recorder = temp.file(QStringLiteral("recorder.sh"));
        // Each argument is written with a NUL after it, so a space inside a path cannot pass for a
        // break between two arguments. The script fills a .part file and then renames it: once the
        // record exists it is complete, and a test may simply wait for the file to appear.
        writeFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + QFile::encodeName(recorded)
                                + ".part\"\nmv \"" + QFile::encodeName(recorded) + ".part\" \"" + QFile::encodeName(recorded) + "\"\n");
        // The desktop entry runs the script directly, so it needs the execute permission.
        chmod(QFile::encodeName(recorder).constData(), 0755);
        writeFile(applications + QStringLiteral("/recorder.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(recorder)
                      + " %F\nMimeType=text/plain;\n");
        // Names a command that does not exist, which gives the tests a launch that fails for
        // image/png.
        writeFile(applications + QStringLiteral("/broken.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Broken\nExec=nowhere-to-be-found-dozi %f\nMimeType=image/png;\n");
        MimeAppsIndex::Paths paths;
        paths.configHome = temp.file(QStringLiteral("xdg-config"));
        // The folder above applications, because XDG places desktop files in the applications
        // folder of the data home.
        paths.dataHome = temp.file(QStringLiteral("xdg"));
        coordinator().applications = std::make_shared<MimeAppsIndex>(paths);
        // The router only records and carries nothing out, so a test can trigger Move to Trash
        // from the menu and the file stays. It must read the active pane here, at the time of the
        // call, not later.
        app->commandRouter = [this](const FileCommand& command) { performed.emplace_back(command.kind, app->activePane()); };
    }
    void select(const QStringList& names)
    {
        // Names are looked up among the entries on display. A name that is not shown is dropped
        // without a word, and an empty list clears the selection, which is how the menu of the
        // folder itself is reached.
        QSet<QString> ids;
        for (const FileEntry& entry : pane()->displayedEntries())
            if (names.contains(entry.name))
                ids.insert(entry.id());
        pane()->setSelection(ids);
        settleView();
    }
    QAction* item(QMenu& menu, const QString& title)
    {
        // Compares the whole title and gives the first match or null. The " >" behind a submenu is
        // added by describe and is not part of the title, so a submenu is looked up as "Open
        // With".
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
};

// Leaves out Open With, which the tests insert at index 1, straight after Open.
const QStringList folderCommands{"Open", "Preview", "Get Info", "Open in Terminal", "Open in Editor", "-",
                                  "Rename…", "Copy", "Cut", "Duplicate", "Make Link", "Compress to ZIP", "Tags…",
                                  "Share…", "Folder Appearance…", "Add to Favourites", "-", "Move to Trash"};

TEST_F(CollectionMenuTest, TitlesOrderAndSeparatorsFollowTheSelection)
{
    openMenuFixture({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("Archive.ZIP"),
                     QStringLiteral("notes.zip.txt"), QStringLiteral("Folder/")});
    // Neighbouring rows differ by one rule. Two files lose Open With and get the count in the
    // rename title; Archive.ZIP gains Extract ZIP although its suffix is in capitals;
    // notes.zip.txt does not, since only the last suffix counts. With nothing selected, just the
    // two folder items remain.
    const struct {
        QStringList selected;
        QStringList rows;
    } table[] = {
        {{}, {"New Folder…", "Paste"}},
        {{"a.txt"},
         {"Open", "Open With >", "Preview", "Get Info", "Open in Terminal", "Open in Editor", "-", "Rename…", "Copy",
          "Cut", "Duplicate", "Make Link", "Compress to ZIP", "Tags…", "Share…", "-", "Move to Trash"}},
        {{"a.txt", "b.txt"},
         {"Open", "Preview", "Get Info", "Open in Terminal", "Open in Editor", "-", "Rename 2 Items…", "Copy", "Cut",
          "Duplicate", "Make Link", "Compress to ZIP", "Tags…", "Share…", "-", "Move to Trash"}},
        {{"Archive.ZIP"},
         {"Open", "Open With >", "Preview", "Get Info", "Open in Terminal", "Open in Editor", "-", "Rename…", "Copy",
          "Cut", "Duplicate", "Make Link", "Compress to ZIP", "Extract ZIP", "Tags…", "Share…", "-", "Move to Trash"}},
        {{"notes.zip.txt"},
         {"Open", "Open With >", "Preview", "Get Info", "Open in Terminal", "Open in Editor", "-", "Rename…", "Copy",
          "Cut", "Duplicate", "Make Link", "Compress to ZIP", "Tags…", "Share…", "-", "Move to Trash"}},
    };
    for (const auto& row : table) {
        select(row.selected);
        const std::unique_ptr<QMenu> menu = coordinator().menu();
        EXPECT_EQ(describe(*menu), row.rows) << qPrintable(row.selected.join(','));
        for (QAction* action : menu->actions())
            EXPECT_TRUE(action->isEnabled()) << qPrintable(action->text());
    }
    select({QStringLiteral("Folder")});
    QStringList withOpenWith = folderCommands;
    withOpenWith.insert(1, QStringLiteral("Open With >"));
    EXPECT_EQ(describe(*coordinator().menu()), withOpenWith);

    // Every command item carries its command and sends it through the coordinator.
    select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    // The menu must outlive the loop, since it holds the actions that are triggered there.
    const std::unique_ptr<QMenu> menu = coordinator().menu();
    const std::vector<std::pair<QString, Kind>> sent{{"Open", Kind::open},         {"Preview", Kind::preview},
                                                     {"Get Info", Kind::info},     {"Open in Terminal", Kind::terminal},
                                                     {"Open in Editor", Kind::editor}, {"Rename 2 Items…", Kind::rename},
                                                     {"Copy", Kind::copy},         {"Cut", Kind::cut},
                                                     {"Duplicate", Kind::duplicate}, {"Make Link", Kind::alias},
                                                     {"Compress to ZIP", Kind::compress}, {"Tags…", Kind::tags},
                                                     {"Share…", Kind::share},      {"Move to Trash", Kind::trash}};
    for (const auto& [title, kind] : sent) {
        QAction* action = item(*menu, title);
        ASSERT_NE(action, nullptr) << qPrintable(title);
        // Checked before the next line reads through the pointer; an action without a command box
        // would give null.
        ASSERT_NE(CommandBox::of(action), nullptr);
        EXPECT_EQ(CommandBox::of(action)->command.kind, kind);
        action->trigger();
        // The router has run by the time trigger returns, so the last record belongs to this
        // action.
        EXPECT_EQ(performed.back().first, kind) << qPrintable(title);
    }
    // An item without a box does nothing.
    QAction stray(QStringLiteral("Stray"));
    const size_t before = performed.size();
    coordinator().menuAction(&stray);
    EXPECT_EQ(performed.size(), before);
}

TEST_F(CollectionMenuTest, PackagesGetNoFolderItems)
{
    openMenuFixture({QStringLiteral("a.txt")});
    // Packages do not exist on this system: the rule is checked on an entry made in memory.
    const std::unique_ptr<QMenu> menu =
        coordinator().menu({entryNamed(QStringLiteral("Tool.app"), false, std::nullopt, std::nullopt, 0,
                                       FileAvailability::local, true)});
    // A package gets the folder menu without its two folder-only items. The entry goes straight to
    // the menu call, so it needs neither a file on disk nor a selection.
    QStringList expected = folderCommands;
    expected.insert(1, QStringLiteral("Open With >"));
    expected.removeAll(QStringLiteral("Folder Appearance…"));
    expected.removeAll(QStringLiteral("Add to Favourites"));
    EXPECT_EQ(describe(*menu), expected);
}

TEST_F(CollectionMenuTest, ItemsInTheTrashAreNotOfferedToIt)
{
    // The home trash's items folder ($XDG_DATA_HOME/Trash/files).
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Has to be set before the folder is opened, so that the opened folder lies in the home trash.
    // The guard puts the old value back even when an assertion leaves the test early.
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.file(QStringLiteral("data"))));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    // The plain open is used here, not openMenuFixture, so the recording router is not installed
    // and the command below meets the window model itself.
    open({QStringLiteral("old.txt")}, QStringLiteral("data/Trash/files"));
    select({QStringLiteral("old.txt")});
    const QStringList rows = describe(*coordinator().menu());
    EXPECT_FALSE(rows.contains(QStringLiteral("Move to Trash"))) << qPrintable(rows.join(','));
    // When the last item goes, the separator above it must go too.
    EXPECT_NE(rows.last(), QStringLiteral("-"));
    // The command from a key or the menu bar is disabled here, as Edit shows it: it does nothing.
    app->perform(FileCommand::make(Kind::trash));
    // Neither a status nor a plan to review may appear, and the file must still be there: together
    // they show that the command was dropped and not merely delayed by a question.
    EXPECT_FALSE(app->status().has_value());
    EXPECT_FALSE(app->reviewPlan().has_value());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/old.txt")));
}

TEST_F(CollectionMenuTest, MoveToTrashFromAnInactivePaneActivatesItFirst)
{
    openMenuFixture({QStringLiteral("a.txt")});
    app->toggleSplit();
    PaneModel* second = app->tabs()[size_t(app->tabIndex())].second;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(app->activePane(), second);
    // The new pane has to show its one file before that file's id can be selected.
    ASSERT_TRUE(waitFor([&] { return second->displayedEntries().size() == 1; }));
    auto* other = new NativeFileCollection(second, app.get(), window.get());
    other->updateNow();
    second->setSelection({second->displayedEntries().front().id()});
    // Brings this second collection up to date with the selection just made, before its menu is
    // built from it.
    other->updateNow();
    const std::unique_ptr<QMenu> menu = other->coordinator().menu();
    item(*menu, QStringLiteral("Move to Trash"))->trigger();
    ASSERT_FALSE(performed.empty());
    EXPECT_EQ(performed.back().first, Kind::trash);
    // The router noted the active pane when the command arrived. Had the activation come after the
    // command, this would be the first pane.
    EXPECT_EQ(performed.back().second, second);
}

TEST_F(CollectionMenuTest, OpenWithListsTheApplicationsAndStartsTheChosenOne)
{
    // Three cases in one folder: a path with a space for the launch that works, a type whose only
    // application is broken, and a type that no desktop entry claims.
    openMenuFixture({QStringLiteral("with space.txt"), QStringLiteral("picture.png"), QStringLiteral("data.qqqunknown")});
    select({QStringLiteral("with space.txt")});
    PaneModel* active = app->activePane();
    std::unique_ptr<QMenu> menu = coordinator().menu();
    QMenu* openWith = item(*menu, QStringLiteral("Open With"))->menu();
    ASSERT_NE(openWith, nullptr);
    EXPECT_EQ(describe(*openWith), QStringList{"Recorder"});
    openWith->actions().front()->trigger();
    // The script runs in a process of its own, so its record appears some time after the trigger.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(recorded); }));
    // One path and one NUL. Had the path been split at its space, there would be a NUL after
    // "with" and another after "space.txt".
    EXPECT_EQ(readFile(recorded), QFile::encodeName(root + QStringLiteral("/with space.txt")) + '\0');
    EXPECT_FALSE(app->errorMessage().has_value());
    EXPECT_EQ(app->activePane(), active);
    EXPECT_TRUE(performed.empty()) << "Open With sends no command";

    // A launch that fails: the window's error, nothing else.
    select({QStringLiteral("picture.png")});
    menu = coordinator().menu();
    openWith = item(*menu, QStringLiteral("Open With"))->menu();
    ASSERT_EQ(describe(*openWith), QStringList{"Broken"});
    openWith->actions().front()->trigger();
    // Read without waiting: a program that cannot be started must be reported by the time trigger
    // returns.
    ASSERT_TRUE(app->errorMessage().has_value());
    EXPECT_EQ(*app->errorMessage(),
              QStringLiteral("The application “Broken” couldn’t be opened: No such file or directory"));

    // A type nothing claims: the submenu is there, empty.
    select({QStringLiteral("data.qqqunknown")});
    menu = coordinator().menu();
    ASSERT_NE(item(*menu, QStringLiteral("Open With")), nullptr);
    EXPECT_TRUE(item(*menu, QStringLiteral("Open With"))->menu()->actions().isEmpty());
    // Not a menu item of Open With: nothing happens.
    QAction stray(QStringLiteral("Stray"));
    // There is nothing to compare afterwards; the test passes if the call copes with an action
    // that carries no application.
    coordinator().openWith(&stray);
}

TEST_F(CollectionMenuTest, ARightClickShowsTheMenuForWhatItHit)
{
    openMenuFixture({QStringLiteral("a.txt")});
    QWidget* port = view()->viewport();
    // The event is delivered directly, so the handler has finished when sendEvent returns and the
    // menu must be open without blocking. The rows are copied before the menu is closed.
    const auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
        QCoreApplication::sendEvent(port, &event);
        QMenu* shown = view()->shownContextMenu();
        const QStringList rows = shown ? describe(*shown) : QStringList();
        if (shown)
            shown->close();
        return rows;
    };
    // A point away from the only file, so the menu is the folder's own.
    EXPECT_EQ(rightClick(QPoint(590, 480)), (QStringList{"New Folder…", "Paste"}));
    EXPECT_EQ(rightClick(centreOf(QStringLiteral("a.txt"))).first(), QStringLiteral("Open"));
    // Nothing was selected before, so the right click itself must have selected the file under it.
    EXPECT_EQ(selectedNames(), QStringList{"a.txt"});
}

} // namespace
} // namespace dozi::test
