/*
 * Runs the desktop shelves' controller against recorded windows, a list of displays that the test
 * edits and, where needed, a folder probe that the test holds open. A typical test prepares the
 * Desktop folder, the stored layout or the displays, makes the controller and waits for its
 * enabling run to end. It then changes files, displays or shelves and looks at the placements, the
 * recorded windows and the store. Listings, display changes and saves take effect with a delay, so
 * tests wait or let the event loop spin before they check those.
 */
#include "AppModelFixture.h"

#include "desktop/DesktopLayoutPlanner.h"
#include "state/desktop/DesktopController.h"
#include "state/window/PaneModel.h"
#include "support/StoredBytes.h"
#include "support/TempDir.h"

#include <QPromise>
#include <QRegularExpression>

#include <map>
#include <set>

namespace dozi::test {
namespace {

// The shelf windows as the platform would keep them, recorded (no display here).
class RecordingShelfWindows : public ShelfWindows {
public:
    // Frame and content are set by separate calls and noted apart: framedFrom is the placement the
    // frame was last taken from, lastPlacement the one the content was last hosted for. The move
    // callback is kept so that a test can play a drag by the user.
    struct Window {
        MoveFinished onMoved;
        std::optional<ShelfPlacement> lastPlacement;
        std::optional<ShelfPlacement> framedFrom;
        bool shown = false;
        int hosted = 0;
    };

    // Making a kind again replaces its window but adds another entry to made, which therefore
    // counts creations and not the windows that exist.
    void make(FileKind kind, MoveFinished onUserMoveFinished) override
    {
        Window window;
        window.onMoved = std::move(onUserMoveFinished);
        windows[kind] = window;
        made.push_back(kind);
    }
    bool has(FileKind kind) const override { return windows.count(kind) != 0; }
    // Skips the frame when the content is already hosted for an equal placement, unless the caller
    // asks to reconcile. As the comparison is with lastPlacement, a frame is taken again on each
    // call until host has run. A kind that was never made throws.
    void applyPlacementFrame(FileKind kind, const ShelfPlacement& placement, bool reconcileFrames) override
    {
        Window& window = windows.at(kind);
        if (!reconcileFrames && window.lastPlacement == placement)
            return;
        window.framedFrom = placement;
    }
    // A new window has no placement yet, and an empty optional differs from any value, so it
    // always asks for content.
    bool needsContent(FileKind kind, const ShelfPlacement& placement) const override
    {
        return windows.at(kind).lastPlacement != placement;
    }
    // Storing the placement is what makes needsContent false and lets applyPlacementFrame skip the
    // next equal one.
    void host(FileKind kind, const ShelfPlacement& placement, DesktopController&, AppModel&) override
    {
        Window& window = windows.at(kind);
        window.lastPlacement = placement;
        ++window.hosted;
    }
    void show(FileKind kind) override { windows.at(kind).shown = true; }
    void hide(FileKind kind) override { windows.at(kind).shown = false; }
    void releaseAll() override { windows.clear(); }
    bool isActive() const override { return active; }

    // The map keeps its keys sorted, so the kinds come out in enumerator order however the windows
    // were made. The tests compare against lists in that order.
    std::vector<FileKind> shown() const
    {
        std::vector<FileKind> kinds;
        for (const auto& [kind, window] : windows)
            if (window.shown)
                kinds.push_back(kind);
        return kinds;
    }

    std::map<FileKind, Window> windows;
    // Kept when all windows are released, so a test can tell that a run made none by comparing the
    // size before and after.
    std::vector<FileKind> made;
    bool active = false;
};

// Editing the list tells the controller nothing by itself: a test has to emit changed afterwards.
class FakeDisplays : public DisplaySource {
public:
    std::vector<DesktopDisplayDescriptor> displays() const override { return list; }
    std::vector<DesktopDisplayDescriptor> list;
};

// Uses one id for the descriptor and its bounds, so the two always agree. The vertical axis points
// up: y is the lower edge, and y plus height the upper one.
DesktopDisplayDescriptor display(const QString& id, double x, double y, double width, double height)
{
    return DesktopDisplayDescriptor{id, QStringLiteral("Screen ") + id, DisplayBounds{id, x, y, width, height}};
}

struct DesktopControllerTest : AppModelFixture {
    // Sends the controller to a folder inside the temporary directory instead of the user's
    // Desktop. Setting it through the environment also makes this a fixture run, in which the
    // stored default is left alone.
    DesktopControllerTest()
    {
        desktop = temp.file(QStringLiteral("Desk"));
        makeDir(desktop);
        context->environment.desktopDirectory = desktop;
        displays->list = {display(QStringLiteral("main"), 0, 0, 1440, 875)};
    }
    // Answers the probes that a test left open before the controller goes, so no run is left
    // waiting for one. An empty result stands for a folder that could be read.
    ~DesktopControllerTest() override
    {
        for (auto& promise : heldProbes)
            if (!promise->future().isFinished()) {
                promise->addResult(std::nullopt);
                promise->finish();
            }
        controller.reset();
    }

    // The new controller is built before the assignment destroys the old one, and both share the
    // recorded windows. A test that needs the old one gone first has to reset it itself.
    DesktopController& make(bool holdProbe = false)
    {
        DesktopController::Platform platform{windows, displays, wake, {}};
        if (holdProbe)
            platform.probe = [this](const QUrl&) {
                // A promise cannot be copied, so it is shared between this function and the list
                // through which the test answers it later.
                auto promise = std::make_shared<QPromise<std::optional<QString>>>();
                // Started but not finished, so the enabling run stays open until the test adds a
                // result and finishes it.
                promise->start();
                heldProbes.push_back(promise);
                return promise->future();
            };
        controller = std::make_unique<DesktopController>(*context, std::move(platform));
        return *controller;
    }
    // The end of the run alone is no success, as it also ends after an error. False can therefore
    // mean a timeout or shelves that stayed off.
    bool enableAndWait()
    {
        QFuture<void> run = controller->enableRun();
        return waitFor([&] { return run.isFinished(); }) && controller->isEnabled();
    }
    // Waits until the shelves' pane has listed and the debounced arrange ran.
    void settleListing()
    {
        ASSERT_TRUE(waitFor([&] { return !controller->model()->activePane()->isLoading(); }));
        spin(std::chrono::milliseconds(250));
    }
    // Gives nothing both when no layout was saved and when the read failed, so a test can use it
    // to wait for the first save.
    std::optional<std::vector<ShelfPlacement>> savedLayout()
    {
        Result<std::optional<QByteArray>> bytes = store->loadBytes(shelfLayoutKey);
        if (!bytes.ok() || !bytes->has_value())
            return std::nullopt;
        return decodeShelfLayout(**bytes).value();
    }
    // Gives a reference, so tests that compare before and after take a copy first.
    const ShelfPlacement& placementOf(FileKind kind)
    {
        for (const ShelfPlacement& p : controller->placements())
            if (p.kind == kind)
                return p;
        // A function that returns a value cannot use the ASSERT macros; the exception ends the
        // test as failed instead.
        throw std::runtime_error("no placement");
    }

    QString desktop;
    std::shared_ptr<RecordingShelfWindows> windows = std::make_shared<RecordingShelfWindows>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<WakeSource> wake = std::make_shared<WakeSource>();
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> heldProbes;
    std::unique_ptr<DesktopController> controller;
};

TEST_F(DesktopControllerTest, TheDefaultIsReadAndWrittenOnlyOutsideFixtureRuns)
{
    // Stored as on, yet the controller must stay off in a fixture run, and switching it on and off
    // must not write to the value either.
    defaults->setValue(DesktopController::enabledKey, true);
    make();
    spin(std::chrono::milliseconds(50));
    EXPECT_FALSE(controller->isEnabling());
    EXPECT_FALSE(controller->isEnabled());
    ASSERT_TRUE(enableAndWait());
    controller->disable();
    EXPECT_EQ(defaults->value(DesktopController::enabledKey), QVariant(true));

    // Without the fixture variables the stored default switches the shelves on, and
    // switching off writes it.
    controller.reset();
    context->environment = AppEnvironment();
    // The empty environment no longer names a Desktop folder, so the temporary one is given here.
    // Without this line the shelves would take up whatever folder the locations hold.
    context->locations.desktop = QUrl::fromLocalFile(desktop);
    make();
    // Nothing has called enableRun here: the stored default alone switches the shelves on.
    ASSERT_TRUE(waitFor([&] { return controller->isEnabled(); }));
    controller->disable();
    EXPECT_EQ(defaults->value(DesktopController::enabledKey), QVariant(false));
}

TEST_F(DesktopControllerTest, RunsDoNotOverlapAndAreAbandonedBySwitchingOff)
{
    // With the probe held, the run stops at a known point and the test can act in the middle of
    // it.
    make(true);
    QFuture<void> first = controller->enableRun();
    EXPECT_TRUE(controller->isEnabling());
    QFuture<void> second = controller->enableRun();
    // A call during a run returns a finished future and starts no second probe. The future being
    // finished thus does not mean that the shelves are on.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(heldProbes.size(), 1u);

    // Switched off while the probe is held: the run ends without touching anything.
    controller->disable();
    EXPECT_FALSE(controller->isEnabling());
    // The answer comes after switching off and is an error text. It must not turn up in error(),
    // since the run it belongs to was given up.
    heldProbes[0]->addResult(QStringLiteral("Permission denied"));
    heldProbes[0]->finish();
    ASSERT_TRUE(waitFor([&] { return first.isFinished(); }));
    spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(controller->error());
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isEnabling());
    EXPECT_TRUE(windows->made.empty());

    // toggle while enabling switches off instead of starting a second run.
    controller->toggle();
    // A toggle may start its run a little later, so this waits for it. The second toggle takes
    // effect at once and needs no wait.
    ASSERT_TRUE(waitFor([&] { return controller->isEnabling(); }));
    controller->toggle();
    EXPECT_FALSE(controller->isEnabling());
    spin(std::chrono::milliseconds(20));
    // One probe from the first run and one from the toggle: neither the overlapping call nor the
    // switching off asked for another.
    EXPECT_EQ(heldProbes.size(), 2u);

    // enable while on does nothing.
    make();
    ASSERT_TRUE(enableAndWait());
    const size_t made = windows->made.size();
    EXPECT_TRUE(controller->enableRun().isFinished());
    EXPECT_EQ(windows->made.size(), made);
}

TEST_F(DesktopControllerTest, AnUnreadableDesktopOrLayoutLeavesTheShelvesOff)
{
    const QString missing = temp.file(QStringLiteral("Gone"));
    context->environment.desktopDirectory = missing;
    make();
    QFuture<void> run = controller->enableRun();
    ASSERT_TRUE(waitFor([&] { return run.isFinished(); }));
    ASSERT_TRUE(controller->error());
    // Only the start and the end are compared, because the part between them is the reason and
    // depends on the system.
    EXPECT_TRUE(controller->error()->startsWith(QStringLiteral("Dozi couldn’t open Desktop. ")));
    EXPECT_TRUE(controller->error()->endsWith(
        QStringLiteral(" Choose Desktop in a file-manager window to check its access.")));
    EXPECT_FALSE(controller->isEnabled());

    // A layout cut short or empty (0 bytes) cannot be read at all: the shelves stay off, it
    // stays as stored, and the message names the stored layout, not the Desktop. Reset sets it
    // aside (its bytes kept) and switches the shelves on with the defaults.
    context->environment.desktopDirectory = desktop;
    for (const QByteArray& unreadable : {QByteArray(R"([{"kind":"image","displ)"), QByteArray()}) {
        SCOPED_TRACE(unreadable.toStdString());
        ASSERT_TRUE(store->saveBytes(unreadable, shelfLayoutKey).ok());
        // The second round finds the layout set aside by the first one. Its key is noted here and
        // taken out later, so that only this round's copy is counted.
        const Result<QStringList> before = store->keys(QStringLiteral("damaged/"));
        const size_t shown = windows->made.size();
        make();
        run = controller->enableRun();
        ASSERT_TRUE(waitFor([&] { return run.isFinished(); }));
        ASSERT_TRUE(controller->error());
        EXPECT_TRUE(controller->error()->startsWith(QStringLiteral("The stored shelf layout (record “desktop.shelves”) "
                                                                   "could not be read")))
            << controller->error()->toStdString();
        EXPECT_TRUE(controller->layoutDamaged());
        EXPECT_FALSE(controller->isEnabled());
        EXPECT_EQ(windows->made.size(), shown);
        // The failed run must leave the stored bytes exactly as they were, or nothing would be
        // left to set aside.
        EXPECT_EQ(storedBytes(*store, shelfLayoutKey), unreadable);
        controller->resetLayout();
        // The reset switches the shelves on by itself, so the test waits for that without calling
        // enableRun again.
        ASSERT_TRUE(waitFor([&] { return controller->isEnabled(); }));
        EXPECT_FALSE(controller->layoutDamaged());
        EXPECT_FALSE(controller->error());
        Result<QStringList> damagedKeys = store->keys(QStringLiteral("damaged/"));
        ASSERT_TRUE(damagedKeys.ok() && before.ok());
        // The middle part of the key is not known beforehand, so the pattern takes anything there
        // without a slash.
        QStringList aside =
            damagedKeys->filter(QRegularExpression(QStringLiteral("^damaged/[^/]+/desktop\\.shelves$")));
        for (const QString& earlier : *before)
            aside.removeAll(earlier);
        // In the second round two keys match and one of them was there before, which leaves 1 here
        // as in the first round.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(storedBytes(*store, aside.front()), unreadable);
        controller->disable();
    }

    // One placement that cannot be read is left aside (and kept); the shelves come on.
    const QByteArray damaged = R"({"kind":"image","displayID":"main"})";
    ASSERT_TRUE(store->saveBytes("[" + damaged + "]", shelfLayoutKey).ok());
    make();
    ASSERT_TRUE(enableAndWait());
    EXPECT_TRUE(controller->isEnabled());
    // Looks for the entry inside the stored bytes instead of comparing them whole, since other
    // placements may be stored next to it.
    EXPECT_TRUE(store->loadBytes(shelfLayoutKey)->value().contains(damaged));
}

TEST_F(DesktopControllerTest, OneShelfPerKindPresentInKindOrder)
{
    make();
    ASSERT_TRUE(enableAndWait());
    // Before the listing arrives and with an empty Desktop alike: Folders only.
    EXPECT_EQ(windows->shown(), std::vector<FileKind>{FileKind::folder});
    EXPECT_EQ(controller->shelfCount(), 1);
    settleListing();
    EXPECT_EQ(windows->shown(), std::vector<FileKind>{FileKind::folder});

    // With files of other kinds on the Desktop and no folder, the Folders shelf goes too. It is
    // shown only when it has something to hold or when no other shelf has.
    writeFile(desktop + QStringLiteral("/b.pdf"), "pdf");
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    controller->model()->activePane()->refresh();
    ASSERT_TRUE(waitFor([&] { return controller->shelfCount() == 2; }));
    // The document was written first but comes second, because the order is that of the kinds and
    // not of the files.
    EXPECT_EQ(windows->shown(), (std::vector<FileKind>{FileKind::image, FileKind::document}));
    // A shelf without files is hidden and its window kept, so it can come back without being made
    // again.
    EXPECT_TRUE(windows->has(FileKind::folder));
    EXPECT_EQ(controller->model()->activePane()->preferences().view, BrowserViewMode::grid);
    EXPECT_EQ(controller->model()->activePane()->preferences().iconSize, 64);
}

TEST_F(DesktopControllerTest, ASavedLayoutGetsMissingKindsAppended)
{
    std::vector<ShelfPlacement> saved = DesktopLayoutPlanner::defaults({displays->list[0].bounds});
    // Uses the kind as an index, which works because the defaults hold one placement for each kind
    // in enumerator order.
    saved.erase(saved.begin() + FileKind::audio);
    // An unusual position, to show that the saved placement is used and not a fresh default.
    saved[0].x = 300;
    ASSERT_TRUE(store->saveBytes(encodeShelfLayout(saved).value(), shelfLayoutKey).ok());
    make();
    ASSERT_TRUE(enableAndWait());
    // Seven placements were saved and the missing one is added, which makes eight. It goes to the
    // end and not back to its place in the kind order, so code must find a placement by its kind.
    ASSERT_EQ(controller->placements().size(), 8u);
    EXPECT_EQ(controller->placements()[0].x, 300);
    EXPECT_EQ(controller->placements().back().kind, FileKind::audio);
}

TEST_F(DesktopControllerTest, NoDisplayShowsNoShelfUntilTheNextChange)
{
    make();
    ASSERT_TRUE(enableAndWait());
    // Without a display the shelves are hidden but stay enabled, so a display that comes back is
    // enough to show them again.
    displays->list.clear();
    Q_EMIT displays->changed();
    ASSERT_TRUE(waitFor([&] { return controller->shelfCount() == 0; }));
    EXPECT_TRUE(windows->shown().empty());
    EXPECT_TRUE(controller->isEnabled());

    displays->list = {display(QStringLiteral("main"), 0, 0, 1440, 875)};
    Q_EMIT displays->changed();
    ASSERT_TRUE(waitFor([&] { return controller->shelfCount() == 1; }));
    EXPECT_EQ(windows->shown(), std::vector<FileKind>{FileKind::folder});
}

TEST_F(DesktopControllerTest, ChangesCloseTogetherAreSavedOnceAfterTheLast)
{
    make();
    ASSERT_TRUE(enableAndWait());
    // The three changes come at about 0, 100 and 200 ms and each starts the wait anew. At about
    // 380 ms a timer started by the first change would have fired, while the last change has been
    // quiet for only 180 ms.
    controller->resize(FileKind::folder, true);
    spin(std::chrono::milliseconds(100));
    controller->resize(FileKind::folder, false);
    spin(std::chrono::milliseconds(100));
    controller->resize(FileKind::folder, true);
    // The window gets its new size at once; only the saving waits.
    EXPECT_EQ(windows->windows.at(FileKind::folder).framedFrom->width, 460);
    spin(std::chrono::milliseconds(180));
    EXPECT_FALSE(savedLayout()) << "saved before 0.25 s of quiet";
    ASSERT_TRUE(waitFor([&] { return savedLayout().has_value(); }));
    // The front entry is the Folders shelf, the only one resized. Its values are those of the last
    // change, not of the smaller size in between.
    EXPECT_EQ(savedLayout()->front().width, 460);
    EXPECT_EQ(savedLayout()->front().height, 340);
}

// Larger Shelf on a laptop screen: the shown shelf it would cover moves, a hidden one (no such
// files on the Desktop) stays; with every kind shown on a full screen the size is refused,
// said in the shelves' status, and nothing changes or is saved.
TEST_F(DesktopControllerTest, ALargerShelfMovesTheShelvesItCoversOrIsRefused)
{
    displays->list = {display(QStringLiteral("main"), 0, 0, 1024, 700)};
    writeFile(desktop + QStringLiteral("/a.png"), "png");
    writeFile(desktop + QStringLiteral("/report.pdf"), "pdf");
    makeDir(desktop + QStringLiteral("/Folder"));
    make();
    ASSERT_TRUE(enableAndWait());
    settleListing();
    // These copies are taken before the resize: the document shelf has a file and is shown, the
    // video shelf has none and is hidden.
    const ShelfPlacement document = placementOf(FileKind::document);
    const ShelfPlacement video = placementOf(FileKind::video);
    controller->resize(FileKind::image, true);
    const ShelfPlacement grown = placementOf(FileKind::image);
    EXPECT_EQ(grown.width, 460);
    const ShelfPlacement moved = placementOf(FileKind::document);
    EXPECT_NE(std::pair(moved.x, moved.y), std::pair(document.x, document.y));
    // Clear of the grown shelf means either that the upper edge is no higher than the screen
    // height less the grown height, or that the left edge is at or past the grown shelf's right
    // edge. With a grown height of 340, as the Folders shelf gets, the first limit is 360.
    EXPECT_TRUE(moved.y + moved.height <= 700 - grown.height || moved.x >= grown.x + grown.width) << "still covered";
    EXPECT_EQ(placementOf(FileKind::video), video) << "a hidden shelf moved";
    ASSERT_TRUE(waitFor([&] { return savedLayout().has_value(); }));

    // Three kinds are on the Desktop already, and these five names add one kind each, so all eight
    // shelves are shown.
    for (const char* name : {"clip.mp4", "song.mp3", "bundle.zip", "setup.deb", "data.xyz"})
        writeFile(desktop + QLatin1Char('/') + QString::fromLatin1(name), "x");
    // Brings the image shelf back to its default size, so that the resize below asks for a real
    // change.
    controller->resetLayout();
    controller->model()->activePane()->refresh();
    // The refresh may not have started yet when the pane first reads as loaded.
    ASSERT_TRUE(waitFor([&] { return controller->shelfCount() == 8; }));
    settleListing();
    const std::vector<ShelfPlacement> before = controller->placements();
    controller->resize(FileKind::image, true);
    EXPECT_EQ(controller->placements(), before);
    EXPECT_EQ(controller->model()->status(), std::optional<QString>(DesktopController::noRoomText));
}

TEST_F(DesktopControllerTest, PlacingAndDraggingRecordTheShelf)
{
    // Stands to the right of the first display: from 1440 to 2440 across and from 100 to 800
    // upwards.
    displays->list.push_back(display(QStringLiteral("side"), 1440, 100, 1000, 700));
    make();
    ASSERT_TRUE(enableAndWait());
    const ShelfPlacement before = placementOf(FileKind::image);
    // An id that no display has is ignored, and the shelf stays where it was.
    controller->place(FileKind::image, QStringLiteral("nowhere"));
    EXPECT_EQ(placementOf(FileKind::image), before);

    controller->place(FileKind::image, QStringLiteral("side"));
    EXPECT_EQ(placementOf(FileKind::image).displayID, QStringLiteral("side"));
    // Placing puts the shelf into the upper left corner with a margin of 24: the left edge at 1464
    // and the upper edge at 776.
    EXPECT_EQ(placementOf(FileKind::image).x, 1440 + 24);
    EXPECT_EQ(placementOf(FileKind::image).y + placementOf(FileKind::image).height, 100 + 700 - 24);

    // A collapsed shelf dragged: the expanded frame keeps the window's top edge.
    controller->collapse(FileKind::folder);
    // The placement keeps the expanded height while the shelf is collapsed, although its window is
    // only 54 high.
    const ShelfPlacement folder = placementOf(FileKind::folder);
    const auto& moved = windows->windows.at(FileKind::folder);
    moved.onMoved(FileKind::folder, ShelfFrame{100, 500, folder.width, 54}, moved.lastPlacement);
    // The dragged window reaches from 500 to 554. The expanded shelf hangs from that same upper
    // edge, so its lower edge is 554 less its full height. Storing 500 would make the shelf jump
    // when it is expanded.
    EXPECT_EQ(placementOf(FileKind::folder).y, 554 - folder.height);
    EXPECT_EQ(placementOf(FileKind::folder).height, folder.height);
    EXPECT_EQ(placementOf(FileKind::folder).x, 100);
    EXPECT_EQ(placementOf(FileKind::folder).displayID, QStringLiteral("main"));

    // Its centre on the second display records that display.
    moved.onMoved(FileKind::folder, ShelfFrame{1500, 300, folder.width, 54}, moved.lastPlacement);
    // The left edge at 1500 is already past 1440, where the second display begins, so the centre
    // is on it as well.
    EXPECT_EQ(placementOf(FileKind::folder).displayID, QStringLiteral("side"));
}

TEST_F(DesktopControllerTest, ResetPutsEveryShelfBackOnItsDefault)
{
    make();
    ASSERT_TRUE(enableAndWait());
    // Changes a size and a collapsed state, so the reset has two kinds of change to take back.
    controller->resize(FileKind::image, true);
    controller->collapse(FileKind::folder);
    controller->resetLayout();
    EXPECT_EQ(controller->placements(), DesktopLayoutPlanner::defaults(controller->displayBounds()));
    // The window's frame is set anew as well; the placements alone would leave the shelf collapsed
    // on screen.
    EXPECT_FALSE(windows->windows.at(FileKind::folder).framedFrom->collapsed);
    // The reset is saved like other changes. What is stored in the end are the defaults, not the
    // resize or the collapse made just before.
    ASSERT_TRUE(waitFor([&] { return savedLayout().has_value(); }));
    EXPECT_EQ(*savedLayout(), controller->placements());
}

// The shelves' model does some commands itself and hands the others out through callbacks. With a
// folder and a file both selected, opening has to take two ways at once.
TEST_F(DesktopControllerTest, CommandsAreDoneInPlaceOrHandedToAFileWindow)
{
    makeDir(desktop + QStringLiteral("/Folder"));
    writeFile(desktop + QStringLiteral("/notes.txt"), "x");
    make();
    struct Opened {
        QUrl url;
        QSet<QString> selection;
        std::optional<FileCommand> command;
    };
    std::vector<Opened> opened;
    controller->onOpen = [&](const QUrl& url, const QSet<QString>& selection, const std::optional<FileCommand>& c) {
        opened.push_back({url, selection, c});
    };
    int activities = 0;
    controller->onActivity = [&] { ++activities; };
    ASSERT_TRUE(enableAndWait());
    settleListing();
    AppModel& model = *controller->model();
    PaneModel& pane = *model.activePane();
    QSet<QString> all;
    for (const FileEntry& entry : pane.entries())
        all.insert(entry.id());
    pane.setSelection(all);

    // The folder goes to a file window, with no selection and no command, and the text file goes
    // to the opener.
    model.perform(FileCommand::make(FileCommand::Kind::open));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, QUrl::fromLocalFile(desktop + QStringLiteral("/Folder")));
    EXPECT_TRUE(opened[0].selection.isEmpty());
    EXPECT_FALSE(opened[0].command);
    EXPECT_EQ(opener->opened, std::vector<QUrl>{QUrl::fromLocalFile(desktop + QStringLiteral("/notes.txt"))});

    model.perform(FileCommand::make(FileCommand::Kind::rename));
    ASSERT_EQ(opened.size(), 2u);
    // Renaming is handed on whole: the window gets the Desktop folder, the same selection and the
    // command to carry out there.
    EXPECT_EQ(opened[1].url, controller->desktopURL());
    EXPECT_EQ(opened[1].selection, all);
    EXPECT_EQ(opened[1].command->kind, FileCommand::Kind::rename);

    model.perform(FileCommand::make(FileCommand::Kind::activity));
    EXPECT_EQ(activities, 1);
    // Copying needs no file window, so both URLs are on the pasteboard as soon as the call
    // returns.
    model.perform(FileCommand::make(FileCommand::Kind::copy));
    EXPECT_EQ(pasteboard->urls.size(), 2);

    // The model is offered for commands only while a shelf window is active. After switching off
    // it is withheld, even though the recorded windows still say active.
    EXPECT_EQ(controller->commandModel(), nullptr);
    windows->active = true;
    EXPECT_EQ(controller->commandModel(), &model);
    controller->disable();
    EXPECT_EQ(controller->commandModel(), nullptr);
}

TEST_F(DesktopControllerTest, ModelErrorsReachErrorAndTheCallback)
{
    make();
    std::vector<QString> reported;
    controller->onError = [&](const QString& message) { reported.push_back(message); };
    ASSERT_TRUE(enableAndWait());
    // An error set on the shelves' model is taken over as the controller's own and passed to the
    // callback once.
    controller->model()->setErrorMessage(QStringLiteral("Couldn’t move."));
    EXPECT_EQ(controller->error(), QStringLiteral("Couldn’t move."));
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("Couldn’t move.")});
}

TEST_F(DesktopControllerTest, WithoutAnX11DisplayTheShelvesStayOff)
{
    // An empty platform has no windows to put shelves in. The reason is known before any run, and
    // the run ends normally with the same text as its error, so a caller waiting for it is not
    // left hanging.
    controller = std::make_unique<DesktopController>(*context, DesktopController::Platform{});
    EXPECT_EQ(controller->unavailableReason(), DesktopController::unavailableText);
    QFuture<void> run = controller->enableRun();
    ASSERT_TRUE(waitFor([&] { return run.isFinished(); }));
    EXPECT_EQ(controller->error(), DesktopController::unavailableText);
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isEnabling());
}

} // namespace
} // namespace dozi::test
