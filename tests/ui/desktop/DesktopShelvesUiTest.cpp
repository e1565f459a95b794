/*
 * Checks the desktop shelves in three layers. Plain tests cover the static rules that map screens
 * and windows into the planner's coordinates and choose a Qt platform. A window fixture then
 * drives a lone ShelfWindow through replaceable hooks for the native drag and the mouse button, so
 * a drag needs neither a window manager nor a real pointer. A second fixture runs a
 * DesktopController over a temporary folder and two fixed displays; those tests write files, call
 * start(), then reach the live views through the window registry.
 */
#include "AppModelFixture.h"

#include "desktop/DesktopLayoutPlanner.h"
#include "platform/DesktopWindowPolicy.h"
#include "state/desktop/DesktopController.h"
#include "state/window/PaneModel.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/desktop/DesktopShelfView.h"
#include "ui/desktop/QtShelfWindows.h"
#include "ui/desktop/ShelfWindow.h"

#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace dozi::test {
namespace {

// --- Platform rules ---

TEST(DesktopWindowPolicyTest, ConvertsBetweenQtAndThePlannerSpace)
{
    // The primary screen off the origin, a second screen above it.
    const QRect primary(100, 200, 1920, 1080);
    // Each rectangle is the part of the screen that shelves may use. The first starts 30 px below
    // the primary's top edge, and its height shrinks from 1080 to 1050 to match.
    const std::vector<ScreenFacts> screens{
        {QStringLiteral("DEL"), QStringLiteral("U2720Q"), QStringLiteral("ABC123"), QStringLiteral("DP-1"),
         QRect(100, 230, 1920, 1050)},
        {QString(), QString(), QString(), QStringLiteral("HDMI-1"), QRect(300, -880, 1600, 1080)},
    };
    const std::vector<DesktopDisplayDescriptor> displays = DesktopWindowPolicy::descriptors(screens, primary);
    ASSERT_EQ(displays.size(), 2u);
    // Planner space has its origin at the primary's lower left corner and y grows upwards. The
    // primary's bottom is 200 + 1080 = 1280 and so is this area's (230 + 1050), which gives y = 0;
    // the 30 px taken at the top only reduce the height.
    EXPECT_EQ(displays[0].bounds, (DisplayBounds{QStringLiteral("edid:DEL:U2720Q:ABC123"), 0, 0, 1920, 1050}));
    // Its bottom edge is at -880 + 1080 = 200 on the Qt side, so y = 1280 - 200 = 1080, and x =
    // 300 - 100 = 200.
    EXPECT_EQ(displays[1].bounds, (DisplayBounds{QStringLiteral("output:HDMI-1"), 200, 1080, 1600, 1080}));

    const QRect window(400, 300, 341, 242);
    const ShelfFrame frame = DesktopWindowPolicy::toPlanner(window, primary);
    // The window's bottom is 300 + 242 = 542, so y = 1280 - 542 = 738, and x = 400 - 100 = 300.
    // Converting back must give the same rectangle, or a shelf would shift on each round trip.
    EXPECT_EQ(frame, (ShelfFrame{300, 738, 341, 242}));
    EXPECT_EQ(DesktopWindowPolicy::toScreen(frame, primary), window);
}

TEST(DesktopWindowPolicyTest, DisplayIdentifiersAndNames)
{
    struct Case {
        ScreenFacts screen;
        int index;
        QString id;
        QString name;
    };
    // The rows walk down the fallbacks. An id uses maker, model and serial together; without the
    // serial two equal monitors could not be told apart, so it falls back to the output name, and
    // without that to the index. The name needs no serial, so the second row still reads "DEL
    // U2720Q", and it ends up empty when nothing is known.
    const std::vector<Case> cases{
        {{QStringLiteral("DEL"), QStringLiteral("U2720Q"), QStringLiteral("7"), QStringLiteral("DP-1"), {}}, 0,
         QStringLiteral("edid:DEL:U2720Q:7"), QStringLiteral("DEL U2720Q")},
        {{QStringLiteral("DEL"), QStringLiteral("U2720Q"), QString(), QStringLiteral("DP-1"), {}}, 0,
         QStringLiteral("output:DP-1"), QStringLiteral("DEL U2720Q")},
        {{QString(), QString(), QString(), QStringLiteral("Virtual-1"), {}}, 1, QStringLiteral("output:Virtual-1"),
         QStringLiteral("Virtual-1")},
        {{QString(), QString(), QString(), QString(), {}}, 2, QStringLiteral("2"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopWindowPolicy::displayID(c.screen, c.index), c.id);
        EXPECT_EQ(DesktopWindowPolicy::displayName(c.screen), c.name);
    }
}

TEST(DesktopWindowPolicyTest, ShelvesNeedQtsXcbPlatform)
{
    EXPECT_FALSE(DesktopWindowPolicy::unavailableReason(QStringLiteral("xcb")));
    EXPECT_EQ(DesktopWindowPolicy::unavailableReason(QStringLiteral("wayland")), DesktopController::unavailableText);
    // With an X display and no platform given, xcb is preferred whatever the last flag says. A
    // platform that is already given, or a missing display, yields no preference.
    EXPECT_EQ(DesktopWindowPolicy::preferredPlatform(":0", {}, false), QByteArray("xcb"));
    EXPECT_EQ(DesktopWindowPolicy::preferredPlatform(":0", {}, true), QByteArray("xcb"));
    EXPECT_FALSE(DesktopWindowPolicy::preferredPlatform(":0", "wayland", true));
    EXPECT_FALSE(DesktopWindowPolicy::preferredPlatform({}, {}, false));
}

// A shelf window whose drag the test drives: no window manager, a button the test holds.
struct ShelfWindowTest : ::testing::Test {
    // The hooks capture this and read the fixture's fields on each call, so a test steers the
    // window by changing buttonDown and reads the outcome from the counters.
    ShelfWindowTest()
    {
        ShelfWindow::Seams seams;
        // Returning false says that no native move has started, which leaves the window to follow
        // the pointer positions that the test feeds in.
        seams.nativeDrag = [this](ShelfWindow&) {
            ++nativeAsked;
            return false;
        };
        seams.mouseButtonDown = [this] { return buttonDown; };
        window = std::make_unique<ShelfWindow>(FileKind::image, seams);
        window->onUserMoveFinished = [this](ShelfWindow&) { ++reported; };
    }
    // The y given here is the shelf's lower edge, as in planner space; x stays at 20 and the width
    // at 341, so tests vary only what they check.
    static ShelfPlacement placement(double y, double height, bool collapsed)
    {
        return ShelfPlacement{FileKind::image, QStringLiteral("main"), 20, y, 341, height, collapsed, 64};
    }
    // The window learns of a release by polling the button, not from an event. Waiting three poll
    // intervals lets at least one poll see the button up and finish the drag before the test goes
    // on.
    void release()
    {
        buttonDown = false;
        QTest::qWait(int(ShelfWindow::buttonPoll.count()) * 3);
    }

    bool buttonDown = false;
    int reported = 0;
    int nativeAsked = 0;
    // Declared last, so it is destroyed first, while the fields its hooks refer to still exist.
    std::unique_ptr<ShelfWindow> window;
};

TEST_F(ShelfWindowTest, PlacementFrames)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dozi Desktop · Images"));
    window->applyPlacementFrame(placement(613, 242, true), false);
    // Collapsing keeps the top edge in place: the top is 613 + 242 = 855, the collapsed height is
    // 54, so the lower edge moves up to 855 - 54 = 801.
    EXPECT_EQ(window->shelfFrame(), (ShelfFrame{20, 801, 341, 54}));
    window->applyPlacementFrame(placement(613, 40, true), false);
    // A shelf already lower than 54 keeps its own height when collapsed: 40 stays 40, so the lower
    // edge stays at 613.
    EXPECT_EQ(window->shelfFrame(), (ShelfFrame{20, 613, 341, 40}));

    // Unchanged and with content: left where it is; reconciling sets it again.
    window->setContent(new QWidget);
    // Marks this placement as already applied, so the call below counts as unchanged although the
    // window has been moved away to x = 500.
    window->lastPlacement = placement(613, 242, false);
    window->setShelfFrame(ShelfFrame{500, 500, 341, 242});
    window->applyPlacementFrame(placement(613, 242, false), false);
    EXPECT_EQ(window->shelfFrame().x, 500);
    window->applyPlacementFrame(placement(613, 242, false), true);
    EXPECT_EQ(window->shelfFrame().x, 20);
}

TEST_F(ShelfWindowTest, DragsReportOnlyAMoveOfTheirOwn)
{
    window->applyPlacementFrame(placement(300, 242, false), true);
    const QPoint press = window->geometry().center();

    buttonDown = true;
    window->performShelfDrag(press);
    // One pixel each way stays under the distance that turns a press into a drag.
    window->followPointer(press + QPoint(1, 1));
    release();
    EXPECT_EQ(reported, 0) << "an unmoved drag reported";
    // A click is no move: the window manager is never asked for one it would keep waiting on.
    EXPECT_EQ(nativeAsked, 0);

    buttonDown = true;
    window->performShelfDrag(press);
    // The two steps are offsets from the press point, not from each other, so the shelf ends at 20
    // + 80 = 100 and not at 140. The native move is asked for once per drag, not once per step.
    window->followPointer(press + QPoint(40, 10));
    window->followPointer(press + QPoint(80, 20));
    release();
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(nativeAsked, 1);
    EXPECT_EQ(window->shelfFrame().x, 100);

    // An arrange during a drag waits for the release and is not reported.
    buttonDown = true;
    window->performShelfDrag(window->geometry().center());
    window->followPointer(window->geometry().center() + QPoint(30, 0));
    window->applyPlacementFrame(placement(100, 242, false), true);
    // The drag started at x = 100 and moved by 30. The placement given meanwhile asks for x = 20
    // and must not pull the shelf from under the pointer.
    EXPECT_EQ(window->shelfFrame().x, 130);
    release();
    EXPECT_EQ(reported, 1);
    // On release the waiting placement wins over the dragged position. The report count stays at
    // 1, since reporting this end would pass off an arranged position as the user's choice.
    EXPECT_EQ(window->shelfFrame(), (ShelfFrame{20, 100, 341, 242}));
}

// --- The card on the real controller ---

class OneDisplay : public DisplaySource {
public:
    std::vector<DesktopDisplayDescriptor> displays() const override { return list; }
    // There are two displays despite the class name, the second directly to the right of the
    // first, so that a shelf has somewhere to move. The ampersand in the first name exercises the
    // escaping of menu texts.
    std::vector<DesktopDisplayDescriptor> list{
        {QStringLiteral("main"), QStringLiteral("Studio & Co"), DisplayBounds{QStringLiteral("main"), 0, 0, 1440, 875}},
        {QStringLiteral("side"), QStringLiteral("Side"), DisplayBounds{QStringLiteral("side"), 1440, 0, 1000, 700}}};
};

struct DesktopShelfViewTest : AppModelFixture {
    DesktopShelfViewTest()
    {
        desktop = temp.file(QStringLiteral("Desk"));
        makeDir(desktop);
        context->environment.desktopDirectory = desktop;
    }
    // The controller goes first, while the windows and the context it was built on are still
    // alive.
    ~DesktopShelfViewTest() override { controller.reset(); }

    // Enables the shelves and waits until the first listing has loaded. Tests write their starting
    // files before this call so that the listing contains them. A failed ASSERT leaves only this
    // function, not the calling test.
    void start()
    {
        auto seams = [] {
            ShelfWindow::Seams none;
            none.nativeDrag = [](ShelfWindow&) { return false; };
            none.mouseButtonDown = [] { return false; };
            return none;
        };
        windows = std::make_shared<QtShelfWindows>(seams);
        controller = std::make_unique<DesktopController>(
            *context, DesktopController::Platform{windows, std::make_shared<OneDisplay>(), nullptr, {}});
        QFuture<void> run = controller->enableRun();
        ASSERT_TRUE(waitFor([&] { return run.isFinished(); }));
        ASSERT_TRUE(controller->isEnabled());
        ASSERT_TRUE(waitFor([&] { return !controller->model()->activePane()->isLoading(); }));
        // Leaves time for work queued after loading, so tests start from settled views.
        spin(std::chrono::milliseconds(250));
    }
    // Null when the kind has no window or its content is another type of widget. Fetch the view
    // again after a collapse or a move to another display instead of relying on an older pointer.
    DesktopShelfView* view(FileKind kind)
    {
        ShelfWindow* window = windows->window(kind);
        return window ? qobject_cast<DesktopShelfView*>(window->content()) : nullptr;
    }

    QString desktop;
    std::shared_ptr<QtShelfWindows> windows;
    std::unique_ptr<DesktopController> controller;
};

TEST_F(DesktopShelfViewTest, NamesFollowTheKind)
{
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    writeFile(desktop + QStringLiteral("/clip.mp4"), "mp4");
    start();
    DesktopShelfView* images = view(FileKind::image);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->accessibleName(), QStringLiteral("Images Desktop shelf"));
    EXPECT_EQ(images->collapseButton()->accessibleName(), QStringLiteral("Collapse Images shelf"));
    EXPECT_EQ(images->collapseButton()->toolTip(), QStringLiteral("Collapse or expand shelf"));
    EXPECT_TRUE(images->findChild<QToolButton*>(QString(), Qt::FindChildrenRecursively));
    bool options = false;
    for (QToolButton* button : images->findChildren<QToolButton*>())
        options = options || button->accessibleName() == QStringLiteral("Images shelf options");
    EXPECT_TRUE(options);
    ASSERT_TRUE(view(FileKind::video));
    EXPECT_EQ(view(FileKind::video)->accessibleName(), QStringLiteral("Video Desktop shelf"));
    // Every shelf lists the Desktop folder: a screen reader tells the lists apart by their shelf.
    images->collection()->updateNow();
    view(FileKind::video)->collection()->updateNow();
    EXPECT_EQ(images->collection()->collectionView()->accessibleName(), QStringLiteral("Images on the Desktop"));
    EXPECT_EQ(view(FileKind::video)->collection()->collectionView()->accessibleName(),
              QStringLiteral("Video on the Desktop"));
    EXPECT_EQ(windows->window(FileKind::video)->windowTitle(), QStringLiteral("Dozi Desktop · Video"));

    // A collapsed shelf keeps a view with its title row but has no collection, so callers must
    // check collection() for null before using it.
    controller->collapse(FileKind::image);
    ASSERT_TRUE(view(FileKind::image));
    EXPECT_EQ(view(FileKind::image)->collapseButton()->accessibleName(), QStringLiteral("Expand Images shelf"));
    EXPECT_FALSE(view(FileKind::image)->collection());
}

TEST(DesktopShelfViewRules, CountAndOverlay)
{
    EXPECT_EQ(DesktopShelfView::countText(12, true), QStringLiteral("12+"));
    EXPECT_EQ(DesktopShelfView::countText(12, false), QStringLiteral("12"));
    using O = DesktopShelfView::Overlay;
    struct Case {
        bool error, loading, empty;
        O overlay;
    };
    // An error wins over everything, even over items already listed. Loading shows only while
    // there is nothing to list; with items present a reload stays silent, so the shelf does not
    // flicker on each refresh.
    for (const Case& c : std::vector<Case>{{true, true, false, O::error},
                                           {true, false, true, O::error},
                                           {false, true, true, O::reading},
                                           {false, true, false, O::none},
                                           {false, false, true, O::empty},
                                           {false, false, false, O::none}})
        EXPECT_EQ(DesktopShelfView::overlayFor(c.error, c.loading, c.empty), c.overlay);
}

TEST_F(DesktopShelfViewTest, MenuFooterAndReset)
{
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    writeFile(desktop + QStringLiteral("/b.pdf"), "pdf");
    start();
    DesktopShelfView* images = view(FileKind::image);
    ASSERT_TRUE(images);
    std::unique_ptr<QMenu> menu(images->buildMenu(nullptr));
    // Separators are kept as dashes, so their positions are compared too and list positions equal
    // action indexes: 8 is the display submenu and 10 the reset, both used below.
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Open Desktop in Dozi"), QStringLiteral("Activity && Recovery…"),
                                  QStringLiteral("Asset Lens && Folder Checkpoints…"), QStringLiteral("—"),
                                  QStringLiteral("Compact Icons"), QStringLiteral("Comfortable Icons"),
                                  QStringLiteral("Larger Shelf"), QStringLiteral("Smaller Shelf"),
                                  QStringLiteral("Move Shelf to Display"), QStringLiteral("—"),
                                  QStringLiteral("Reset Shelf Layout"), QStringLiteral("Disable Desktop Shelves")}));
    QMenu* displays = menu->actions()[8]->menu();
    ASSERT_TRUE(displays);
    ASSERT_EQ(displays->actions().size(), 2);
    // Qt takes a single ampersand in a menu text as a shortcut mark, so a display name needs it
    // doubled to show one.
    EXPECT_EQ(displays->actions()[0]->text(), QStringLiteral("Studio && Co"));
    displays->actions()[1]->trigger();
    EXPECT_EQ(controller->placements()[1].displayID, QStringLiteral("side"));

    // The footer: the default status, then a long status in at most two lines.
    images = view(FileKind::image);
    EXPECT_EQ(images->statusLabel()->text(), DesktopShelfView::defaultStatus);
    controller->model()->setStatus(QStringLiteral("Moved 12 items to Archive, then sorted the rest by kind and date "
                                                  "so that the shelves read well"));
    // The label follows the model on a later turn, so its text has to be waited for.
    ASSERT_TRUE(waitFor([&] { return images->statusLabel()->text() != DesktopShelfView::defaultStatus; }));
    EXPECT_LE(images->statusLabel()->maximumHeight(), 2 * images->statusLabel()->fontMetrics().lineSpacing());

    // A reset from one shelf's menu puts the others back too.
    controller->resize(FileKind::document, true);
    std::unique_ptr<QMenu> again(images->buildMenu(nullptr));
    again->actions()[10]->trigger();
    // The defaults also undo the earlier move of the image shelf to the side display, not just the
    // resize of the document shelf.
    EXPECT_EQ(controller->placements(), DesktopLayoutPlanner::defaults(controller->displayBounds()));
    // Checks the real window as well, since stored placements could be reset without the frame
    // following.
    EXPECT_EQ(windows->window(FileKind::document)->shelfFrame().width,
              DesktopLayoutPlanner::defaults(controller->displayBounds())[FileKind::document].width);
}

TEST_F(DesktopShelfViewTest, OnlyTheTitleRowDrags)
{
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    start();
    ShelfWindow* window = windows->window(FileKind::image);
    DesktopShelfView* images = view(FileKind::image);
    ASSERT_TRUE(window && images);
    QTest::mousePress(images->collapseButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isUserDragging());
    QTest::mouseRelease(images->collapseButton(), Qt::LeftButton);
    // Clears any drag state, so the next check can only pass because of its own press.
    window->cancelUserDrag();
    QTest::mousePress(images->dragRegion(), Qt::LeftButton, {}, QPoint(5, 5));
    // Read straight after the press: the button hook of this fixture reports the button as up, so
    // a later poll would end the drag.
    EXPECT_TRUE(window->isUserDragging());
    window->cancelUserDrag();
}

TEST_F(DesktopShelfViewTest, AnArrangeWithUnchangedPlacementsRebuildsNoView)
{
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    writeFile(desktop + QStringLiteral("/b.pdf"), "pdf");
    start();
    // Comparing this count before and after shows whether a view was hosted anew, which would cost
    // the user the scroll position and selection held by the old one.
    const int hosted = windows->hostedCount();
    controller->arrange(false);
    writeFile(desktop + QStringLiteral("/c.png"), "png");
    controller->model()->activePane()->refresh();
    ASSERT_TRUE(waitFor([&] { return view(FileKind::image)->entries().size() == 2; }));
    // A rebuild might come late, after the new entry is listed, so the test waits before it claims
    // that none happened.
    spin(std::chrono::milliseconds(250));
    EXPECT_EQ(windows->hostedCount(), hosted);
}

// A shelf with one item shows it whole without a scroll bar at every size the shelf is given
// (the planner's default, Smaller and Larger) and every icon size it offers (the default,
// compact and comfortable); a larger shelf holds a row of three tiles whole.
TEST_F(DesktopShelfViewTest, EveryShelfShowsARowOfTilesWholeWithoutAScrollBar)
{
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    start();
    ShelfWindow* window = windows->window(FileKind::image);
    ASSERT_TRUE(window);
    // A scroll bar in a hidden window is never visible, so without this the checks on it would
    // pass for any layout.
    window->show();
    // Resizes the shelf, waits until the grid lists the given number of tiles, then requires each
    // tile to lie fully inside the viewport with nothing to scroll.
    const auto check = [&](QSize size, int tiles) {
        window->setGeometry(QRect(window->pos(), size));
        spin(std::chrono::milliseconds(100));
        DoziCollectionView* grid = view(FileKind::image)->collection()->collectionView();
        ASSERT_TRUE(waitFor([&] { return grid->collectionLayout().totalItems() == tiles; }));
        // The fitted sizes come on a later turn.
        const auto whole = [&] {
            const QRectF shown(QPointF(0, 0), QSizeF(grid->viewport()->size()));
            for (int item = 0; item < tiles; ++item)
                if (!shown.contains(grid->collectionLayout().itemRect({0, item})))
                    return false;
            return !grid->verticalScrollBar()->isVisible();
        };
        // The result is ignored on purpose: if the wait runs out, the checks below fail one by one
        // and say which tile does not fit and by how much.
        waitFor(whole);
        EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
        // A maximum of 0 means there is nothing to scroll, which a merely hidden bar would not
        // prove.
        EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
        const QRectF shown(QPointF(0, 0), QSizeF(grid->viewport()->size()));
        for (int item = 0; item < tiles; ++item)
            EXPECT_TRUE(shown.contains(grid->collectionLayout().itemRect({0, item})))
                << item << " of " << tiles << ": " << grid->collectionLayout().itemRect({0, item}).height() << " in "
                << shown.height();
    };
    // The empty value must come first: it leaves the density alone, and once setDensity has been
    // called nothing here brings the default back.
    for (const std::optional<bool> compact : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        if (compact)
            controller->setDensity(FileKind::image, *compact);
        for (const QSize size : {QSize(341, 242), QSize(320, 230), QSize(460, 340), QSize(320, 212)}) {
            SCOPED_TRACE((compact ? (*compact ? "compact " : "comfortable ") : "default ") + std::to_string(size.width())
                         + "x" + std::to_string(size.height()));
            check(size, 1);
        }
    }
    // Room for three tiles in one row: no bar narrows it.
    for (const char* name : {"b.png", "c.png"})
        writeFile(desktop + QLatin1Char('/') + QLatin1String(name), "png");
    // No refresh is asked for; check() waits until the two new files turn up in the grid. The
    // density is still comfortable, left by the last pass of the loop above.
    check(QSize(460, 340), 3);
    EXPECT_EQ(view(FileKind::image)->collection()->collectionView()->collectionLayout().itemsPerRow(), 3);
    // Four on a short shelf (a 1024 x 700 screen's 212, Smaller, the default) take one row of
    // narrower tiles, each still wider than its icon.
    writeFile(desktop + QStringLiteral("/d.png"), "png");
    for (const QSize size : {QSize(320, 212), QSize(320, 230), QSize(341, 242)}) {
        SCOPED_TRACE("four on " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        check(size, 4);
        const CollectionLayout& layout = view(FileKind::image)->collection()->collectionView()->collectionLayout();
        EXPECT_EQ(layout.itemsPerRow(), 4);
        // The lower bound is the smallest icon plus a margin on both sides, so fitting four in a
        // row may narrow the tiles but not cut into the icons.
        EXPECT_GE(layout.metrics().item.width(), DesktopShelfView::minimumIconSize + 2 * DesktopShelfView::narrowTileMargin);
    }
    // On the larger shelf only the fit is required; how the four tiles are split into rows is left
    // open.
    check(QSize(460, 340), 4);
}

} // namespace
} // namespace dozi::test
