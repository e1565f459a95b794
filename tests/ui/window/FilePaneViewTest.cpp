/*
 * Covers the file pane's header, strips, menus and overlays, both as rules and in a real window.
 * The rule tests feed plain states and made entries to static functions of FilePaneView and
 * BreadcrumbBar, so they need no window. The others change the active pane or press a control, let
 * the views settle, and then read the widgets, the pane and the stored view record. Settling and
 * listing are separate waits: update() brings the widgets up to date, while waitListed() is needed
 * after a navigation or refresh. Menus are filled when they are about to show, so the tests send
 * that signal before looking for an item.
 */
#include "WindowFixture.h"

#include "common/ByteCount.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/window/BreadcrumbBar.h"
#include "ui/window/FilePaneView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// Builds an entry without touching the disk. The directory flag follows from the kind, both dates
// are left unset, and the id is derived from the path, so two entries with the same name would
// share an id.
FileEntry madeEntry(const QString& name, FileKind kind, qint64 size,
                    FileAvailability availability = FileAvailability::local, bool downloading = false)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/made/") + name);
    return FileEntry(QStringLiteral("1:") + url.path(), url, name, kind == FileKind::folder, false, false, size,
                     std::nullopt, std::nullopt, kind, availability, {}, true, downloading);
}

QUrl at(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

struct FilePaneViewTest : WindowFixture {
    // Looked up on each call, because the active pane can change during a test.
    FilePaneView* paneView() { return window->paneView(app->activePane()); }
    // Settles first, then flushes the window and then the active pane's view. The view may be
    // missing, so it is checked for null.
    void update()
    {
        settleViews();
        window->flush();
        if (FilePaneView* view = paneView())
            view->flush();
    }
    // A title, or "Submenu/Title".
    QAction* action(QMenu* menu, const QString& title)
    {
        // Splits at the first slash: "Sort by/Size" looks for the submenu "Sort by" here and then
        // for "Size" inside it. If no submenu has that text the result is null, with no wider
        // search.
        if (title.contains(QLatin1Char('/'))) {
            const QString submenu = title.section(QLatin1Char('/'), 0, 0);
            for (QAction* item : menu->actions())
                if (item->menu() && item->text() == submenu)
                    return action(item->menu(), title.section(QLatin1Char('/'), 1));
            return nullptr;
        }
        for (QAction* item : menu->actions()) {
            if (item->text() == title)
                return item;
            // A plain title is searched depth first, so an item inside an earlier submenu is found
            // before a later item of this menu. The submenu form avoids that where a title could
            // occur twice.
            if (item->menu())
                if (QAction* inner = action(item->menu(), title))
                    return inner;
        }
        return nullptr;
    }
    std::optional<QJsonObject> viewRecord(const QUrl& folder)
    {
        QFuture<void> saves = app->activePane()->viewSaves();
        // Saves finish in the background, so the record is read after they are done. The wait is
        // for the active pane's saves, whichever folder is asked for.
        EXPECT_TRUE(waitFor([&] { return saves.isFinished(); }));
        auto read = store->loadBytes(PaneModel::viewRecordKey(folder));
        // A failed read and an absent record both give nullopt. The first star below unwraps the
        // read result and the second the optional bytes.
        if (!read.ok() || !read->has_value())
            return std::nullopt;
        return QJsonDocument::fromJson(**read).object();
    }
};

TEST(PaneHeaderRules, SubtitleFilterTitleStripAndDateCaption)
{
    struct Case {
        const char* what;
        PaneHeaderState state;
        const char* subtitle;
        const char* filterTitle;
        GroupingStrip strip;
        bool dateCaption;
    };
    // Starts from the same folder with 37 items and applies one change, so a case lists just the
    // fields that matter to it.
    auto state = [](auto change) {
        PaneHeaderState made;
        made.location = at("/Users/me/Projects");
        made.entryCount = 37;
        change(made);
        return made;
    };
    // The subtitle follows an order: search note, then loading, then query, then the count. The
    // first two cases set a lower-ranked field as well, to show that it loses. Kind shelves need
    // kind grouping and at least one entry, and give way to a query or the list view. A date
    // caption survives a query but not the Downloads groups.
    const std::vector<Case> cases{
        {"search note first", state([](auto& s) { s.searchNote = QStringLiteral("Searched 12 items"); s.isLoading = true; }),
         "Searched 12 items", "All files", GroupingStrip::none, false},
        {"loading", state([](auto& s) { s.isLoading = true; s.query = QStringLiteral("x"); }), "Reading folder…",
         "All files", GroupingStrip::none, false},
        {"query", state([](auto& s) { s.query = QStringLiteral("x"); s.grouping = FileGrouping::kind; }),
         "Search within Projects", "All files", GroupingStrip::none, false},
        {"none", state([](auto& s) { s.entryCount = 0; s.grouping = FileGrouping::kind; }), "0 items", "All files",
         GroupingStrip::none, false},
        {"one", state([](auto& s) { s.entryCount = 1; s.grouping = FileGrouping::kind; }), "1 item", "All files",
         GroupingStrip::kindShelves, false},
        {"kind filter, count before it", state([](auto& s) { s.kindFilter = FileKind::image; s.grouping = FileGrouping::kind; }),
         "37 items", "Images", GroupingStrip::kindShelves, false},
        {"list grouped by kind", state([](auto& s) { s.view = BrowserViewMode::list; s.grouping = FileGrouping::kind; }),
         "37 items", "All files", GroupingStrip::none, false},
        {"columns by date", state([](auto& s) { s.view = BrowserViewMode::columns; s.grouping = FileGrouping::date; }),
         "37 items", "All files", GroupingStrip::none, true},
        {"date with a query", state([](auto& s) { s.query = QStringLiteral("q"); s.grouping = FileGrouping::date; }),
         "Search within Projects", "All files", GroupingStrip::none, true},
        {"Downloads by date", state([](auto& s) {
             s.location = at("/Users/me/Téléchargements");
             // The flag decides, not the folder's name: this folder has another name and gets the
             // groups, while the next case is called Downloads, lacks the flag and gets the plain
             // date caption.
             s.isDownloads = true;
             s.grouping = FileGrouping::date;
             s.showsDownloadsGroups = true;
             s.downloadsGroupTitle = QStringLiteral("Today");
         }), "37 items", "Today", GroupingStrip::downloadsGroups, false},
        {"a folder named Downloads by date", state([](auto& s) { s.location = at("/x/Downloads"); s.grouping = FileGrouping::date; }),
         "37 items", "All files", GroupingStrip::none, true},
        {"search at the root", state([](auto& s) { s.location = at("/"); s.query = QStringLiteral("q"); }),
         "Search within /", "All files", GroupingStrip::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected texts contain characters outside ASCII, such as the ellipsis, so they are
        // decoded as UTF-8.
        EXPECT_EQ(FilePaneView::subtitle(c.state), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(FilePaneView::filterTitle(c.state), QString::fromUtf8(c.filterTitle));
        EXPECT_EQ(FilePaneView::groupingStrip(c.state), c.strip);
        EXPECT_EQ(FilePaneView::showsDateCaption(c.state), c.dateCaption);
    }
    EXPECT_EQ(FilePaneView::sortLabel(FileSort::modified), QStringLiteral("Modified"));
    EXPECT_EQ(FilePaneView::sortLabel(FileSort::added), QStringLiteral("Added"));
}

// A path gives at most four components, the folder itself last. A shorter path starts at the root.
TEST(BreadcrumbComponents, FolderAndAtMostThreeAncestors)
{
    auto paths = [](const QUrl& url) {
        QStringList made;
        for (const QUrl& component : BreadcrumbBar::components(url))
            made.append(component.path());
        return made;
    };
    EXPECT_EQ(paths(at("/")), QStringList{QStringLiteral("/")});
    EXPECT_EQ(paths(at("/Users")), (QStringList{QStringLiteral("/"), QStringLiteral("/Users")}));
    EXPECT_EQ(paths(at("/Users/Shared")),
              (QStringList{QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Users/Shared")}));
    // The full chain has six steps: the root, Users, Shared, Projects, Site and Assets. The last
    // four are kept, so the first crumb is Shared.
    EXPECT_EQ(paths(at("/Users/Shared/Projects/Site/Assets")),
              (QStringList{QStringLiteral("/Users/Shared"), QStringLiteral("/Users/Shared/Projects"),
                           QStringLiteral("/Users/Shared/Projects/Site"), QStringLiteral("/Users/Shared/Projects/Site/Assets")}));
    // Two neighbouring folders with the same name remain two components, because their paths
    // differ.
    EXPECT_EQ(paths(at("/a/x/x")),
              (QStringList{QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/a/x"), QStringLiteral("/a/x/x")}));
}

TEST(KindShelves, OrderCountsAndLocalBytes)
{
    const std::vector<FileEntry> entries{
        madeEntry(QStringLiteral("b.png"), FileKind::image, 2000), madeEntry(QStringLiteral("sub"), FileKind::folder, 0),
        madeEntry(QStringLiteral("a.png"), FileKind::image, 1000),
        madeEntry(QStringLiteral("c.png"), FileKind::image, 5000, FileAvailability::notDownloaded),
        madeEntry(QStringLiteral("d.pdf"), FileKind::document, 700, FileAvailability::local, true)};
    const std::vector<KindShelf> shelves = FilePaneView::kindShelves(entries);
    ASSERT_EQ(shelves.size(), 3u);
    // The order of the shelves does not come from the listing, where an image is the first entry.
    EXPECT_EQ(shelves[0].kind, FileKind::folder);
    EXPECT_EQ(shelves[1].kind, FileKind::image);
    EXPECT_EQ(shelves[2].kind, FileKind::document);
    EXPECT_EQ(FilePaneView::kindSummary(shelves[0]), QStringLiteral("1 physical folder"));
    // Three images are counted, but the bytes are 2000 + 1000 = 3000: the 5000 of the file that is
    // not downloaded are left out.
    EXPECT_EQ(FilePaneView::kindSummary(shelves[1]), QStringLiteral("3 items · ") + formattedByteCount(3000) + QStringLiteral(" local"));
    // The document is local but still downloading, so its 700 bytes do not count either.
    EXPECT_EQ(FilePaneView::kindSummary(shelves[2]), QStringLiteral("1 item · ") + formattedByteCount(0) + QStringLiteral(" local"));
    const std::vector<FileEntry> folders{madeEntry(QStringLiteral("a"), FileKind::folder, 0),
                                         madeEntry(QStringLiteral("b"), FileKind::folder, 0),
                                         madeEntry(QStringLiteral("c"), FileKind::folder, 0)};
    EXPECT_EQ(FilePaneView::kindSummary(FilePaneView::kindShelves(folders)[0]), QStringLiteral("3 physical folders"));
}

TEST_F(FilePaneViewTest, ShelvesToggleAndSwitchTheFilterWithCountsOfTheWholeListing)
{
    openWindow(folder(QStringLiteral("Projects")));
    FolderViewPreferences preferences = app->activePane()->preferences();
    preferences.grouping = FileGrouping::kind;
    app->activePane()->setPreferences(preferences);
    update();
    FilePaneView* view = paneView();
    ASSERT_FALSE(view->kindStrip()->isHidden());
    EXPECT_FALSE(view->kindCaptionLabel()->isHidden());
    QStringList titles;
    for (KindShelfButton* shelf : view->shelves())
        titles.append(shelf->text());
    // "link-to-notes" is a document, its target's kind: no Other shelf.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Folders"), QStringLiteral("Images"), QStringLiteral("Documents"),
                                   QStringLiteral("Video"), QStringLiteral("Audio"), QStringLiteral("Archives")}));
    // The same button is read again after the filter changes, so the shelves have to survive an
    // update rather than be rebuilt.
    KindShelfButton* images = view->shelves()[1];
    EXPECT_EQ(images->toolTip(), QStringLiteral("View images. Files stay in this folder."));
    const QString before = images->summary();
    images->click();
    update();
    EXPECT_EQ(app->activePane()->kindFilter(), FileKind::image);
    EXPECT_TRUE(images->isHighlighted());
    // The summary is unchanged although the pane now shows images alone, so the shelves count the
    // whole listing and not the filtered one.
    EXPECT_EQ(images->summary(), before);
    EXPECT_EQ(view->filterTitleLabel()->text(), QStringLiteral("Images"));
    EXPECT_FALSE(view->clearKindButton()->isHidden());
    // Choosing another shelf replaces the filter directly, without clearing the first one.
    view->shelves()[2]->click();
    update();
    EXPECT_EQ(app->activePane()->kindFilter(), FileKind::document);
    EXPECT_FALSE(images->isHighlighted());
    // A second click on the highlighted shelf removes the filter.
    view->shelves()[2]->click();
    update();
    EXPECT_FALSE(app->activePane()->kindFilter().has_value());
}

TEST_F(FilePaneViewTest, OverlayPrecedenceAndWhoTakesClicks)
{
    openWindow(folder(QStringLiteral("Projects")));
    FilePaneView* view = paneView();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::none);
    EXPECT_TRUE(view->overlayWidget()->isHidden());

    // A kind filter matching nothing in a non-empty folder: empty state, "Clear" offered.
    app->activePane()->setKindFilter(FileKind::installer);
    update();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::empty);
    // Mouse events pass through the empty state to the collection underneath; the error state
    // further down takes them itself.
    EXPECT_TRUE(view->overlayWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(view->clearKindButton()->isHidden());
    view->clearKindButton()->click();
    update();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::none);

    // A refresh with entries listed shows no loading state.
    app->activePane()->refresh();
    update();
    // Rules out the loading state and nothing else, because the refresh may or may not have
    // finished by now.
    EXPECT_NE(view->shownOverlay(), PaneOverlay::loading);
    waitListed(app->activePane());

    // A missing folder: the error state, opaque and taking clicks; the header stays usable.
    app->activePane()->navigate(folder(QStringLiteral("missing")), true);
    waitListed(app->activePane());
    update();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::error);
    EXPECT_FALSE(view->overlayWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view->header()->isEnabled());
    EXPECT_FALSE(view->breadcrumb()->crumbs().isEmpty());
    // Recreated, "Retry" lists it again.
    makeDir(temp.file(QStringLiteral("home/missing")));
    writeFile(temp.file(QStringLiteral("home/missing/back.txt")), "x");
    for (QPushButton* button : view->overlayWidget()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Retry"))
            button->click();
    waitListed(app->activePane());
    update();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::none);

    // Empty folder and no results.
    makeDir(temp.file(QStringLiteral("home/Empty")));
    app->activePane()->navigate(folder(QStringLiteral("Empty")), true);
    waitListed(app->activePane());
    update();
    EXPECT_EQ(view->shownOverlay(), PaneOverlay::empty);
    bool found = false;
    // The overlay holds several labels, so the result is gathered over them and the message may be
    // in any one.
    for (QLabel* label : view->overlayWidget()->findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("Create a folder or drop files here to get started.");
    EXPECT_TRUE(found);
}

TEST_F(FilePaneViewTest, OverlayErrorWinsOverLoadingWinsOverEmpty)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel& pane = *app->activePane();
    EXPECT_EQ(FilePaneView::overlay(pane), PaneOverlay::none);
    pane.navigate(folder(QStringLiteral("nowhere")), true);
    waitListed(&pane);
    EXPECT_EQ(FilePaneView::overlay(pane), PaneOverlay::error);
    pane.navigate(folder(QStringLiteral("Documents")), true);
    // The listing runs in the background and may already have ended, so the expected state depends
    // on isLoading(). Either way the error of the previous folder must be gone as soon as the pane
    // navigates.
    EXPECT_EQ(FilePaneView::overlay(pane), pane.isLoading() ? PaneOverlay::loading : PaneOverlay::empty);
    waitListed(&pane);
    EXPECT_EQ(FilePaneView::overlay(pane), PaneOverlay::empty);
}

TEST_F(FilePaneViewTest, OrganiseActivatesThePaneOnlyForItsSheetsAndSearch)
{
    openWindow(folder(QStringLiteral("Projects")));
    app->toggleSplit();
    update();
    PaneModel* second = app->tabs().front().second;
    waitListed(second);
    FilePaneView* secondView = window->paneView(second);
    auto* tools = app->context()->developerTools.get();
    struct Case {
        const char* item;
        bool activates;
    };
    // The first four items act on the second pane's folder without moving the focus. The last two
    // open a sheet, which belongs to the active pane, so they activate theirs first.
    for (const Case& c : {Case{"Add to Favourites", false}, Case{"Open in Terminal", false},
                          Case{"Open in Editor", false}, Case{"Choose Editor…", false}, Case{"New Folder", true},
                          Case{"Review Tidy Plan…", true}}) {
        // Each case starts with the first pane active and no sheet open; otherwise an earlier
        // activation would carry over into the next result.
        app->activate(app->tabs().front().pane);
        app->setSheet(std::nullopt);
        update();
        // Showing a menu would send this signal. Sending it by hand fills the menu without opening
        // a popup.
        Q_EMIT secondView->organiseMenu()->aboutToShow();
        QAction* item = action(secondView->organiseMenu(), QString::fromUtf8(c.item));
        ASSERT_NE(item, nullptr) << c.item;
        item->trigger();
        EXPECT_EQ(app->secondaryActive(), c.activates) << c.item;
    }
    // The terminal opens the pane's folder; the editor, with none chosen, asks for one twice
    // (opening, then choosing), and each cancel ends silently.
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    const auto opened = developer.applications->openedSoFar();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].application, DeveloperToolsFakes::appURL(DeveloperToolsUI::terminalIdentifier));
    // The terminal gets the folder of the pane whose menu was used, although the other pane was
    // active at the time.
    EXPECT_EQ(opened[0].folder, second->location());
    EXPECT_EQ(developer.chooser->asked, 2);
    EXPECT_TRUE(developer.alerts->shown.empty());
    EXPECT_NE(std::find(app->favourites().begin(), app->favourites().end(), second->location()), app->favourites().end());

    Q_EMIT secondView->organiseMenu()->aboutToShow();
    EXPECT_EQ(action(secondView->organiseMenu(), QStringLiteral("Save Search")), nullptr);
    second->setQuery(QStringLiteral("notes"));
    // The menu is filled anew each time it is about to show, so the query set just now makes Save
    // Search appear.
    Q_EMIT secondView->organiseMenu()->aboutToShow();
    EXPECT_NE(action(secondView->organiseMenu(), QStringLiteral("Save Search")), nullptr);
}

TEST_F(FilePaneViewTest, SortMenuWritesOneFieldAndTheReactionsStoreOrRefresh)
{
    openWindow(folder(QStringLiteral("Projects")));
    FilePaneView* view = paneView();
    PaneModel* pane = app->activePane();
    int listings = 0;
    // Counts finished listings, which tells a preference that needs a new listing from one that
    // just rearranges the entries.
    QObject::connect(pane, &PaneModel::loadedGenerationChanged, [&] { ++listings; });
    struct Case {
        const char* item;
        std::function<bool(const FolderViewPreferences&)> holds;
        bool stores;
        bool lists;
    };
    // The cases run on the same pane and build on each other: by the third, the sort is already by
    // size and the order descending.
    const std::vector<Case> cases{
        {"Sort by/Size", [](const auto& p) { return p.sort == FileSort::size; }, true, false},
        {"Ascending", [](const auto& p) { return !p.ascending; }, true, false},
        {"Group/Date Added", [](const auto& p) { return p.grouping == FileGrouping::date; }, true, false},
        {"Show Hidden Files", [](const auto& p) { return p.showHidden; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const FolderViewPreferences before = pane->preferences();
        Q_EMIT view->sortMenu()->aboutToShow();
        QAction* item = action(view->sortMenu(), QString::fromUtf8(c.item));
        ASSERT_NE(item, nullptr);
        // Reset right before the trigger, so listings from opening the window or from earlier
        // cases are not counted.
        listings = 0;
        item->trigger();
        update();
        waitListed(pane);
        EXPECT_TRUE(c.holds(pane->preferences()));
        const FolderViewPreferences& after = pane->preferences();
        // Adds up the fields that differ from the copy taken before the click. A sum of 1 proves
        // that the item wrote its own field and left the other five alone.
        const int changed = int(after.sort != before.sort) + int(after.ascending != before.ascending)
                            + int(after.grouping != before.grouping) + int(after.showHidden != before.showHidden)
                            + int(after.view != before.view) + int(after.iconSize != before.iconSize);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(listings > 0, c.lists);
        const std::optional<QJsonObject> record = viewRecord(pane->location());
        ASSERT_TRUE(record.has_value());
        // The stored record has to equal the complete preferences, not just the field that
        // changed.
        EXPECT_EQ(*record, after.toJson());
    }
    // The button still shows the sort chosen in the first case, as the later cases left it alone.
    EXPECT_EQ(view->sortButton()->text(), QStringLiteral("Size"));
}

TEST_F(FilePaneViewTest, AViewChangeClearsTheColumnPaneAndNothingRunsForTheStartingValue)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    // Opening a folder must not write a record for it, so the values a pane starts with are not
    // taken for a change.
    EXPECT_FALSE(viewRecord(pane->location()).has_value());
    // This pane belongs to no tab, so activating it makes it the window's column pane.
    PaneModel column(folder(QStringLiteral("Projects/Sub")), store, false, context);
    app->activate(&column);
    ASSERT_EQ(app->columnPane(), &column);
    FolderViewPreferences preferences = pane->preferences();
    preferences.view = BrowserViewMode::list;
    pane->setPreferences(preferences);
    // No update() comes before this check: the pointer is cleared while the preference is being
    // set. It must not outlast the pane, which is a local of this test.
    EXPECT_EQ(app->columnPane(), nullptr);
    // The view mode alone is not stored by the pane view.
    EXPECT_FALSE(viewRecord(pane->location()).has_value());
}

TEST_F(FilePaneViewTest, ACrumbClickRecordsHistoryAndTheHeaderClickActivates)
{
    openWindow(folder(QStringLiteral("Projects/deep/one/two/three/four")));
    FilePaneView* view = paneView();
    // The path is far deeper, but the bar stops at four crumbs: "one", "two", "three" and "four".
    ASSERT_EQ(view->breadcrumb()->crumbs().size(), 4);
    EXPECT_EQ(view->breadcrumb()->crumbs()[0]->text(), QStringLiteral("one"));
    EXPECT_EQ(view->breadcrumb()->crumbs()[0]->toolTip(), temp.file(QStringLiteral("home/Projects/deep/one")));
    const size_t before = app->activePane()->history().size();
    view->breadcrumb()->crumbs()[0]->click();
    waitListed(app->activePane());
    update();
    EXPECT_EQ(app->activePane()->location(), folder(QStringLiteral("Projects/deep/one")));
    // A crumb click adds one step to the history, so going back returns to the deep folder.
    EXPECT_EQ(app->activePane()->history().size(), before + 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("one"));

    app->toggleSplit();
    update();
    app->switchPane();
    ASSERT_TRUE(app->secondaryActive());
    // The view still belongs to the first pane, while switchPane() has moved the focus to the
    // second. A click on the title has to bring it back.
    QTest::mouseClick(view->titleLabel(), Qt::LeftButton);
    EXPECT_FALSE(app->secondaryActive());
}

TEST_F(FilePaneViewTest, ActiveStripOnlyInASplitTab)
{
    openWindow(folder(QStringLiteral("Projects")));
    FilePaneView* view = paneView();
    // With a single pane there is nothing to tell apart, so the strip stays hidden until the tab
    // is split.
    EXPECT_TRUE(view->activeStrip()->isHidden());
    app->toggleSplit();
    update();
    EXPECT_FALSE(view->activeStrip()->isHidden());
    EXPECT_EQ(view->activeStrip()->height(), 2);
    EXPECT_TRUE(view->isActive());
    EXPECT_FALSE(window->paneView(app->tabs().front().second)->isActive());
}

TEST_F(FilePaneViewTest, Screenshots)
{
    // Made before the callback, which runs once for each appearance and uses the folder both
    // times.
    makeDir(temp.file(QStringLiteral("home/Empty")));
    inBothAppearances(folder(QStringLiteral("Projects/deep/one")), QSize(1280, 800), [&] {
        window->setReduceMotion(true);
        // A deep breadcrumb on a grouped grid with one shelf highlighted.
        app->activePane()->navigate(folder(QStringLiteral("Projects")), true);
        waitListed(app->activePane());
        FolderViewPreferences preferences = app->activePane()->preferences();
        preferences.grouping = FileGrouping::kind;
        app->activePane()->setPreferences(preferences);
        app->activePane()->setKindFilter(FileKind::image);
        update();
        saveShot(window.get(), QStringLiteral("29"), QStringLiteral("grouped-grid"));
        app->activePane()->navigate(folder(QStringLiteral("Projects/deep/one/two/three/four")), true);
        waitListed(app->activePane());
        update();
        saveShot(window.get(), QStringLiteral("29"), QStringLiteral("deep-breadcrumb-empty"));
        app->activePane()->navigate(folder(QStringLiteral("Projects")), true);
        waitListed(app->activePane());
        app->activePane()->setQuery(QStringLiteral("zzz-nothing"));
        app->activePane()->runSearch();
        // The search waits on the fixture's scheduler, which is moved on by hand, so the test does
        // not depend on real time. The listing is then waited for as usual.
        scheduler->advance(std::chrono::milliseconds(300));
        waitListed(app->activePane());
        update();
        saveShot(window.get(), QStringLiteral("29"), QStringLiteral("no-results"));
        // No such folder exists, so the listing fails and the error state appears. The split shot
        // after this keeps that state in the first pane.
        app->activePane()->navigate(folder(QStringLiteral("gone")), true);
        waitListed(app->activePane());
        update();
        saveShot(window.get(), QStringLiteral("29"), QStringLiteral("error"));
        app->toggleSplit();
        update();
        waitListed(app->tabs().front().second);
        update();
        saveShot(window.get(), QStringLiteral("29"), QStringLiteral("split-active-strip"));
        // Loading: a grab right after navigating to a folder not listed yet.
        app->activePane()->navigate(folder(QStringLiteral("Empty")), true);
        // Flushes the widgets without update(), whose settling could give the listing time to
        // finish and replace the loading state before the grab.
        window->flush();
        paneView()->flush();
        saveShot(paneView(), QStringLiteral("29"), QStringLiteral("loading"));
        // Lets the listing end before the callback returns, so it does not run on into the next
        // appearance.
        waitListed(app->activePane());
    });
}

} // namespace
} // namespace dozi::test
