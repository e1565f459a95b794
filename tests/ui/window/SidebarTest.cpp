#include "WindowFixture.h"

#include "common/FileUrl.h"
#include "state/folders/VolumeSource.h"
#include "state/services/MainThread.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/presentation/ResourceBundle.h"
#include "ui/kit/SymbolImages.h"
#include "ui/window/CompactSidebarView.h"
#include "ui/window/DoziSidebar.h"
#include "ui/window/SidebarPlaces.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// Stands in for the mount table, which cannot be changed here.
struct FixedVolumes : VolumeSource {
    std::vector<QUrl> mountedVolumes() override { return volumes; }
    std::vector<QUrl> volumes;
};

QStringList names(const QList<QWidget*>& rows)
{
    QStringList found;
    for (QWidget* row : rows) {
        auto* location = qobject_cast<SidebarRow*>(row);
        if (!location)
            location = row->findChild<SidebarRow*>();
        found.append(location ? location->title() : row->accessibleName());
    }
    return found;
}

// A menu as text: separators as "—", submenus as "title ▸".
QStringList entries(QMenu* menu)
{
    QStringList found;
    for (QAction* action : menu->actions())
        found.append(action->isSeparator() ? QStringLiteral("—")
                     : action->menu()      ? action->text() + QStringLiteral(" ▸")
                                           : action->text());
    return found;
}

QMenu* opened(QToolButton* button)
{
    Q_EMIT button->menu()->aboutToShow();
    return button->menu();
}

QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no entry " << text.toStdString() << " in " << entries(menu).join(QLatin1Char('|')).toStdString();
    return nullptr;
}

struct SidebarTest : WindowFixture {
    SidebarTest() : savedHome(qgetenv("HOME"))
    {
        // The desktop folder comes from the desktop's user folders, under HOME.
        qputenv("HOME", temp.file(QStringLiteral("home")).toLocal8Bit());
        volumes = std::make_shared<FixedVolumes>();
        context->volumes = volumes;
    }
    ~SidebarTest() override { qputenv("HOME", savedHome); }

    QUrl home() const { return temp.url(QStringLiteral("home")); }
    DoziSidebar* sidebar() const { return window->sidebar(); }
    CompactSidebarView* rail() const { return window->rail(); }
    void open() { openWindow(home()); }
    void refresh()
    {
        settleViews();
        sidebar()->refresh();
        rail()->refresh();
    }
    void reload()
    {
        QFuture<void> loaded = app->loadLibrary();
        ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
        refresh();
    }
    Workspace addWorkspace(const QString& name, std::vector<QUrl> references = {})
    {
        Workspace workspace(QUuid::createUuid(), name, std::move(references), QStringLiteral("plum"), Date::now());
        EXPECT_TRUE(app->workspaces().save(workspace).ok());
        reload();
        return workspace;
    }
    std::optional<Workspace> stored(const QUuid& id)
    {
        Result<std::vector<Workspace>> listed = app->workspaces().list();
        EXPECT_TRUE(listed.ok());
        if (!listed.ok())
            return std::nullopt;
        const std::vector<Workspace> all = std::move(listed).value();
        for (const Workspace& workspace : all)
            if (workspace.id() == id)
                return workspace;
        return std::nullopt;
    }
    // Runs a sidebar action whose store call runs on a worker, then its reload.
    void run(QAction* action)
    {
        ASSERT_NE(action, nullptr);
        action->trigger();
        // The store call, then the library's reload, each on the pool.
        for (int i = 0; i < 3; ++i) {
            waitForPools(20000);
            settleViews();
            settleViews();
        }
        refresh();
    }
    SidebarRow* favouriteRow(const QString& title) const
    {
        for (QWidget* row : sidebar()->rows(QStringLiteral("Favourites")))
            if (static_cast<SidebarRow*>(row)->title() == title)
                return static_cast<SidebarRow*>(row);
        return nullptr;
    }

    const QByteArray savedHome;
    std::shared_ptr<FixedVolumes> volumes;
};

TEST_F(SidebarTest, SectionsFavouritesAndTheirSymbols)
{
    open();
    refresh();
    // The mascot ships among the application's pictures.
    EXPECT_TRUE(sidebar()->hasMascot());
    EXPECT_EQ(sidebar()->sectionTitles(), (QStringList{"Favourites", "Locations", "Tags", "Workspaces", "Tools"}));
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Favourites"))),
              (QStringList{"Home", "Desktop", "Documents", "Downloads"}));
    // Home and Desktop hand their symbols to the artwork as defaults; the others draw their
    // appearance alone.
    const QStringList symbols{"house", "desktopcomputer", "", ""};
    const QList<QWidget*> rows = sidebar()->rows(QStringLiteral("Favourites"));
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->findChild<FolderReferenceArtwork*>()->defaultSymbol().value_or(QString()), symbols[i]) << i;
    EXPECT_EQ(rows[0]->toolTip(), temp.file(QStringLiteral("home")));
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Tags"))),
              (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple"}));
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Tools"))),
              (QStringList{"Activity & Recovery", "Smart Clean", "Space Review", "Creative Tools"}));
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Workspaces"))), (QStringList{"New Workspace…"}));

    // The first saved search brings its section, between Workspaces and Tools.
    app->activePane()->setQuery(QStringLiteral("report"));
    app->saveSearch();
    refresh();
    EXPECT_EQ(sidebar()->sectionTitles(),
              (QStringList{"Favourites", "Locations", "Tags", "Workspaces", "Saved Searches", "Tools"}));
    const QList<QWidget*> searches = sidebar()->rows(QStringLiteral("Saved Searches"));
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(names(searches), QStringList{"report"});
    EXPECT_EQ(searches[0]->toolTip(), QStringLiteral("Search in ") + temp.file(QStringLiteral("home")));
    EXPECT_FALSE(rail()->savedSearchesMenu()->isHidden());
    QMenu* searchMenu = opened(rail()->savedSearchesMenu());
    EXPECT_EQ(entries(searchMenu), QStringList{"report ▸"});
    EXPECT_EQ(entries(searchMenu->actions().front()->menu()), (QStringList{"Open Search", "Remove Saved Search"}));

    // Clicks reach the model; an unset callback does nothing.
    QTest::mouseClick(favouriteRow(QStringLiteral("Documents")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return app->activePane()->location() == temp.url(QStringLiteral("home/Documents")); }));
    waitListed(app->activePane());
    QTest::mouseClick(sidebar()->rows(QStringLiteral("Tools"))[1], Qt::LeftButton);
    EXPECT_EQ(app->sheet(), AppSheet::smartClean);
    app->setSheet(std::nullopt);
    int toggles = 0;
    sidebar()->desktopButton()->click();
    app->onToggleDesktop = [&] { ++toggles; };
    sidebar()->desktopButton()->click();
    rail()->desktopButton()->click();
    EXPECT_EQ(toggles, 2);
}

// A favourite whose folder is not there keeps its row, dimmed, and its menu; once the folder
// is there, opening it lists it and the row is no longer dimmed.
TEST_F(SidebarTest, AFavouriteNotThereKeepsItsRowDimmed)
{
    open();
    refresh();
    const QUrl gone = temp.url(QStringLiteral("home/Gone"));
    app->addFavourite(gone);
    ASSERT_TRUE(waitFor([&] {
        refresh();
        SidebarRow* row = favouriteRow(QStringLiteral("Gone"));
        return row && row->dimmed();
    }));
    EXPECT_EQ(favouriteRow(QStringLiteral("Gone"))->accessibleDescription(), SidebarRow::dimmedDescription());
    EXPECT_FALSE(favouriteRow(QStringLiteral("Documents"))->dimmed());
    QMenu* menu = sidebar()->favouriteMenu(gone);
    EXPECT_EQ(entries(menu), (QStringList{"Move Up", "Move Down", "—", "Remove from Favourites"}));
    delete menu;

    makeDir(temp.file(QStringLiteral("home/Gone")));
    QTest::mouseClick(favouriteRow(QStringLiteral("Gone")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        refresh();
        return !favouriteRow(QStringLiteral("Gone"))->dimmed();
    }));
    EXPECT_EQ(app->activePane()->location(), gone);
    waitListed(app->activePane());
}

TEST_F(SidebarTest, MoveUpAndDownFollowThePlaceInTheList)
{
    open();
    app->removeFavourite(temp.url(QStringLiteral("home/Downloads")));
    refresh();
    const std::vector<QUrl> three = app->favourites();
    ASSERT_EQ(three.size(), 3u);
    const struct {
        size_t count;
        size_t index;
        bool up;
        bool down;
    } cases[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {1, 0, false, false}};
    for (const auto& c : cases) {
        if (c.count == 1) {
            app->removeFavourite(three[1]);
            app->removeFavourite(three[2]);
            refresh();
        }
        const QUrl favourite = app->favourites()[c.index];
        QMenu* full = sidebar()->favouriteMenu(favourite);
        EXPECT_EQ(entries(full), (QStringList{"Move Up", "Move Down", "—", "Remove from Favourites"}));
        EXPECT_EQ(entry(full, QStringLiteral("Move Up"))->isEnabled(), c.up) << c.count << c.index;
        EXPECT_EQ(entry(full, QStringLiteral("Move Down"))->isEnabled(), c.down) << c.count << c.index;
        QMenu* compact = rail()->favouriteMenu(favourite);
        EXPECT_EQ(entries(compact),
                  (QStringList{"Open in New Tab", "—", "Move Up", "Move Down", "Remove from Favourites"}));
        EXPECT_EQ(entry(compact, QStringLiteral("Move Up"))->isEnabled(), c.up) << c.count << c.index;
        EXPECT_EQ(entry(compact, QStringLiteral("Move Down"))->isEnabled(), c.down) << c.count << c.index;
        delete full;
        delete compact;
    }
    // A move from the menu reorders the rows.
    app->addFavourite(temp.url(QStringLiteral("home/Projects")));
    refresh();
    entry(sidebar()->favouriteMenu(app->favourites()[0]), QStringLiteral("Move Down"))->trigger();
    refresh();
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Favourites"))), (QStringList{"Projects", "Home"}));
    ASSERT_EQ(rail()->favouriteIcons().size(), 2);
    EXPECT_EQ(rail()->favouriteIcons()[0]->accessibleName(), QStringLiteral("Projects"));
}

TEST_F(SidebarTest, HighlightFollowsTheActiveFolderAndTheWorkspacePage)
{
    const QString base = temp.file(QStringLiteral("home"));
    const std::optional<QUuid> none;
    const std::optional<QUuid> page = QUuid::createUuid();
    const struct {
        QString location;
        QString entry;
        std::optional<QUuid> workspace;
        bool shown;
    } cases[] = {
        {base + "/Documents", base + "/Documents", none, true},
        {base + "/Projects/../Documents", base + "/Documents", none, true},
        {base + "/./Documents", base + "/Projects/./../Documents", none, true},
        {base + "/Documents", base + "/Downloads", none, false},
        {base + "/Documents", base + "/Documents", page, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isShownFolder(QUrl::fromLocalFile(c.location), QUrl::fromLocalFile(c.entry), c.workspace), c.shown)
            << c.location.toStdString() << " " << c.entry.toStdString();

    // The same folder as a favourite and as a volume: both rows are highlighted.
    volumes->volumes = {temp.url(QStringLiteral("home/Documents"))};
    open();
    ASSERT_TRUE(waitFor([&] { return app->mountedVolumes().size() == 1; }));
    app->open(temp.url(QStringLiteral("home/Documents")));
    ASSERT_TRUE(waitFor([&] { return app->activePane()->location() == temp.url(QStringLiteral("home/Documents")); }));
    waitListed(app->activePane());
    refresh();
    QStringList highlighted;
    for (const QString& section : {QStringLiteral("Favourites"), QStringLiteral("Locations")})
        for (SidebarRow* row : sidebar()->section(section)->findChildren<SidebarRow*>())
            if (row->highlighted())
                highlighted.append(section + QLatin1Char('/') + row->title());
    highlighted.sort();
    EXPECT_EQ(highlighted, (QStringList{"Favourites/Documents", "Locations/Documents"}));

    // A workspace page: no location row, only that workspace's row.
    const Workspace workspace = addWorkspace(QStringLiteral("Launch"));
    addWorkspace(QStringLiteral("Other"));
    app->setSelectedWorkspaceID(workspace.id());
    refresh();
    EXPECT_FALSE(favouriteRow(QStringLiteral("Documents"))->highlighted());
    const QList<QWidget*> rows = sidebar()->rows(QStringLiteral("Workspaces"));
    ASSERT_EQ(rows.size(), 3);
    // Selection shows as the row's fill: grab the row and look at its corner.
    EXPECT_NE(rows[0]->grab().toImage().pixelColor(4, 16).rgb(), rows[1]->grab().toImage().pixelColor(4, 16).rgb());
}

TEST_F(SidebarTest, VolumesAndCloudFolders)
{
    makeDir(temp.file(QStringLiteral("home/Library/Mobile Documents/com~apple~CloudDocs")));
    makeDir(temp.file(QStringLiteral("home/Library/CloudStorage/Dropbox")));
    volumes->volumes = {QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(QStringLiteral("/media/u/USB"))};
    open();
    ASSERT_TRUE(waitFor([&] { return app->mountedVolumes().size() == 2 && app->cloudLocations().size() == 2; }));
    refresh();
    const QList<QWidget*> rows = sidebar()->rows(QStringLiteral("Locations"));
    EXPECT_EQ(names(rows), (QStringList{"Applications", "Dropbox", "iCloud Drive", "Computer", "USB", "Connect to Server"}));
    // Cloud and volume rows show their plain symbol, not artwork.
    EXPECT_EQ(rows[2]->findChild<FolderReferenceArtwork*>(), nullptr);
    EXPECT_NE(rows[2]->findChild<QLabel*>(), nullptr);
    EXPECT_NE(rows[0]->findChild<FolderReferenceArtwork*>(), nullptr);
    EXPECT_EQ(static_cast<SidebarRow*>(rows[0])->url, applicationsFolder());
    EXPECT_EQ(rows[3]->findChildren<QToolButton*>().size(), 0);
    const QList<QToolButton*> eject = rows[4]->findChildren<QToolButton*>();
    ASSERT_EQ(eject.size(), 1);
    EXPECT_EQ(eject[0]->toolTip(), QStringLiteral("Eject USB"));

    QMenu* locations = opened(rail()->locationsMenu());
    EXPECT_EQ(entries(locations), (QStringList{"Applications", "Dropbox", "iCloud Drive", "—", "Computer ▸", "USB ▸", "—",
                                               "Connect to Server…", "Open Folder…"}));
    EXPECT_EQ(entries(locations->actions()[4]->menu()), QStringList{"Open"});
    EXPECT_EQ(entries(locations->actions()[5]->menu()), (QStringList{"Open", "Eject"}));

    // With neither cloud folders nor volumes.
    removeTree(temp.file(QStringLiteral("home/Library")));
    volumes->volumes.clear();
    app->refreshVolumes();
    ASSERT_TRUE(waitFor([&] { return app->mountedVolumes().empty() && app->cloudLocations().empty(); }));
    refresh();
    EXPECT_EQ(entries(opened(rail()->locationsMenu())),
              (QStringList{"Applications", "—", "—", "Connect to Server…", "Open Folder…"}));
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Locations"))), (QStringList{"Applications", "Connect to Server"}));
}

// What a menu item or a button shows for its text, and whether it carries a mnemonic.
QString shownText(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}

TEST_F(SidebarTest, AmpersandsInNamesAreShownNotTakenAsMnemonics)
{
    makeDir(temp.file(QStringLiteral("home/Library/CloudStorage/A&B")));
    makeDir(temp.file(QStringLiteral("home/R&D Files")));
    volumes->volumes = {QUrl::fromLocalFile(QStringLiteral("/media/u/Tom & Jerry"))};
    open();
    ASSERT_TRUE(waitFor([&] { return app->mountedVolumes().size() == 1 && app->cloudLocations().size() == 1; }));
    const Workspace workspace = addWorkspace(QStringLiteral("R&D"), {temp.url(QStringLiteral("home/R&D Files"))});

    QStringList texts;
    for (QPushButton* button : sidebar()->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("R&D"))
            texts << button->text();
    ASSERT_EQ(texts.size(), 1);
    texts << sidebar()->workspaceMenu(workspace.id())->actions().first()->text();
    texts << opened(rail()->workspacesMenu())->actions().first()->text();
    QMenu* locations = opened(rail()->locationsMenu());
    texts << locations->actions()[1]->text() << locations->actions()[3]->text();
    EXPECT_EQ(QStringList({shownText(texts[0]), shownText(texts[1]), shownText(texts[2]), shownText(texts[3]),
                           shownText(texts[4])}),
              (QStringList{"R&D", "R&D Files", "R&D", "A&B", "Tom & Jerry"}));
    for (const QString& text : texts)
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
}

TEST_F(SidebarTest, WorkspaceMenu)
{
    open();
    const Workspace empty = addWorkspace(QStringLiteral("Empty"));
    const Workspace launch = addWorkspace(QStringLiteral("Launch"), {temp.url(QStringLiteral("home/Documents"))});
    EXPECT_EQ(entries(sidebar()->workspaceMenu(empty.id())),
              (QStringList{"—", "Edit Workspace…", "Save Current Session", "Resume Session",
                           "Add Current Folder Reference", "Remove Workspace"}));
    QMenu* menu = sidebar()->workspaceMenu(launch.id());
    EXPECT_EQ(entries(menu).front(), QStringLiteral("Documents"));
    EXPECT_EQ(menu->actions().front()->toolTip(), temp.file(QStringLiteral("home/Documents")));
    EXPECT_TRUE(menu->toolTipsVisible());
    EXPECT_EQ(entry(menu, QStringLiteral("Remove Workspace"))->toolTip(),
              QStringLiteral("Removes only the workspace; original files stay in place."));

    // Sessions are named by the upper-case id.
    const QString session = launch.id().toString(QUuid::WithoutBraces).toUpper();
    entry(menu, QStringLiteral("Save Current Session"))->trigger();
    ASSERT_TRUE(waitFor([&] { 
        const Result<std::optional<QByteArray>> saved = store->loadBytes(QStringLiteral("session.") + session);
        return saved.ok() && saved->has_value();
    }));
    app->setStatus(std::nullopt);
    entry(sidebar()->workspaceMenu(launch.id()), QStringLiteral("Resume Session"))->trigger();
    spin(std::chrono::milliseconds(50));
    EXPECT_NE(app->status(), AppModel::noSavedSessionStatus);

    // The name button opens the page unfiltered.
    app->setWorkspaceQuery(QStringLiteral("stale"));
    sidebar()->rows(QStringLiteral("Workspaces"))[1]->findChild<QPushButton*>()->click();
    EXPECT_EQ(app->selectedWorkspaceID(), launch.id());
    EXPECT_EQ(app->workspaceQuery(), QString());
    app->open(home());
    ASSERT_TRUE(waitFor([&] { return app->activePane()->location() == home(); }));
    waitListed(app->activePane());
    refresh();

    // Adding the current folder twice stores it twice; a reference another window added
    // meanwhile survives.
    auto second = model(home());
    settle(*second);
    const QUrl elsewhere = temp.url(QStringLiteral("home/Downloads"));
    ASSERT_TRUE(second->workspaces().update(launch.id(), [&](Workspace& w) { w.references.push_back(elsewhere); }).ok());
    run(entry(sidebar()->workspaceMenu(launch.id()), QStringLiteral("Add Current Folder Reference")));
    run(entry(sidebar()->workspaceMenu(launch.id()), QStringLiteral("Add Current Folder Reference")));
    ASSERT_TRUE(stored(launch.id()).has_value());
    EXPECT_EQ(stored(launch.id())->references,
              (std::vector<QUrl>{temp.url(QStringLiteral("home/Documents")), elsewhere, home(), home()}));
    ASSERT_EQ(app->workspaceList().size(), 2u);

    // A workspace removed elsewhere meanwhile is not brought back.
    QMenu* stale = sidebar()->workspaceMenu(empty.id());
    ASSERT_TRUE(second->workspaces().remove(empty.id()).ok());
    run(entry(stale, QStringLiteral("Add Current Folder Reference")));
    EXPECT_FALSE(stored(empty.id()).has_value());
    EXPECT_EQ(app->workspaceList().size(), 1u);
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Workspaces"))), (QStringList{"Launch", "New Workspace…"}));
}

TEST_F(SidebarTest, RemovingAWorkspace)
{
    open();
    const Workspace first = addWorkspace(QStringLiteral("First"));
    const Workspace second = addWorkspace(QStringLiteral("Second"));

    // Another connection holds the store exclusively: the alert shows and the list stays.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(temp.file(QStringLiteral("data/Dozi.sqlite")).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    run(entry(sidebar()->workspaceMenu(first.id()), QStringLiteral("Remove Workspace")));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(waitFor([&] { return app->errorMessage().has_value(); }));
    EXPECT_FALSE(app->errorMessage()->isEmpty());
    EXPECT_EQ(app->workspaceList().size(), 2u);
    EXPECT_TRUE(stored(first.id()).has_value());
    app->setErrorMessage(std::nullopt);

    run(entry(sidebar()->workspaceMenu(first.id()), QStringLiteral("Remove Workspace")));
    EXPECT_FALSE(stored(first.id()).has_value());
    EXPECT_EQ(names(sidebar()->rows(QStringLiteral("Workspaces"))), (QStringList{"Second", "New Workspace…"}));

    // Removed, then the window closes before the store call returns.
    QAction* remove = entry(sidebar()->workspaceMenu(second.id()), QStringLiteral("Remove Workspace"));
    remove->trigger();
    window.reset();
    app.reset();
    waitForPools(20000);
    settleViews();
    WorkspaceRepository repository(*store);
    Result<std::vector<Workspace>> left = repository.list();
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left.value().size(), 0u);
}

TEST_F(SidebarTest, RailIconsMenusAndStates)
{
    open();
    app->setShowSidebar(false);
    window->flush();
    refresh();
    FolderAppearanceStore& store = *appearances;
    const QUrl documents = temp.url(QStringLiteral("home/Documents"));
    const QUrl sub = temp.url(QStringLiteral("home/Projects/Sub"));
    app->addFavourite(sub);
    store.set(FolderAppearance(QStringLiteral("coral"), QStringLiteral("star"), std::nullopt), home());
    store.set(FolderAppearance(QStringLiteral("coral"), QStringLiteral("heart"), std::nullopt),
              temp.url(QStringLiteral("home/Downloads")));
    refresh();
    const QStringList symbols{"house", "display", "doc.text", "heart", "folder"};
    const QList<RailIconButton*> icons = rail()->favouriteIcons();
    ASSERT_EQ(icons.size(), 5);
    for (int i = 0; i < icons.size(); ++i)
        EXPECT_EQ(icons[i]->symbol(), symbols[i]) << i;
    // An unknown chosen symbol is drawn as a folder.
    EXPECT_FALSE(SymbolImages::isKnown(QStringLiteral("no.such.symbol")));
    EXPECT_EQ(SymbolImages::pixmap(QStringLiteral("no.such.symbol"), 17, Qt::black).toImage(),
              SymbolImages::pixmap(QStringLiteral("folder"), 17, Qt::black).toImage());

    // An appearance change redraws the icon.
    store.set(FolderAppearance(QStringLiteral("plum"), QStringLiteral("star"), std::nullopt), documents);
    ASSERT_TRUE(waitFor([&] { return icons[2]->symbol() == QStringLiteral("star"); }));

    EXPECT_EQ(icons[0]->toolTip(), QStringLiteral("Home\n") + temp.file(QStringLiteral("home")));
    EXPECT_EQ(icons[0]->accessibleName(), QStringLiteral("Home"));
    auto value = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Value); };
    EXPECT_EQ(value(icons[0]), QStringLiteral("Selected"));
    EXPECT_EQ(value(icons[2]), QString());

    EXPECT_EQ(entries(opened(rail()->workspacesMenu())), QStringList{"New Workspace…"});
    EXPECT_EQ(entries(opened(rail()->tagsMenu())), (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple"}));
    EXPECT_TRUE(rail()->savedSearchesMenu()->isHidden());
    const Workspace workspace = addWorkspace(QStringLiteral("Launch"));
    EXPECT_EQ(entries(opened(rail()->workspacesMenu())), (QStringList{"Launch", "—", "New Workspace…"}));

    // Selected states: favourite, Tags, Workspaces, Desktop Shelves.
    const struct {
        const char* name;
        bool tag;
        bool page;
        bool desktop;
        bool favourite;
        bool tags;
        bool workspaces;
    } cases[] = {
        {"folder", false, false, false, true, false, false},
        {"tag", true, false, false, true, true, false},
        {"page", true, true, false, false, false, true},
        {"desktop", false, false, true, true, false, false},
    };
    for (const auto& c : cases) {
        // Shown elsewhere first, so the location proves the open (which looks at its item off the
        // main thread) has ended before the rail is changed.
        app->activePane()->navigate(documents.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), false);
        app->open(documents);
        ASSERT_TRUE(waitFor([&] { return app->activePane()->location() == documents && !app->selectedWorkspaceID(); }));
        waitListed(app->activePane());
        if (c.tag)
            entry(opened(rail()->tagsMenu()), QStringLiteral("Red"))->trigger();
        if (c.page)
            entry(opened(rail()->workspacesMenu()), QStringLiteral("Launch"))->trigger();
        app->setDesktopEnabled(c.desktop);
        refresh();
        // Taken afresh: a late change of the favourites list makes the icons anew.
        const QList<RailIconButton*> shown = rail()->favouriteIcons();
        ASSERT_GE(shown.size(), 3) << c.name;
        EXPECT_EQ(shown[2]->selected(), c.favourite) << c.name;
        EXPECT_FALSE(shown[0]->selected()) << c.name;
        EXPECT_EQ(rail()->tagsMenu()->selected(), c.tags) << c.name;
        EXPECT_EQ(rail()->workspacesMenu()->selected(), c.workspaces) << c.name;
        EXPECT_EQ(rail()->desktopButton()->selected(), c.desktop) << c.name;
        EXPECT_EQ(value(shown[2]), c.favourite ? QStringLiteral("Selected") : QString()) << c.name;
        EXPECT_FALSE(rail()->locationsMenu()->selected()) << c.name;
        EXPECT_EQ(app->selectedWorkspaceID(), c.page ? std::optional<QUuid>(workspace.id()) : std::nullopt) << c.name;
    }
}

TEST_F(SidebarTest, Screenshots)
{
    makeDir(temp.file(QStringLiteral("home/Library/Mobile Documents/com~apple~CloudDocs")));
    volumes->volumes = {QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(QStringLiteral("/media/u/USB"))};
    inBothAppearances(temp.url(QStringLiteral("home/Documents")), QSize(1280, 860), [&] {
        window->setReduceMotion(true);
        ASSERT_TRUE(waitFor([&] { return app->mountedVolumes().size() == 2; }));
        if (app->workspaceList().empty()) {
            addWorkspace(QStringLiteral("Launch Plan"), {temp.url(QStringLiteral("home/Projects"))});
            addWorkspace(QStringLiteral("Reading"));
        }
        if (app->savedSearches().empty()) {
            app->activePane()->setQuery(QStringLiteral("report"));
            app->saveSearch();
            app->activePane()->setQuery(QString());
        }
        // A favourite whose folder is not there, dimmed.
        const QUrl gone = temp.url(QStringLiteral("home/Gone"));
        if (std::find(app->favourites().begin(), app->favourites().end(), gone) == app->favourites().end())
            app->addFavourite(gone);
        ASSERT_TRUE(waitFor([&] {
            return std::find(app->unavailableFavourites().begin(), app->unavailableFavourites().end(), gone)
                   != app->unavailableFavourites().end();
        }));
        refresh();
        window->flush();
        saveShot(window.get(), QStringLiteral("32"), QStringLiteral("sidebar"));
        // Tall enough for every section.
        window->resize(1280, 1240);
        settleViews();
        saveShot(sidebar(), QStringLiteral("32"), QStringLiteral("sidebar-full"));
        window->resize(1280, 860);
        settleViews();
        app->setShowSidebar(false);
        refresh();
        window->flush();
        settleViews();
        saveShot(window.get(), QStringLiteral("32"), QStringLiteral("rail"));
        app->setShowSidebar(true);
    });
}

} // namespace
} // namespace dozi::test
