/*
 * Exercises the window model: its start folder, tabs and split panes, opening of items, favourites
 * and saved searches, the records it leaves in the store, and the gateway to the file operation
 * engine. The tests of one fixture share its temporary folder, store, defaults and context among
 * the windows they create, so what one window saves is what the next one loads. Much of the work
 * ends later than the call that starts it, so tests act, wait with waitFor, settle or spin, and
 * then look. Some tables are cumulative: a step starts from the state the step before it left.
 */
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "downloads/SuggestionMemoryStore.h"
#include "search/WorkspaceRepository.h"
#include "storage/SQLiteStore.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "desktop/ShelfPlacement.h"
#include "state/window/LibraryRecords.h"
#include "state/services/MainThread.h"
#include "support/HangingMount.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

struct AppModelTest : AppModelFixture {
    // Creates the folder before giving its URL, so that a model can be started there at once.
    // Tests also call it again for a folder that already exists, just to get the URL.
    QUrl folder(const QString& relative)
    {
        makeDir(temp.file(relative));
        return temp.url(relative);
    }
};

TEST_F(AppModelTest, StartFolderFollowsItsOrder)
{
    const QUrl given = folder(QStringLiteral("given"));
    const QUrl last = folder(QStringLiteral("last"));
    struct Row {
        const char* label;
        bool initial;
        std::optional<QString> start;
        bool lastLocation;
        bool downloads;
        QUrl expected;
        // Whether the folder is on disk, apart from whether its location is configured. The last
        // row keeps the location and deletes the folder, which has to lead on to home.
        bool downloadsThere = true;
    };
    // Nothing creates this folder, so the row that uses it also shows that the start value is
    // taken without asking whether it is there.
    const QString startValue = temp.file(QStringLiteral("start"));
    // The first row offers every source at once, and each of the next four takes away the one that
    // won before it. A row therefore proves an order of preference and not merely that its source
    // works when it is the only one.
    const std::vector<Row> rows = {
        {"the given location wins", true, startValue, true, true, given},
        {"then the start folder, unchanged", false, startValue, true, true, QUrl::fromLocalFile(startValue)},
        {"then lastLocation", false, std::nullopt, true, true, last},
        {"then Downloads", false, std::nullopt, false, true, temp.url(QStringLiteral("home/Downloads"))},
        {"then home", false, std::nullopt, false, false, temp.url(QStringLiteral("home"))},
        {"home when Downloads is not there", false, std::nullopt, false, true, temp.url(QStringLiteral("home")), false},
    };
    for (const Row& row : rows) {
        // Context, defaults and disk are shared by all rows, so each row sets or clears every
        // source instead of relying on what the last one left.
        context->environment.startDirectory = row.start;
        if (row.lastLocation)
            defaults->setValue(PaneModel::lastLocationKey, temp.file(QStringLiteral("last")));
        else
            defaults->remove(PaneModel::lastLocationKey);
        context->locations.downloads = row.downloads ? std::optional<QUrl>(temp.url(QStringLiteral("home/Downloads")))
                                                     : std::nullopt;
        if (row.downloadsThere)
            QDir().mkpath(temp.file(QStringLiteral("home/Downloads")));
        else
            QDir(temp.file(QStringLiteral("home/Downloads"))).removeRecursively();
        // The false asks for a model that does not remember its location. A remembering one could
        // write lastLocation itself and disturb the rows that follow.
        auto window = model(row.initial ? std::optional<QUrl>(given) : std::nullopt, false);
        // Compared straight after construction, with no wait: the start folder is chosen before
        // the model is handed back.
        EXPECT_EQ(window->activePane()->location(), standardized(row.expected)) << row.label;
        settle(*window);
    }
}

TEST_F(AppModelTest, TabOperationsFollowTheTable)
{
    const QUrl start = folder(QStringLiteral("t"));
    // The three values describe the window after the step. Steps build on each other, so one put
    // in or left out shifts the expectations of those after it.
    struct Step {
        const char* label;
        std::function<void(AppModel&)> act;
        int tabs;
        int active;
        bool secondary;
    };
    std::vector<QUuid> ids;
    // With three tabs and the last active, +1 gives index 3, which wraps to 0, and -1 from 0 wraps
    // to 2. Closing tab 0 while tab 2 is active leaves the same tab active, now at index 1.
    // Closing that split tab then drops to the remaining tab, which has no second pane, so the
    // second side can't stay active.
    const std::vector<Step> steps = {
        {"one tab: a step changes nothing", [](AppModel& m) { m.changeTab(1); }, 1, 0, false},
        {"add a tab", [](AppModel& m) { m.addTab(); }, 2, 1, false},
        {"add another", [](AppModel& m) { m.addTab(); }, 3, 2, false},
        {"+1 on the last wraps to the first", [](AppModel& m) { m.changeTab(1); }, 3, 0, false},
        {"-1 on the first wraps to the last", [](AppModel& m) { m.changeTab(-1); }, 3, 2, false},
        {"split", [](AppModel& m) { m.toggleSplit(); }, 3, 2, false},
        {"switch to the second pane", [](AppModel& m) { m.switchPane(); }, 3, 2, true},
        {"close an inactive tab", [&](AppModel& m) { m.closeTab(m.tabs()[0].id); }, 2, 1, true},
        {"an unknown id closes nothing", [](AppModel& m) { m.closeTab(QUuid::createUuid()); }, 2, 1, true},
        {"close the active tab with the second active", [](AppModel& m) { m.closeTab(); }, 1, 0, false},
        {"split twice: back to one pane", [](AppModel& m) { m.toggleSplit(); m.toggleSplit(); }, 1, 0, false},
        {"switch without a second pane does nothing", [](AppModel& m) { m.switchPane(); }, 1, 0, false},
        {"swap without a second pane does nothing", [](AppModel& m) { m.swapPanes(); }, 1, 0, false},
    };
    auto window = model(start);
    int focus = 0;
    int closes = 0;
    QObject::connect(window.get(), &AppModel::closeWindowRequested, [&] { ++closes; });
    QSet<PaneModel*> watched;
    // Connects each pane once. Without the set of watched panes, every further call would connect
    // the same pane again and one focus request would be counted several times.
    const auto watchFocus = [&] {
        for (const FileTab& tab : window->tabs())
            for (PaneModel* pane : {tab.pane.data(), tab.second.data()})
                if (pane && !watched.contains(pane)) {
                    watched.insert(pane);
                    QObject::connect(pane, &PaneModel::focusRequested, window.get(), [&] { ++focus; });
                }
    };
    for (const Step& step : steps) {
        const int focusBefore = focus;
        // Called on both sides of the step: before it, so that the panes in place are counted
        // during the step, and after it, to take in panes the step has created.
        watchFocus();
        step.act(*window);
        watchFocus();
        EXPECT_EQ(int(window->tabs().size()), step.tabs) << step.label;
        EXPECT_EQ(window->tabIndex(), step.active) << step.label;
        EXPECT_EQ(window->secondaryActive(), step.secondary) << step.label;
        // The focus checks are picked by the beginning of the label, so rewording a "switch to" or
        // "switch without" label drops its check without any failure.
        if (QString::fromLatin1(step.label).startsWith(QLatin1String("switch to"))) {
            EXPECT_EQ(focus, focusBefore + 1) << step.label;
        } else if (QString::fromLatin1(step.label).startsWith(QLatin1String("switch without"))) {
            EXPECT_EQ(focus, focusBefore) << step.label;
        }
    }
    // The table closes tabs and names an unknown id, but never closes the last tab, so the window
    // must not have been asked to close.
    EXPECT_EQ(closes, 0);

    // Swap keeps the active pane object, now on the other side.
    window->toggleSplit();
    window->switchPane();
    PaneModel* active = window->activePane();
    window->swapPanes();
    EXPECT_EQ(window->activePane(), active);
    // It was true before the swap. The active pane moved from the second side to the first, and
    // the flag has to follow it, or the active pane would change.
    EXPECT_FALSE(window->secondaryActive());
    EXPECT_EQ(window->tabs()[0].pane.data(), active);

    // One tab: closing asks this window to close, for its own tab or none named only.
    window->closeTab(QUuid::createUuid());
    EXPECT_EQ(closes, 0);
    // The model only sends the request and keeps its tab, which is why the call without an id
    // below can ask a second time.
    window->closeTab(window->tabs()[0].id);
    EXPECT_EQ(closes, 1);
    window->closeTab();
    EXPECT_EQ(closes, 2);
    settle(*window);
}

TEST_F(AppModelTest, IconSizesAndTheSidebarPreference)
{
    auto window = model(folder(QStringLiteral("i")));
    PaneModel* pane = window->activePane();
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation().has_value(); }));
    struct Row {
        double from, by, to;
    };
    // Sizes stay between 72 and 160: 152 + 16 = 168 is cut to 160, 160 + 16 stays at 160, and 80 -
    // 16 = 64 is raised to 72.
    for (const Row& row : std::vector<Row>{{152, 16, 160}, {160, 16, 160}, {80, -16, 72}}) {
        FolderViewPreferences preferences = pane->preferences();
        preferences.iconSize = row.from;
        pane->setPreferences(preferences);
        window->resizeIcons(row.by);
        EXPECT_EQ(pane->preferences().iconSize, row.to);
    }
    // The settings are saved in the background, so the record is read only once the pools are
    // done. It has to hold the size of the last row, 72, after its limit was applied.
    waitForPools();
    auto stored = store->load<FolderViewPreferences>(PaneModel::viewRecordKey(pane->location()));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->iconSize, 72);

    // The stored key says the opposite of the property: compact true means the sidebar is hidden,
    // and showing it writes false.
    defaults->setValue(AppModel::sidebarCompactKey, true);
    auto compact = model(folder(QStringLiteral("i")));
    EXPECT_FALSE(compact->showSidebar());
    compact->setShowSidebar(true);
    EXPECT_EQ(defaults->value(AppModel::sidebarCompactKey), QVariant(false));
    settle(*window);
    settle(*compact);
}

TEST_F(AppModelTest, OpeningSelectionsLinksAndVanishedItems)
{
    const QUrl root = folder(QStringLiteral("o"));
    makeDir(temp.file(QStringLiteral("o/Folder")));
    makeDir(temp.file(QStringLiteral("o/Bundle.app")));
    writeFile(temp.file(QStringLiteral("o/file.txt")), "x");
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("o/Folder")), temp.file(QStringLiteral("o/link"))));
    auto window = model(root);
    PaneModel* pane = window->activePane();
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation().has_value(); }));

    // Linux has no packages: this entry is marked as one by hand.
    std::vector<FileEntry> entries = pane->entries().toVector();
    for (FileEntry& entry : entries)
        if (entry.name == QLatin1String("Bundle.app"))
            entry.isPackage = true;
    pane->setEntries(entries);
    // The link is left out, since it leads to a folder and would add an outcome of its own; links
    // have their own test below. That leaves one folder, one package and one file.
    QSet<QString> ids;
    for (const FileEntry& entry : entries)
        if (entry.name != QLatin1String("link"))
            ids.insert(entry.id());
    pane->setSelection(ids);
    // The folder goes to a new tab within the call, so the tabs are checked without waiting. The
    // package is a directory too, but goes to the opener like the file.
    window->openSelection();
    EXPECT_EQ(window->tabs().size(), 2u);
    EXPECT_EQ(window->tabs()[1].pane->location(), temp.url(QStringLiteral("o/Folder")));
    // The files are looked at off the main thread, then opened in selection order.
    ASSERT_TRUE(waitFor([&] { return opener->opened.size() == 2; }));
    EXPECT_EQ(opener->opened, (std::vector<QUrl>{temp.url(QStringLiteral("o/Bundle.app")),
                                                 temp.url(QStringLiteral("o/file.txt"))}));

    // Nothing exists at this URL. It is handed to the opener as it stands, so the opener is the
    // one to deal with it.
    opener->opened.clear();
    window->open(temp.url(QStringLiteral("o/vanished.txt")));
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
    EXPECT_EQ(opener->opened, std::vector<QUrl>{temp.url(QStringLiteral("o/vanished.txt"))});
    settle(*window);
}

TEST_F(AppModelTest, OpeningALinkShowsTheFolderItLeadsToOrOpensTheFile)
{
    const QUrl root = folder(QStringLiteral("l"));
    makeDir(temp.file(QStringLiteral("l/Folder/Inner")));
    writeFile(temp.file(QStringLiteral("l/Folder/inside.txt")), "x");
    writeFile(temp.file(QStringLiteral("l/file.txt")), "x");
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("l/Folder")), temp.file(QStringLiteral("l/folder link"))));
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("l/file.txt")), temp.file(QStringLiteral("l/file link"))));
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("l/gone")), temp.file(QStringLiteral("l/dangling"))));
    auto window = model(root);
    PaneModel* pane = window->activePane();
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation().has_value(); }));
    // Looks among the displayed entries and gives an empty id for a name that isn't shown. The
    // assertion where it is used turns that into a clear failure instead of opening an empty
    // selection.
    const auto idOf = [&](const QString& name) {
        for (const FileEntry& entry : pane->displayedEntries())
            if (entry.name == name)
                return entry.id();
        return QString();
    };

    // Each case sets exactly one of the last three fields: the folder shown, the URL handed to the
    // opener, or the error text. The two left unset are checked as well, as things that must not
    // happen.
    const struct Case {
        const char* what;
        QString opened;     // what is opened, relative to l/
        bool fromSelection; // opened as the selection rather than by URL (a typed path)
        // Relative to l/, and the real path rather than the typed one: "folder link/Inner" has to
        // end at "Folder/Inner". A link to a file is different, for the opener gets the URL of the
        // link itself.
        std::optional<QString> shows;
        std::optional<QUrl> handedToOpener;
        std::optional<QString> error;
    } cases[] = {
        {"folder link by URL", "folder link", false, "Folder", std::nullopt, std::nullopt},
        {"folder link selected", "folder link", true, "Folder", std::nullopt, std::nullopt},
        {"a folder below a link", "folder link/Inner", false, "Folder/Inner", std::nullopt, std::nullopt},
        {"file link", "file link", true, std::nullopt, temp.url(QStringLiteral("l/file link")), std::nullopt},
        {"dangling link", "dangling", true, std::nullopt, std::nullopt,
         SystemOpener::noSuchFileText(temp.url(QStringLiteral("l/dangling")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left the pane in another folder, and a selection can only be
        // made among the entries of the root.
        pane->navigate(root, true);
        // The five are Folder, file.txt and the three links. The dangling link is listed like the
        // others, which its own case needs in order to select it.
        ASSERT_TRUE(waitFor([&] { return pane->loadedLocation() == root && pane->displayedEntries().size() == 5; }));
        // Both outcomes are cleared, because the wait below ends at the first sign of any of them
        // and would otherwise be met by what the last case left.
        opener->opened.clear();
        window->setErrorMessage(std::nullopt);
        if (c.fromSelection) {
            const QString id = idOf(c.opened);
            ASSERT_FALSE(id.isEmpty());
            pane->setSelection({id});
            window->openSelection();
        } else {
            window->open(temp.url(QStringLiteral("l/") + c.opened));
        }
        // Waits for any of the three outcomes and not just for the expected one, so a wrong
        // outcome is reported by the comparisons below and not as a bare timeout.
        ASSERT_TRUE(waitFor([&] {
            return pane->location() != root || !opener->opened.empty() || window->errorMessage().has_value();
        }));
        if (c.shows) {
            // The location becomes the folder the link leads to once that is known.
            const QUrl shown = temp.url(QStringLiteral("l/") + *c.shows);
            ASSERT_TRUE(waitFor([&] { return pane->loadedLocation() == shown; }));
            EXPECT_EQ(pane->location(), shown);
            EXPECT_EQ(pane->error(), std::nullopt);
            // Folder holds Inner and inside.txt, so it must not come up empty. Inner really is
            // empty, so this check is limited to the Folder cases.
            EXPECT_FALSE(pane->displayedEntries().empty() && *c.shows == QStringLiteral("Folder"));
        } else {
            EXPECT_EQ(pane->location(), root);
        }
        EXPECT_EQ(opener->opened, c.handedToOpener ? std::vector<QUrl>{*c.handedToOpener} : std::vector<QUrl>{});
        EXPECT_EQ(window->errorMessage(), c.error);
    }
    settle(*window);
}

// An item on a mount that stopped answering: the window keeps answering while the item is
// looked at, and a later open replaces the one still waiting.
TEST_F(AppModelTest, OpeningAnItemOnAHungMountNeverWaitsAndALaterOpenReplacesIt)
{
    // Has to run before the mount is made, since the mount belongs in the private mounts entered
    // here.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    const QUrl root = folder(QStringLiteral("h"));
    const QUrl other = folder(QStringLiteral("h/Other"));
    HangingMount hung(temp.file(QStringLiteral("net")), {{QStringLiteral("report.txt")}, {}, 3});
    ASSERT_TRUE(hung.ok()) << hung.error()->toStdString();
    auto window = model(root);
    PaneModel* pane = window->activePane();
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation().has_value(); }));

    // One clock covers both calls, so neither the lookup on the hung mount nor its replacement by
    // the second open may hold up this thread.
    const auto began = std::chrono::steady_clock::now();
    window->open(temp.url(QStringLiteral("net/report.txt")));
    window->open(other);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation() == other; }));

    // The first lookup ends (its item is gone) after the second open: it changes nothing.
    spin(4s);
    EXPECT_EQ(pane->location(), other);
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(window->errorMessage(), std::nullopt);
    settle(*window);
}

// Favourites are looked at in their own file systems' lanes when they change, never waited
// for: a folder not there, a file, and one on a file system that gives no answer within the
// wait are unavailable; every favourite keeps its place. Opening one shows it in the pane, which
// says what is wrong there rather than in an alert.
TEST_F(AppModelTest, FavouritesNotThereOrNotAnsweringAreUnavailable)
{
    // Entered before anything is mounted, as in the test above.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    const QUrl start = folder(QStringLiteral("f"));
    const QUrl present = folder(QStringLiteral("f/Present"));
    const QUrl missing = temp.url(QStringLiteral("f/Missing"));
    QFile file(temp.file(QStringLiteral("f/file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl plain = temp.url(QStringLiteral("f/file.txt"));
    auto dead = std::make_unique<HangingMount>(temp.file(QStringLiteral("net")), HangingMount::Options{});
    ASSERT_TRUE(dead->ok()) << dead->error()->toStdString();
    dead->die();
    const QUrl share = temp.url(QStringLiteral("net/share"));
    // The record is written before the window exists, so the favourites come in through the
    // ordinary load. Their order here is the order all checks below expect.
    QJsonArray stored;
    for (const QUrl& url : {present, missing, plain, share})
        stored.append(urlRecordText(url));
    ASSERT_TRUE(store->saveBytes(QJsonDocument(stored).toJson(), AppModel::favouritesKey).ok());

    auto window = model(start);
    ASSERT_TRUE(waitFor([&] { return window->favourites().size() == 4; }));
    // The missing folder and the plain file get their answer from a working file system. The share
    // is not in the list yet, because silence counts against it only once the wait has passed.
    ASSERT_TRUE(waitFor([&] { return window->unavailableFavourites() == std::vector<QUrl>{missing, plain}; }));
    // The wait is measured by the fixture's scheduler, so the test moves that clock forward
    // instead of waiting in real time.
    scheduler->advance(AppModel::favouriteAnswerWait);
    // A check that answers after the wait (the present folder, on a loaded machine) still counts.
    EXPECT_TRUE(waitFor([&] { return window->unavailableFavourites() == std::vector<QUrl>{missing, plain, share}; }))
        << window->unavailableFavourites().size();
    // Being unavailable is only a mark beside the list: no favourite is dropped or moved because
    // of it.
    EXPECT_EQ(window->favourites(), (std::vector<QUrl>{present, missing, plain, share}));

    PaneModel* pane = window->activePane();
    window->open(missing);
    // The pane takes the new location at once, before it is known that nothing is there; the error
    // follows when the lookup has ended.
    EXPECT_EQ(pane->location(), missing);
    ASSERT_TRUE(waitFor([&] { return pane->error().has_value(); }));
    EXPECT_TRUE(pane->error()->contains(missing.toLocalFile())) << pane->error()->toStdString();
    window->open(share);
    // Once the clock has moved past the pane's own wait the text must be there, so no waitFor is
    // needed. This wait is separate from the one for favourites.
    scheduler->advance(PaneModel::answerWait);
    EXPECT_EQ(pane->error(), PaneModel::notAnsweringText(share));
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(window->errorMessage(), std::nullopt);
    // A folder that answers clears the error again, so the pane does not stay stuck after the dead
    // share.
    window->open(present);
    ASSERT_TRUE(waitFor([&] { return pane->loadedLocation() == present; }));
    EXPECT_EQ(pane->error(), std::nullopt);
    // The window is let go before the mount, since its favourites and its pane have been pointed
    // at folders there.
    window.reset();
    dead.reset();
}

TEST_F(AppModelTest, OnlyTheActivePaneReachesTheModel)
{
    auto window = model(folder(QStringLiteral("p")));
    window->toggleSplit();
    PaneModel* first = window->tabs()[0].pane;
    PaneModel* second = window->tabs()[0].second;
    // Both panes have to be loaded before counting starts, or the end of a load could be taken for
    // a change made by the test.
    ASSERT_TRUE(waitFor([&] { return first->loadedLocation() && second->loadedLocation(); }));
    int changes = 0;
    QObject::connect(window.get(), &AppModel::changed, [&] { ++changes; });
    window->switchPane();
    // The switch may report changes of its own. They are set aside here, so the counts below
    // belong to the two queries alone.
    changes = 0;
    first->setQuery(QStringLiteral("old pane"));
    EXPECT_EQ(changes, 0);
    // Exactly one: a second report would mean that the pane's signal is connected twice after the
    // switch.
    second->setQuery(QStringLiteral("new pane"));
    EXPECT_EQ(changes, 1);
    settle(*window);
}

TEST_F(AppModelTest, LayoutNamespacesAndPanesOfAModelThatDoesNotRemember)
{
    const QUrl start = folder(QStringLiteral("n"));
    // Both windows stay alive to the end of the test, so the first keeps "primary" and the second
    // needs a name of its own.
    auto first = model(start);
    auto second = model(start);
    EXPECT_EQ(first->layoutNamespace(), QStringLiteral("primary"));
    EXPECT_TRUE(second->layoutNamespace().startsWith(QStringLiteral("window.")));
    // Seven characters are skipped, the length of "window."; what follows must be the same after
    // toUpper, so the id part is written in capitals.
    EXPECT_EQ(second->layoutNamespace().mid(7), second->layoutNamespace().mid(7).toUpper());

    // The two windows above do remember and may have written the key. Removing it means that
    // finding it later could only be the work of the third model.
    defaults->remove(PaneModel::lastLocationKey);
    auto shelves = model(start, false);
    EXPECT_TRUE(shelves->layoutNamespace().startsWith(QStringLiteral("desktop.")));
    // A new tab and a split each create another pane, so the rule is tested for panes made later
    // and not only for the first.
    shelves->addTab(folder(QStringLiteral("n/a")));
    shelves->toggleSplit();
    EXPECT_FALSE(defaults->contains(PaneModel::lastLocationKey));

    context->environment.startDirectory = QString();
    // The registry takes the environment when it is built, so it is built anew after the change
    // above. With a start directory set, each window gets a "qa." name, the first one included.
    context->splitLayouts = std::make_shared<SplitLayoutRegistry>(context->environment);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(model(start)->layoutNamespace().startsWith(QStringLiteral("qa.")));
    settle(*first);
    settle(*second);
    settle(*shelves);
}

// While favourites or saved searches cannot be read as a whole, a change is refused where
// it is made and said at once; the window shows what a restart shows and the records stay.
// A record found damaged only when a change is saved takes the change back the same way.
TEST_F(AppModelTest, AChangeToALibraryRecordThatCannotBeReadIsRefusedAtOnce)
{
    const QUrl start = folder(QStringLiteral("lib"));
    // An array cut off in the middle of its second entry. The first entry looks complete, but the
    // record still counts as unreadable as a whole.
    const QByteArray favourites = R"(["file:///a", "fi)";
    // Valid JSON of the wrong shape: the record should be an array.
    const QByteArray searches = "{}";
    ASSERT_TRUE(store->saveBytes(favourites, AppModel::favouritesKey).ok());
    ASSERT_TRUE(store->saveBytes(searches, AppModel::savedSearchesKey).ok());
    auto window = model(start);
    settle(*window);
    // What a restart shows for the damaged record, the four defaults. Every refused change below
    // has to leave exactly this list.
    const std::vector<QUrl> restart = window->favourites();
    ASSERT_EQ(restart.size(), 4u);

    window->addFavourite(temp.url(QStringLiteral("x")));
    // No wait comes before this check: with a record already known to be damaged, the refusal is
    // made inside the call and not when a save fails.
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(damagedFavouritesText()));
    EXPECT_EQ(window->favourites(), restart);
    window->setErrorMessage(std::nullopt);
    window->removeFavourite(restart.front());
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(damagedFavouritesText()));
    EXPECT_EQ(window->favourites(), restart);
    // The query is needed to reach the refusal, since an empty one saves nothing in any case.
    window->activePane()->setQuery(QStringLiteral("report"));
    window->saveSearch();
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(damagedSearchesText()));
    EXPECT_TRUE(window->savedSearches().empty());
    settle(*window);
    // The raw bytes are compared, so a record that was parsed and written back with the same
    // meaning would fail too.
    EXPECT_EQ(**store->loadBytes(AppModel::favouritesKey), favourites);
    EXPECT_EQ(**store->loadBytes(AppModel::savedSearchesKey), searches);

    // Readable when the window loaded, damaged by the time the change is saved.
    (void)store->remove(AppModel::favouritesKey);
    auto later = model(start);
    settle(*later);
    ASSERT_TRUE(store->saveBytes(favourites, AppModel::favouritesKey).ok());
    // This add is accepted at first and fails only in the save, so the error can be checked only
    // after settling, unlike the refusals above.
    later->addFavourite(temp.url(QStringLiteral("y")));
    settle(*later);
    EXPECT_EQ(later->errorMessage(), std::optional<QString>(damagedFavouritesText()));
    // The added favourite has to disappear again, so the list doesn't show an entry that a restart
    // would lose.
    ASSERT_TRUE(waitFor([&] { return later->favourites() == restart; }));
    EXPECT_EQ(**store->loadBytes(AppModel::favouritesKey), favourites);
}

// What a later version stored beside the fields this one knows (in a record or in one of
// its entries) survives this version's saves of that record, through each store's own path.
TEST_F(AppModelTest, FieldsOfALaterVersionSurviveEveryStoresSave)
{
    const QUrl start = folder(QStringLiteral("later"));
    auto window = model(start);
    settle(*window);
    const QString place = FolderAppearanceStore::folderKey(start);
    // The same id as in the workspace row's JSON; the key and the record have to agree for the
    // repository to find it.
    const QString workspaceKey = QStringLiteral("workspace/8E1D1C9A-2F3B-4C5D-9E6F-7A8B9C0D1E2F");
    const QString suggestionID = uuidText(QUuid::createUuid());
    const QByteArray rootText = urlRecordText(temp.url(QString())).toUtf8();
    // The assertion sits in a lambda, so a failed wait returns from the lambda only and the checks
    // on the row still run.
    auto finish = [](QFuture<void> future) { ASSERT_TRUE(waitFor([&] { return future.isFinished(); })); };
    // A row stores a record with one field this version doesn't know, makes a change through the
    // store's ordinary call, and then looks for that field in the new bytes.
    struct Row {
        const char* label;
        QString key;
        QByteArray stored;
        std::function<void()> change;
        // Searched for byte by byte, so it is written without spaces, in the compact form the
        // stores save.
        QByteArray kept;  // the later version's field, as this version writes it back
    };
    // All rows use one window that was loaded before any of these records was stored. Several
    // changes thus start from older or new values without the extra field, which can then only
    // come from the stored record.
    const std::vector<Row> rows = {
        {"an appearance entry: its own colour changed, another folder set",
         FolderAppearanceStore::recordKey,
         R"({")" + place.toUtf8() + R"(":{"color":"plum","glow":"neon"}})",
         [&] {
             // A separate object, so that it reads the record this row has just stored. The wait
             // for its entries comes before the first set, which is meant to change a known entry
             // and not to create one.
             FolderAppearanceStore appearances;
             appearances.configure(store);
             (void)waitFor([&] { return !appearances.appearances().isEmpty(); });
             // The first call changes the entry that carries "glow", the second adds another
             // folder to the same record; the field has to survive both writes.
             appearances.set(FolderAppearance(QStringLiteral("teal"), std::nullopt, std::nullopt), start);
             appearances.set(FolderAppearance(QStringLiteral("coral"), std::nullopt, std::nullopt),
                             folder(QStringLiteral("other")));
             finish(appearances.idle());
         },
         R"("glow":"neon")"},
        {"a workspace: the sheet's Save Changes", workspaceKey,
         R"({"id":"8E1D1C9A-2F3B-4C5D-9E6F-7A8B9C0D1E2F","name":"W","references":[],"color":"blue","createdAt":1,"pinned":true})",
         [&] {
             Result<std::vector<Workspace>> listed = window->workspaces().list();
             // Exactly one workspace, the one stored by this row; front() below relies on it.
             ASSERT_TRUE(listed.ok() && listed->size() == 1);
             Workspace edited = listed->front();
             edited.name = QStringLiteral("Renamed");
             ASSERT_TRUE(WorkspaceReferenceEdits::saveEdit(window->workspaces(), listed->front(), edited).ok());
         },
         R"("pinned":true)"},
        {"a saved search entry: another search saved", AppModel::savedSearchesKey,
         R"([{"id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","name":"n","root":")" + rootText
             + R"(","query":"q","scope":"deep"}])",
         [&] {
             // The window read its searches before this record was stored. Loading again makes the
             // stored entry part of the list to which the new search is added.
             finish(window->loadLibrary());
             window->activePane()->setQuery(QStringLiteral("more"));
             window->saveSearch();
             settle(*window);
         },
         R"("scope":"deep")"},
        {"a shelf placement: its frame moved", shelfLayoutKey,
         R"([{"kind":"image","displayID":"d","x":1,"y":2,"width":300,"height":200,"collapsed":false,"iconSize":64,"opacity":0.5}])",
         [&] {
             // Same kind and display as the stored entry, with only its position moved from (1, 2)
             // to (10, 20). It carries no opacity, so the kept value has to be taken over from the
             // record.
             ShelfPlacement moved{FileKind::image, QStringLiteral("d"), 10, 20, 300, 200, false, 64};
             ASSERT_TRUE(saveShelfPlacements(*store, {moved}).ok());
         },
         R"("opacity":0.5)"},
        {"a folder's view settings: the icons resized", PaneModel::viewRecordKey(start),
         R"({"view":"grid","sort":"name","ascending":true,"grouping":"none","showHidden":false,"iconSize":120,"zoom":3})",
         [&] {
             window->resizeIcons(8);
             finish(window->activePane()->viewSaves());
         },
         R"("zoom":3)"},
        {"a saved session: saved again", QStringLiteral("session.window"),
         R"({"tabs":[],"pinnedTabs":[1,2]})", [&] { finish(window->saveSession(QStringLiteral("window"))); },
         R"("pinnedTabs":[1,2])"},
        {"the suggestion preferences: configured again", SuggestionMemoryStore::preferencesKey,
         R"({"enabled":true,"suggestionsEnabled":true,"allowedRoots":[],"excludedRoots":[],"retentionDays":30,"digest":"weekly"})",
         [&] {
             SuggestionMemoryPreferences preferences;
             preferences.enabled = true;
             // The preferences are built from scratch and know nothing of "digest". The allowed
             // root is the whole temporary folder, which also holds the source and destination
             // used by the next row.
             preferences.allowedRoots = {temp.url(QString())};
             ASSERT_TRUE(window->memory().configure(preferences).ok());
         },
         R"("digest":"weekly")"},
        {"a suggestion record: saved again", SuggestionMemoryStore::recordPrefix + suggestionID,
         R"({"id":")" + suggestionID.toUtf8() + R"(","source":")" + urlRecordText(temp.url(QStringLiteral("a"))).toUtf8()
             + R"(","destination":")" + urlRecordText(temp.url(QStringLiteral("b"))).toUtf8() + R"(","createdAt":)" + QByteArray::number(Date::now().sinceReference) + R"(,"weight":2})",
         [&] {
             Result<std::vector<SuggestionMemoryRecord>> kept = window->memory().records();
             ASSERT_TRUE(kept.ok() && kept->size() == 1);
             SuggestionMemoryRecord record = kept->front();
             record.destination = temp.url(QStringLiteral("c"));
             // Reading the record filled in the unknown field, so saving it unchanged would prove
             // little. With the fields emptied, "weight" survives only if save takes it from the
             // stored copy.
             record.unknownFields = {};
             ASSERT_TRUE(window->memory().save(record).ok());
         },
         R"("weight":2)"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(store->saveBytes(row.stored, row.key).ok()) << row.label;
        row.change();
        Result<std::optional<QByteArray>> saved = store->loadBytes(row.key);
        ASSERT_TRUE(saved.ok() && saved->has_value()) << row.label;
        // The stored bytes already contain the field, so a change that saved nothing at all would
        // pass the next check. This one rules that out.
        EXPECT_NE(**saved, row.stored) << row.label << ": not saved again";
        EXPECT_TRUE((*saved)->contains(row.kept)) << row.label << ": " << (*saved)->toStdString();
    }
}

// A view settings or session record that cannot be read is kept byte for byte by the saves
// the app makes on its own.
// The user's explicit change over a stored view or session that cannot be read: the damaged
// record is set aside byte for byte, the change saved in its place, and the status line says
// so once.
TEST_F(AppModelTest, AnUnreadableViewOrSessionRecordIsSetAsideForTheUsersChange)
{
    const QUrl start = folder(QStringLiteral("unreadable"));
    auto window = model(start);
    settle(*window);
    auto finish = [](QFuture<void> future) { ASSERT_TRUE(waitFor([&] { return future.isFinished(); })); };
    // Four ways to fail: text cut short, an object whose fields are missing or of the wrong type,
    // arrays nested 3000 deep, and a number, 1e400, beyond the range of a double, whose largest
    // value is about 1.8e308.
    const std::vector<QByteArray> damagedForms = {R"({"view":"grid","sort":)", R"({"tabs": 5})",
                                                  QByteArray(3000, '[') + QByteArray(3000, ']'),
                                                  R"({"view":"grid","sort":"name","ascending":true,"grouping":"none",)"
                                                  R"("showHidden":false,"iconSize":1e400})"};
    // Each key is paired with the user action that writes it. Both actions wait for their save, so
    // the store can be read right after the call.
    const std::vector<std::pair<QString, std::function<void()>>> rows = {
        {PaneModel::viewRecordKey(start), [&] {
             window->resizeIcons(8);
             finish(window->activePane()->viewSaves());
         }},
        {QStringLiteral("session.window"), [&] { finish(window->saveSession(QStringLiteral("window"))); }},
    };
    for (const QByteArray& damaged : damagedForms)
        for (const auto& [key, change] : rows) {
            // Shortened because the nested form is 6000 bytes long and would flood the trace.
            SCOPED_TRACE(key.toStdString() + " over " + damaged.left(60).toStdString());
            ASSERT_TRUE(store->saveBytes(damaged, key).ok());
            // Cleared first, so a message found later must come from this change and not from an
            // earlier round.
            window->setStatus(std::nullopt);
            change();
            Result<QStringList> damagedKeys = store->keys(SQLiteStore::damagedPrefix);
            ASSERT_TRUE(damagedKeys.ok());
            // A record set aside is named damaged/, one more path part, and then its old key, as
            // in damaged/x/session.window. The key is escaped because its dot would otherwise
            // match any character.
            const QStringList aside = damagedKeys->filter(QRegularExpression(
                QStringLiteral("^damaged/[^/]+/") + QRegularExpression::escape(key) + QLatin1Char('$')));
            // Exactly one copy: none would mean the bytes were lost, two that a single change set
            // the record aside twice.
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(**store->loadBytes(aside.front()), damaged);
            EXPECT_NE(**store->loadBytes(key), damaged);
            ASSERT_TRUE(waitFor([&] { return window->status() && window->status()->contains(aside.front()); }));
            // Sound now: the next change is saved and says nothing more.
            ASSERT_TRUE(store->remove(aside.front()).ok());
            window->setStatus(std::nullopt);
            change();
            EXPECT_TRUE(store->keys(QStringLiteral("damaged/"))->isEmpty());
            // Another status text is allowed here; only a repeat of the message about the
            // unreadable record is not.
            EXPECT_FALSE(window->status() && window->status()->contains(QStringLiteral("could not be read")));
        }
}

TEST_F(AppModelTest, LibraryFollowsTheTable)
{
    const QUrl start = folder(QStringLiteral("lib"));
    // The order matters: it is compared entry by entry with the beginning of each list that holds
    // the defaults.
    const std::vector<QUrl> defaults4{temp.url(QStringLiteral("home")), temp.url(QStringLiteral("home/Desktop")),
                                      temp.url(QStringLiteral("home/Documents")),
                                      temp.url(QStringLiteral("home/Downloads"))};
    const QString other = temp.url(QStringLiteral("other")).toString();
    const QString downloads = temp.url(QStringLiteral("home/Downloads")).toString();
    struct Row {
        const char* label;
        // No value means that no record is stored, which is not the same as a stored empty list:
        // the first gives the four defaults, the second an empty sidebar.
        std::optional<QByteArray> v2;
        std::optional<QByteArray> legacy;
        size_t expected;
        bool keptAsStored = false;  // an unreadable record (or entry) is left as it is, and said so
    };
    // In the first legacy row Downloads is already among the defaults, so only the other folder is
    // added: 4 + 1 = 5. With a trailing slash Downloads is a different URL and is added too, again
    // 5. In the last row three of the four entries can't be read, which leaves one.
    const std::vector<Row> rows = {
        {"no records: the four defaults", std::nullopt, std::nullopt, 4},
        {"legacy [Downloads, other]: four and other", std::nullopt,
         QJsonDocument(QJsonArray{downloads, other}).toJson(), 5},
        {"legacy Downloads with a trailing slash is another URL", std::nullopt,
         QJsonDocument(QJsonArray{downloads + QLatin1Char('/')}).toJson(), 5},
        {"a stored empty list stays empty", QByteArray("[]"), std::nullopt, 0},
        {"a record unreadable as a whole: defaults shown, the record kept", QByteArray("{}"), std::nullopt, 4, true},
        {"a record cut short: defaults shown, the record kept", QByteArray(R"(["file:///a", "fi)"), std::nullopt, 4,
         true},
        {"unreadable entries: the readable one shown, the record kept",
         QByteArray(R"(["file:///a", 7, "not a url", {"v": 2}])"), std::nullopt, 1, true},
    };
    for (const Row& row : rows) {
        (void)store->remove(AppModel::favouritesKey);
        (void)store->remove(AppModel::legacyFavouritesKey);
        if (row.v2) {
            ASSERT_TRUE(store->saveBytes(*row.v2, AppModel::favouritesKey).ok());
        }
        if (row.legacy) {
            ASSERT_TRUE(store->saveBytes(*row.legacy, AppModel::legacyFavouritesKey).ok());
        }
        auto window = model(start);
        settle(*window);
        EXPECT_EQ(window->favourites().size(), row.expected) << row.label;
        // Favourites taken over from the legacy record come after the defaults, so the first four
        // are the same in every such row.
        if (row.expected >= 4) {
            EXPECT_EQ(std::vector<QUrl>(window->favourites().begin(), window->favourites().begin() + 4), defaults4)
                << row.label;
        }
        // A record has to be there in every row, even where none was stored under this key:
        // loading saves the defaults or the list taken over from the legacy record.
        auto saved = store->loadBytes(AppModel::favouritesKey);
        ASSERT_TRUE(saved.ok() && saved->has_value()) << row.label;
        if (row.keptAsStored) {
            EXPECT_EQ(**saved, *row.v2) << row.label;
            EXPECT_EQ(window->status(), std::optional<QString>(unreadableFavouritesText())) << row.label;
            continue;
        }
        EXPECT_EQ(QJsonDocument::fromJson(**saved).array().size(), qsizetype(row.expected)) << row.label;
    }

    // Unreadable entries ride along with every change, byte for byte, in their order.
    {
        // The space after 7 lies outside the entry and may go, while the one inside {"v": 2} is
        // part of the entry and has to stay. After x is added, a removed and y added, the record
        // holds x, y, 7 and the object, with the unreadable entries behind the readable ones.
        ASSERT_TRUE(store->saveBytes(R"(["file:///a", 7 , {"v": 2}])", AppModel::favouritesKey).ok());
        auto window = model(start);
        settle(*window);
        window->addFavourite(temp.url(QStringLiteral("x")));
        window->removeFavourite(QUrl(QStringLiteral("file:///a")));
        window->addFavourite(temp.url(QStringLiteral("y")));
        settle(*window);
        EXPECT_EQ(window->favourites(), (std::vector<QUrl>{temp.url(QStringLiteral("x")), temp.url(QStringLiteral("y"))}));
        const QByteArray stored = **store->loadBytes(AppModel::favouritesKey);
        EXPECT_TRUE(stored.endsWith(R"(,7,{"v": 2}])")) << stored.toStdString();
    }

    // Adding standardises and adds once; moving past either end saves nothing.
    (void)store->remove(AppModel::favouritesKey);
    auto window = model(start);
    settle(*window);
    // The path standardises to a/c, which is just what the next line adds, so the two calls give
    // one new favourite: 4 + 1 = 5.
    window->addFavourite(QUrl::fromLocalFile(temp.file(QStringLiteral("a/./b/../c"))));
    window->addFavourite(temp.url(QStringLiteral("a/c")));
    settle(*window);
    EXPECT_EQ(window->favourites().size(), 5u);
    EXPECT_EQ(window->favourites().back(), temp.url(QStringLiteral("a/c")));
    const QByteArray before = **store->loadBytes(AppModel::favouritesKey);
    // With this limit any save of the list fails and leaves an error. That makes a needless save
    // visible: the two moves past the ends must leave no message, the real move after them must.
    store->setSizeLimit(64); // room for the key, not for the record
    window->moveFavourite(window->favourites().front(), -1);
    window->moveFavourite(window->favourites().back(), 1);
    settle(*window);
    EXPECT_FALSE(window->errorMessage().has_value());
    window->moveFavourite(window->favourites().front(), 1);
    settle(*window);
    EXPECT_EQ(window->errorMessage(),
              std::optional<QString>(QStringLiteral("The favourite order couldn’t be saved: This saved record is too large.")));
    // Put back before anything else is saved; the searches below have to fit again.
    store->setSizeLimit(SQLiteStore::defaultSizeLimit);
    EXPECT_EQ(**store->loadBytes(AppModel::favouritesKey), before);

    // Saved searches: an empty query saves nothing; the same query twice gives two ids.
    window->saveSearch();
    settle(*window);
    EXPECT_TRUE(window->savedSearches().empty());
    window->activePane()->setQuery(QStringLiteral("report"));
    window->saveSearch();
    window->saveSearch();
    settle(*window);
    ASSERT_EQ(window->savedSearches().size(), 2u);
    EXPECT_NE(window->savedSearches()[0].id, window->savedSearches()[1].id);
    store->setSizeLimit(64); // room for the key, not for the record
    // Taking one of two searches away still writes the list with the other one, and that is too
    // large for the limit as well.
    window->removeSearch(window->savedSearches()[0]);
    settle(*window);
    EXPECT_EQ(window->errorMessage(),
              std::optional<QString>(QStringLiteral("The saved search couldn’t be removed: This saved record is too large.")));
    store->setSizeLimit(SQLiteStore::defaultSizeLimit);

    // One entry without "query": the other shows, the user is told, and saving a search keeps
    // the broken entry as it was.
    QJsonObject broken = window->savedSearches()[0].toJson();
    broken.remove(QStringLiteral("query"));
    // Indented on purpose: an entry that was parsed and written back in compact form would no
    // longer match these bytes in the last check.
    const QByteArray brokenText = QJsonDocument(broken).toJson(QJsonDocument::Indented);
    ASSERT_TRUE(store->saveBytes("[" + QJsonDocument(window->savedSearches()[0].toJson()).toJson() + "," + brokenText + "]",
                                 AppModel::savedSearchesKey)
                    .ok());
    auto reloaded = model(start);
    settle(*reloaded);
    ASSERT_EQ(reloaded->savedSearches().size(), 1u);
    EXPECT_EQ(reloaded->status(), std::optional<QString>(unreadableSearchesText()));
    // One search is added and one removed, so the broken entry has to survive both kinds of
    // change. The readable entry from the record stands first and is the one removed, which leaves
    // "later".
    reloaded->activePane()->setQuery(QStringLiteral("later"));
    reloaded->saveSearch();
    reloaded->removeSearch(reloaded->savedSearches()[0]);
    settle(*reloaded);
    ASSERT_EQ(reloaded->savedSearches().size(), 1u);
    EXPECT_EQ(reloaded->savedSearches()[0].query, QStringLiteral("later"));
    EXPECT_TRUE(store->loadBytes(AppModel::savedSearchesKey)->value().contains(brokenText.trimmed()));
}

// Takes one copy through its whole life, from plan to execution, history and undo, with each step
// using the result of the one before.
TEST_F(AppModelTest, GatewayRunsOnTheRealEngine)
{
    const QUrl source = folder(QStringLiteral("g/src"));
    const QUrl destination = folder(QStringLiteral("g/dst"));
    writeFile(temp.file(QStringLiteral("g/src/a.txt")), "alpha");
    EngineGateway gateway(engine);
    QObject owner;
    std::vector<OperationReceipt> streamed;
    // Receives the receipts written during a run, apart from the future that execute returns; both
    // reports are checked.
    auto subscription = gateway.subscribe(&owner, [&](const ReceiptUpdate& r) { streamed.push_back(*r.receipt); });

    // Two layers: the optional is empty until the callback has run, the Result inside says whether
    // planning succeeded. Hence the wait on has_value, the check of ok, and the double dereference
    // for the plan.
    std::optional<Result<FileOperationPlan>> planned;
    whenFinished(gateway.plan(OperationKind::copy, {temp.url(QStringLiteral("g/src/a.txt"))}, destination,
                              std::nullopt, CollisionPolicy::keepBoth, {}),
                 &owner, [&](Result<FileOperationPlan> p) {
                     EXPECT_TRUE(onMainThread());
                     planned = p;
                 });
    ASSERT_TRUE(waitFor([&] { return planned.has_value(); }));
    ASSERT_TRUE(planned->ok()) << qPrintable(planned->error().text());

    std::optional<Result<OperationReceipt>> ran;
    whenFinished(gateway.execute(**planned), &owner, [&](Result<OperationReceipt> r) { ran = r; });
    ASSERT_TRUE(waitFor([&] { return ran.has_value(); }));
    ASSERT_TRUE(ran->ok());
    EXPECT_EQ(readFile(temp.file(QStringLiteral("g/dst/a.txt"))), QByteArray("alpha"));
    // The updates arrive separately from the result of execute, so the completed receipt may still
    // be on its way when the result is already there.
    ASSERT_TRUE(waitFor([&] {
        return !streamed.empty() && streamed.back().status == OperationStatus::completed;
    }));
    bool sawRunning = false;
    for (const OperationReceipt& r : streamed)
        sawRunning = sawRunning || r.status == OperationStatus::running;
    EXPECT_TRUE(sawRunning);

    std::optional<Result<OperationHistory>> history;
    whenFinished(gateway.history(), &owner, [&](Result<OperationHistory> h) { history = h; });
    ASSERT_TRUE(waitFor([&] { return history.has_value(); }));
    ASSERT_TRUE(history->ok());
    // The run was reported several times, as running and as completed, but all those receipts are
    // one operation and one line of history.
    EXPECT_EQ((*history)->receipts.size(), 1u);

    std::optional<Result<OperationReceipt>> undone;
    whenFinished(gateway.undo((*ran)->id), &owner, [&](Result<OperationReceipt> r) { undone = r; });
    ASSERT_TRUE(waitFor([&] { return undone.has_value(); }));
    ASSERT_TRUE(undone->ok());
    EXPECT_FALSE(QFile::exists(temp.file(QStringLiteral("g/dst/a.txt"))));
    subscription->stop();

    // An unreadable maintenance record: the error, not "active". (Its own data folder: one
    // engine owns a store's journal at a time.)
    auto otherStore = SQLiteStore::open(temp.url(QStringLiteral("data2/Dozi.sqlite")));
    ASSERT_TRUE(otherStore.ok());
    std::shared_ptr<SQLiteStore> other(std::move(otherStore).value());
    // Stored before the engine is made, so the engine meets a record under its external prefix
    // that isn't JSON.
    ASSERT_TRUE(other->saveBytes("not json", FileOperationEngine::externalPrefix + QStringLiteral("0000")).ok());
    auto fresh = std::make_shared<FileOperationEngine>(other, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
    EngineGateway checked(fresh);
    std::optional<Result<EngineActivity>> activity;
    whenFinished(checked.activity(), &owner, [&](Result<EngineActivity> a) { activity = a; });
    ASSERT_TRUE(waitFor([&] { return activity.has_value(); }));
    // The engine by itself counts the unreadable record as a running operation, so that it errs on
    // the side of waiting. The gateway must not pass that on as plain activity, but has to report
    // that it could not tell.
    EXPECT_FALSE(activity->ok());
    EXPECT_TRUE(fresh->hasActiveOperation());
}

// A run writes its receipt after every item. What the main thread takes together is handed on
// as the newest progress write and every change of status, and takes come no closer together
// than the gateway's pace, however fast the writes come.
TEST_F(AppModelTest, GatewayHandsOnTheNewestProgressAndEveryChangeOfStatusAtItsPace)
{
    folder(QStringLiteral("p/src"));
    QList<QUrl> sources;
    // Sixty items mean at least sixty receipt writes, far more than the few updates expected
    // below.
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("p/src/%1.txt").arg(i);
        writeFile(temp.file(name), "x");
        sources.append(temp.url(name));
    }
    EngineGateway gateway(engine);
    QObject owner;
    // One update as it was handed on: the status, the number of items processed, and the moment it
    // arrived, which the check of the pace needs.
    struct Taken {
        OperationStatus status;
        size_t done;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Taken> taken;
    auto subscription = gateway.subscribe(&owner, [&](const ReceiptUpdate& update) {
        taken.push_back({update.receipt->status, update.progress.processed(), std::chrono::steady_clock::now()});
    });
    // Calls the engine directly and not through the gateway, so the whole run is over before this
    // thread can take a single update.
    const auto run = [&](const QString& target) {
        const Result<FileOperationPlan> plan = engine->plan(OperationKind::copy, sources, folder(target), std::nullopt,
                                                            CollisionPolicy::keepBoth, {});
        ASSERT_TRUE(plan.ok()) << qPrintable(plan.error().text());
        // On this thread, whose event loop does not turn meanwhile: every write waits for one take.
        const Result<OperationReceipt> ran = engine->execute(*plan);
        ASSERT_TRUE(ran.ok()) << qPrintable(ran.error().text());
        ASSERT_EQ(ran->status, OperationStatus::completed);
    };

    run(QStringLiteral("p/one"));
    ASSERT_TRUE(waitFor([&] { return !taken.empty() && taken.back().status == OperationStatus::completed; }));
    ASSERT_EQ(taken.size(), 2u); // every progress write and the final one, taken together
    EXPECT_EQ(taken[0].status, OperationStatus::running);
    EXPECT_GE(taken[0].done, 59u); // the newest progress, not the first
    // The final write counts all sixty, while the running one may stand at 59, written before the
    // last item was counted.
    EXPECT_EQ(taken[1].done, 60u);

    run(QStringLiteral("p/two"));
    // Two more updates for the second run, which makes four: again one for the progress and one
    // for the change of status.
    ASSERT_TRUE(waitFor([&] { return taken.size() == 4u && taken.back().status == OperationStatus::completed; }));
    EXPECT_EQ(taken[2].status, OperationStatus::running);
    // Updates 0 and 1 came in one take, 2 and 3 in the next, so the gap between the takes lies
    // between 1 and 2.
    EXPECT_GE(taken[2].at - taken[1].at, 40ms); // the second take waited for the pace
}

TEST_F(AppModelTest, ModelReleasedWithAFuturePending)
{
    // The futures of this gateway stay open until the test resolves them, so the window can be
    // released at a moment when both are surely pending.
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    auto window = model(folder(QStringLiteral("r")));
    // Gives the window time to ask for its history; the assertion below makes sure that there is a
    // pending request to test with.
    spin(30ms);
    ASSERT_FALSE(scripted->histories.empty());
    window->plan(OperationKind::copy, {temp.url(QStringLiteral("r"))}, temp.url(QStringLiteral("r")), std::nullopt, {},
                 false);
    ASSERT_EQ(scripted->plans.size(), 1u);
    window.reset();
    // One future ends with a value and the other with an error, so both paths are tried after the
    // window is gone. There is nothing to compare: the test passes if neither answer reaches into
    // the released model.
    ScriptedGateway::resolve(scripted->histories[0], Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>()));
    ScriptedGateway::resolve(scripted->plans[0].promise, Result<FileOperationPlan>(Error::invalid(QStringLiteral("x"))));
    spin(50ms);
}

TEST_F(AppModelTest, TheStoresAPoolTaskHoldsStayOpenAfterTheirWindowIsGone)
{
    // A settings view's reload or a sidebar edit still on the pool when its window and the
    // services close works on the store through one of these: each alone keeps it open.
    const std::vector<QString> holders{QStringLiteral("memory"), QStringLiteral("workspaces"),
                                       QStringLiteral("settings memory")};
    for (const QString& kept : holders) {
        SCOPED_TRACE(kept.toStdString());
        auto opened = SQLiteStore::open(temp.url(QStringLiteral("own-%1/Dozi.sqlite").arg(kept)));
        ASSERT_TRUE(opened.ok());
        // A copy of the context, so that replacing the store leaves the fixture's own context as
        // it was.
        auto own = std::make_shared<AppContext>(*context);
        own->store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        own->folderAppearances = nullptr; // the shared appearance store stays on the fixture's store
        // Watches the store without owning it. A shared pointer here would keep it open and make
        // the test pass for nothing.
        const std::weak_ptr<SQLiteStore> ownStore = own->store;
        auto window = std::make_unique<AppModel>(own, folder(QStringLiteral("r")), false);
        settle(*window);
        // All three are taken while the window and its context are alive, as a background task
        // would have taken them.
        std::shared_ptr<SuggestionMemoryStore> memory = window->sharedMemory();
        std::shared_ptr<WorkspaceRepository> workspaces = window->workspaceRepository();
        std::shared_ptr<SuggestionMemoryStore> settingsMemory = own->sharedSuggestionMemory(own->store);
        window.reset();
        own.reset();
        // Whatever else the window left running has ended.
        QThreadPool::globalInstance()->waitForDone();
        spin(50ms);
        if (kept != holders[0])
            memory.reset();
        if (kept != holders[1])
            workspaces.reset();
        if (kept != holders[2])
            settingsMemory.reset();
        ASSERT_FALSE(ownStore.expired());
        // The two dropped pointers are null and pass at once, so each round really asks only the
        // kept one, and asks it to read from the store.
        EXPECT_TRUE(!memory || memory->preferences().ok());
        EXPECT_TRUE(!workspaces || workspaces->list().ok());
        EXPECT_TRUE(!settingsMemory || settingsMemory->records().ok());
        memory.reset();
        workspaces.reset();
        settingsMemory.reset();
        // With the last holder gone the store has to close. Were it still open, something else
        // would have been holding it all along.
        EXPECT_TRUE(ownStore.expired());
    }
}

} // namespace
} // namespace dozi::test

namespace dozi::test {
namespace {

TEST(AppSheet, RawValuesAreTheCaseNames)
{
    // In the order of the enum, because the position in this list is cast to the case. A new case
    // needs its name at the same position, or every name after it is compared with the wrong one.
    const QStringList names{"activity",   "rename",     "newFolder",  "tags",     "connect",
                            "workspace",  "editWorkspace", "tidy",    "smartClean", "duplicates",
                            "appearance", "commands",   "viewOptions", "creativeTools"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(toRaw(AppSheet(i)), names[i]);
        EXPECT_EQ(appSheetFromRaw(names[i]), std::optional<AppSheet>(AppSheet(i)));
    }
    // Near misses, since the match is exact: a capital letter or a trailing space is enough to
    // give no case, and an unknown name isn't mapped to a default.
    for (const char* other : {"", "Activity", "sheet", "activity "})
        EXPECT_FALSE(appSheetFromRaw(QString::fromLatin1(other)).has_value()) << other;
}

} // namespace
} // namespace dozi::test
