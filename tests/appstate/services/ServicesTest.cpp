// The services object with windows of a fake host (no display): which window takes a
// request, what an open request selects and runs, and how the services start.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "state/services/DoziServices.h"
#include "state/services/MainThread.h"
#include "state/services/ReleaseInBackground.h"
#include "state/services/SerialWork.h"
#include "state/window/PaneModel.h"
#include "state/desktop/DesktopController.h"

#include "listing/DirectoryService.h"
#include "engine/ReceiptJournal.h"
#include "operations/OperationReceipt.h"
#include "storage/SQLiteStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace dozi::test {
namespace {

// A window reduced to three flags: the host sets `extra` and `shown`, and a test sets `minimised`
// by hand. Being a QObject it can own the model, so deleting it closes the window together with
// its model.
class FakeWindow : public QObject {
public:
    bool shown = false;
    bool minimised = false;
    bool extra = false;
};

// Windows that are only objects: shown, minimised or closed (deleted) by the test.
class FakeWindowHost : public WindowHost {
public:
    ~FakeWindowHost() override
    {
        // A window the test has already deleted reads as null through its QPointer, and deleting
        // null does nothing, so no window is deleted twice.
        for (const QPointer<FakeWindow>& window : windows)
            delete window.data();
    }
    QObject* makeFileWindow(AppModel* model, bool extra) override
    {
        auto* window = new FakeWindow;
        window->extra = extra;
        // The window becomes the model's parent: the model dies with it, and modelOf() finds it
        // again as a child.
        model->setParent(window);
        // Entries are never removed, so indexes keep the order of creation. After window 1 is
        // deleted its slot holds null and the next window is number 2.
        windows.emplace_back(window);
        return window;
    }
    void show(QObject* window) override { static_cast<FakeWindow*>(window)->shown = true; }
    bool isVisible(QObject* window) const override
    {
        auto* fake = static_cast<FakeWindow*>(window);
        return fake->shown && !fake->minimised;
    }
    // Raw pointers, kept only to be compared with a window's address; one may outlive its window,
    // so don't dereference them.
    void bringToFront(QObject* window) override { fronted.push_back(window); }

    std::vector<QPointer<FakeWindow>> windows;
    std::vector<QObject*> fronted;
};

// Shelves the test switches on and off at will.
class FakeDesktop : public DesktopController {
public:
    bool isEnabled() const override { return enabled; }
    // Only switches off: with the shelves already off the call is counted but nothing is
    // signalled. The flag changes before the signal, so a receiver that asks isEnabled() gets the
    // new state.
    void toggle() override
    {
        ++toggles;
        if (enabled) {
            enabled = false;
            Q_EMIT isEnabledChanged(false);
        }
    }
    QUrl desktopURL() const override { return url; }
    AppModel* commandModel() const override { return nullptr; }
    bool enabled = false;
    int toggles = 0;
    QUrl url;
};

struct ServicesTest : AppModelFixture {
    // Lays out the folders the tests share: home/Desktop is the place FakeDesktop reports as its
    // own, files holds three items to select, and files/Inner is somewhere else for a pane to go.
    ServicesTest()
    {
        makeDir(temp.file(QStringLiteral("home/Desktop")));
        makeDir(temp.file(QStringLiteral("files/Inner")));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(temp.file(QStringLiteral("files/") + QLatin1String(name)), "x");
    }

    // Builds a setup whose callbacks capture the fixture, so whatever is started from it must not
    // outlive the test. The context is a copy of the fixture's with the store and the gateway
    // replaced by the ones handed in.
    DoziServices::Setup setup(const std::optional<QString>& dataDirectory)
    {
        DoziServices::Setup setup;
        setup.environment.dataDirectory = dataDirectory;
        // Kept apart from the data directory, so a test can tell which of the two was written to.
        setup.dataHome = temp.file(QStringLiteral("share"));
        setup.makeContext = [this](std::shared_ptr<SQLiteStore> opened, std::shared_ptr<FileOperationEngine> made) {
            auto made_context = std::make_shared<AppContext>(*context);
            made_context->store = std::move(opened);
            made_context->gateway = std::make_shared<EngineGateway>(std::move(made));
            return made_context;
        };
        setup.makeDesktop = [this](const AppContext&) -> std::unique_ptr<DesktopController> {
            auto made = std::make_unique<FakeDesktop>();
            made->url = temp.url(QStringLiteral("home/Desktop"));
            // Taken before ownership moves to the caller. The pointer is good only while the
            // services holding the desktop live.
            desktop = made.get();
            return made;
        };
        setup.host = host;
        return setup;
    }

    DoziServices& start()
    {
        auto made = DoziServices::make(setup(temp.file(QStringLiteral("servicedata"))));
        EXPECT_TRUE(made.ok()) << (made.ok() ? QString() : made.error().text()).toStdString();
        services = std::move(made).value();
        return *services;
    }

    // Takes a window's number in order of creation. The window must still be alive: a closed one
    // leaves a null pointer here, which is why settleAll() checks first.
    AppModel* modelOf(int window) { return host->windows[size_t(window)]->findChild<AppModel*>(); }

    // Runs the event loop and the follow-up's polls until the condition holds.
    bool pollUntil(const std::function<bool()>& condition, int rounds = 400)
    {
        // Each round gives real work 2 ms to arrive and then moves the fixture's scheduler on by
        // 50 ms, so the default 400 rounds cover 20 seconds of scheduler time.
        for (int round = 0; round < rounds; ++round) {
            if (condition())
                return true;
            spin(std::chrono::milliseconds(2));
            scheduler->advance(std::chrono::milliseconds(50));
        }
        // The last round's own advance may have met the condition, so it is asked once more.
        return condition();
    }

    void settleAll()
    {
        for (int i = 0; i < int(host->windows.size()); ++i)
            if (host->windows[size_t(i)])
                settle(*modelOf(i));
    }

    // Declared before `services`, so it is released after them: the fixture's share keeps the fake
    // windows and their models alive until the services are gone.
    std::shared_ptr<FakeWindowHost> host = std::make_shared<FakeWindowHost>();
    std::unique_ptr<DoziServices> services;
    FakeDesktop* desktop = nullptr;
};

// One thread closes the gate while another keeps handing work in. The latch holds the first piece
// back until both threads have been created, so the close can meet work that is still running.
TEST(PoolGateTest, ClosingWaitsForWorkHandedBeforeAndDropsWorkHandedAfter)
{
    QThreadPool pool;
    PoolGate gate(&pool);
    std::latch release(1);
    std::atomic<bool> earlierDone = false;
    std::atomic<int> laterRuns = 0;
    ASSERT_TRUE(gate.start([&] {
        release.wait();
        earlierDone = true;
    }));
    // A detached thread hands work on while the gate closes: the close waits for the earlier
    // work, and what comes after it never runs.
    std::thread closer([&] { gate.close(); });
    // The loop ends only when the gate refuses, so the join below returning at all shows that the
    // closed gate turns work away.
    std::thread late([&] {
        while (gate.start([&] { ++laterRuns; }))
            std::this_thread::yield();
    });
    release.count_down();
    closer.join();
    EXPECT_TRUE(earlierDone);
    const int ranBeforeClose = laterRuns;  // all of it finished within the close
    late.join();
    // Work let through after the close would have run by the end of this wait and raised the
    // count, so an unchanged count shows there was none.
    pool.waitForDone();
    EXPECT_EQ(laterRuns, ranBeforeClose);
    EXPECT_FALSE(gate.start([&] { ++laterRuns; }));
}

// Pumps the main thread's events until `done` holds or ten seconds passed.
template <typename F>
bool pumpUntil(F done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Checks hand-over under a race first, with many short futures, then the cases settled by hand
// with promises: a cancelled future, a guard destroyed early, and a group with one cancelled
// member.
TEST(WhenFinishedTest, FuturesFinishingOnThePoolWhileWatchedAreHandedOverOnceOnTheMainThread)
{
    // The pool finishes the futures while the main thread attaches to them: a continuation
    // attached as a future finishes elsewhere must still run once, never twice or not at all.
    QObject guard;
    constexpr int count = 50000;
    // Counts by value because the total alone can hide a fault: if 7 came twice and 9 never, the
    // total would still be 50000, but only 49998 entries would be exactly 1.
    std::vector<int> handed(count, 0);
    int total = 0;
    bool offMainThread = false;
    for (int i = 0; i < count; ++i)
        whenFinished(runInPool([i] { return i; }), &guard, [&](int value) {
            ++handed[size_t(value)];
            ++total;
            offMainThread = offMainThread || !onMainThread();
        });
    ASSERT_TRUE(pumpUntil([&] { return total >= count; }));
    // The total is reached by the first 50000 calls. Draining the pools and the event queue once
    // more lets a surplus call land before the entries are counted.
    waitForPools();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(handed.begin(), handed.end(), 1), count);
    EXPECT_FALSE(offMainThread);

    // A cancelled future hands nothing; a guard gone before the future ends gets nothing.
    bool cancelledHanded = false;
    QPromise<int> cancelled;
    cancelled.start();
    whenFinished(cancelled.future(), &guard, [&](int) { cancelledHanded = true; });
    cancelled.future().cancel();
    cancelled.finish();
    bool goneHanded = false;
    QPromise<void> late;
    late.start();
    {
        // The guard dies at the end of this block, before the promise finishes, so the result
        // arrives with nobody left to receive it.
        QObject gone;
        whenFinished(late.future(), &gone, [&] { goneHanded = true; });
    }
    late.finish();
    // Both ends of a whole group are seen, the cancelled one included.
    QPromise<Status> refused;
    refused.start();
    QList<QFuture<Status>> group{runInPool([] { return Status(); }), refused.future()};
    std::optional<QList<QFuture<Status>>> all;
    whenAllFinished(group, &guard, [&](const QList<QFuture<Status>>& ended) { all = ended; });
    refused.future().cancel();
    refused.finish();
    // Pumping here also gives a wrong call from the two cases above its chance to arrive, which is
    // why their flags are checked only afterwards.
    ASSERT_TRUE(pumpUntil([&] { return all.has_value(); }));
    EXPECT_EQ(all->size(), 2);
    EXPECT_TRUE((*all)[0].isFinished() && (*all)[1].isCanceled());
    EXPECT_FALSE(cancelledHanded);
    EXPECT_FALSE(goneHanded);
}

TEST(SerialWorkTest, PiecesRunOneAfterAnotherInTheOrderAdded)
{
    SerialWork saves;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int i = 0; i < 200; ++i)
        saves.add([&, i] {
            // fetch_add returns the count before the addition, so anything above zero means
            // another piece has not finished. The flag, once set, stays set.
            overlapped = overlapped || running.fetch_add(1) > 0;
            {
                // The pieces should not overlap, but if they did, an unguarded push_back would
                // corrupt the vector instead of giving a clean test failure.
                const std::lock_guard held(lock);
                order.push_back(i);
            }
            --running;
        });
    saves.idle().waitForFinished();
    const std::lock_guard held(lock);
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(overlapped);
}

// Voluntary context switches of one of this process's threads so far.
long switchesOf(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    return -1;
}

TEST(ReleaseInBackgroundTest, ValuesLetGoOfOneAfterAnotherAreFreedTogetherOnAnotherThread)
{
    struct Tracked {
        Tracked(std::atomic<int>* freed, std::atomic<pid_t>* freedOn) : freed(freed), freedOn(freedOn) {}
        Tracked(const Tracked&) = delete;
        std::atomic<int>* freed;
        std::atomic<pid_t>* freedOn;
        ~Tracked()
        {
            // The thread is stored before the count goes up, so whoever sees the new count also
            // finds the thread that belongs to it.
            freedOn->store(::gettid());
            ++*freed;
        }
    };
    std::atomic<int> freed = 0;
    std::atomic<pid_t> freedOn = 0;
    const auto allFreed = [&](int count) {
        const QDeadlineTimer deadline(10000);
        while (freed.load() < count && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Compares for equality, so one value freed too many fails just as one too few does.
        return freed.load() == count;
    };

    releaseInBackground(std::make_shared<Tracked>(&freed, &freedOn));
    ASSERT_TRUE(allFreed(1));
    // The first release reveals the releasing thread's id, which is needed to read that thread's
    // switch counter before the burst starts.
    const pid_t releaser = freedOn.load();
    EXPECT_NE(releaser, ::gettid());

    // A value someone else still holds is only let go of.
    auto kept = std::make_shared<Tracked>(&freed, &freedOn);
    releaseInBackground(std::shared_ptr<Tracked>(kept));

    // As a running operation's updates come: one release every fifth of a millisecond. A thread
    // woken for each would switch some 500 times.
    const long before = switchesOf(releaser);
    ASSERT_GE(before, 0);
    for (int i = 0; i < 500; ++i) {
        releaseInBackground(std::make_shared<Tracked>(&freed, &freedOn));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // 501 is the first value plus the 500 of the loop. The value held by `kept` must not be among
    // them; freeing it would make 502.
    ASSERT_TRUE(allFreed(501));
    EXPECT_EQ(freedOn.load(), releaser);
    // Fewer than 100 switches for 500 releases means that more than five were freed per wake-up on
    // average.
    EXPECT_LT(switchesOf(releaser) - before, 100);
    EXPECT_EQ(kept.use_count(), 1);
}

// Walks the choice down step by step: with both windows visible the active one is taken, with it
// minimised the other one is taken and becomes active, and with both minimised a third is made on
// the requested folder.
TEST_F(ServicesTest, VisibleManagerPrefersTheActiveVisibleWindowThenAnotherThenANewOne)
{
    DoziServices& s = start();
    const QUrl files = temp.url(QStringLiteral("files"));
    s.newWindow(std::nullopt);
    s.newWindow(std::nullopt);
    AppModel* first = modelOf(0);
    AppModel* second = modelOf(1);
    EXPECT_EQ(s.activeModel(), second);

    EXPECT_EQ(s.visibleManager(files), second);
    host->windows[1]->minimised = true;
    EXPECT_EQ(s.visibleManager(files), first);
    EXPECT_EQ(s.activeModel(), first);
    EXPECT_EQ(host->fronted.back(), host->windows[0].data());

    host->windows[0]->minimised = true;
    AppModel* made = s.visibleManager(files);
    ASSERT_EQ(host->windows.size(), 3u);
    EXPECT_EQ(made, modelOf(2));
    EXPECT_EQ(made->activePane()->location(), files);
    EXPECT_TRUE(host->windows[2]->extra && host->windows[2]->shown);
    settleAll();
}

TEST_F(ServicesTest, NewWindowDropsOnlyClosedWindows)
{
    DoziServices& s = start();
    s.newWindow(std::nullopt);
    s.newWindow(std::nullopt);
    host->windows[0]->minimised = true;
    // A QPointer, so a model dropped by mistake shows as null in the check below instead of being
    // used after its deletion.
    QPointer<AppModel> minimisedModel = modelOf(0);
    settle(*modelOf(1));
    delete host->windows[1].data();
    s.newWindow(std::nullopt);
    EXPECT_EQ(s.extraWindowCount(), 2u);
    ASSERT_TRUE(minimisedModel);
    EXPECT_EQ(minimisedModel->tabs().size(), 1u);
    // The closed window's entry is gone at the next registration.
    EXPECT_EQ(s.managers().size(), 2u);
    settleAll();
}

TEST_F(ServicesTest, OpenRequestsSelectAndRunOnceTheFolderIsListed)
{
    DoziServices& s = start();
    s.newWindow(std::nullopt);
    AppModel* model = modelOf(0);
    settle(*model);
    const QUrl files = temp.url(QStringLiteral("files"));
    // Reads the id from the item on disk, so the file must exist; the request for a missing item
    // below uses a made-up id instead.
    const auto idOf = [&](const char* name) {
        return DirectoryService::entry(temp.url(QStringLiteral("files/") + QLatin1String(name)))->id();
    };

    // A file: its folder, with it selected.
    s.open(temp.url(QStringLiteral("files/b.txt")));
    ASSERT_TRUE(pollUntil([&] { return model->activePane()->selection() == QSet<QString>{idOf("b.txt")}; }));
    EXPECT_EQ(model->activePane()->location(), files);
    EXPECT_FALSE(model->errorMessage());

    // A selection with a command: the command runs once, on that selection.
    struct { int n = 0; int count() const { return n; } } search;
    QObject::connect(model, &AppModel::searchRequested, model, [&search] { ++search.n; });
    s.open(files, {idOf("a.txt"), idOf("c.txt")}, FileCommand::make(FileCommand::Kind::search));
    ASSERT_TRUE(pollUntil([&] { return search.count() > 0; }));
    spin(std::chrono::milliseconds(20));
    // Eleven more seconds of scheduler time give a follow-up that is still alive the chance to run
    // the command a second time.
    scheduler->advance(std::chrono::seconds(11));
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(model->activePane()->selection(), (QSet<QString>{idOf("a.txt"), idOf("c.txt")}));

    // One of three missing: the two present ones, the message, no command.
    s.open(files, {idOf("a.txt"), idOf("b.txt"), QStringLiteral("gone")}, FileCommand::make(FileCommand::Kind::search));
    ASSERT_TRUE(pollUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(*model->errorMessage(), DoziServices::selectionChanged);
    EXPECT_EQ(model->activePane()->selection(), (QSet<QString>{idOf("a.txt"), idOf("b.txt")}));
    EXPECT_EQ(search.count(), 1);
    // Cleared so that the later checks see only messages of their own requests.
    model->setErrorMessage(std::nullopt);

    // The pane moves elsewhere before the folder is checked: the request ends silently.
    const size_t scheduled = scheduler->pendingCount();
    s.open(temp.url(QStringLiteral("files/c.txt")), {}, FileCommand::make(FileCommand::Kind::search));
    // A grown count shows that the request has scheduled its follow-up. Navigating earlier would
    // not test a move made while the request is waiting.
    ASSERT_TRUE(waitFor([&] { return scheduler->pendingCount() > scheduled; }));
    model->activePane()->navigate(temp.url(QStringLiteral("files/Inner")), true);
    // The condition never holds, so this simply lets 30 rounds pass, 1.5 seconds of scheduler
    // time, in which a leftover follow-up would show itself.
    pollUntil([] { return false; }, 30);
    EXPECT_EQ(search.count(), 1);
    EXPECT_FALSE(model->errorMessage());

    // An item that cannot be read is never handed to an application.
    s.open(temp.url(QStringLiteral("files/missing.txt")));
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }));
    spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(opener->opened.empty());
    settle(*model);
}

TEST_F(ServicesTest, ShelfErrorsWithNoVisibleWindowOpenOneOnTheShelvesFolder)
{
    DoziServices& s = start();
    // No window has been opened yet, so the single window counted next was made for this message.
    s.desktop().onError(QStringLiteral("Shelf failed."));
    ASSERT_EQ(host->windows.size(), 1u);
    AppModel* model = modelOf(0);
    EXPECT_EQ(model->activePane()->location(), temp.url(QStringLiteral("home/Desktop")));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Shelf failed."));
    settle(*model);
}

TEST_F(ServicesTest, ConfigureFollowsTheShelvesAndTheirToggle)
{
    DoziServices& s = start();
    // Set before the window is made: writing the field sends no signal, so a model that already
    // existed would not hear of it.
    desktop->enabled = true;
    s.newWindow(std::nullopt);
    AppModel* model = modelOf(0);
    EXPECT_TRUE(model->desktopEnabled());
    model->onToggleDesktop();
    EXPECT_EQ(desktop->toggles, 1);
    EXPECT_FALSE(model->desktopEnabled());
    settle(*model);
}

TEST_F(ServicesTest, IncomingUrlsBecomeFileUrlsOrNothing)
{
    // No path means the address is refused. Dot segments are resolved, a plus sign stays a plus,
    // and an encoded NUL or a byte that is not UTF-8 refuses the whole address. Scheme and host of
    // the dozi form must be lower case, and the first `path` item decides: path=x&path=/good is
    // refused although the second would do.
    const struct {
        const char* raw;
        std::optional<QString> path;
    } cases[] = {
        {"file:///a/../b", QStringLiteral("/b")},
        {"file://localhost/x", QStringLiteral("/x")},
        {"file://host/x", std::nullopt},
        {"dozi://open?path=/x", QStringLiteral("/x")},
        {"DOZI://open?path=/x", std::nullopt},
        {"dozi://OPEN?path=/x", std::nullopt},
        {"dozi://open?path=relative", std::nullopt},
        {"dozi://open?path=", std::nullopt},
        {"dozi://open?other=/x", std::nullopt},
        {"dozi://open?path=x&path=/good", std::nullopt},
        {"dozi://open?path=/a+b", QStringLiteral("/a+b")},
        {"dozi://open?path=/a%00b", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"dozi://open?path=/a%FF", std::nullopt},
        {"https://open?path=/x", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = DoziServices::fileURL(QString::fromUtf8(c.raw));
        SCOPED_TRACE(c.raw);
        // Stops the test on a mismatch, so below, an address that was accepted is sure to have an
        // expected path to compare with.
        ASSERT_EQ(url.has_value(), c.path.has_value());
        if (url) {
            EXPECT_EQ(urlPath(*url), *c.path);
        }
    }
}

TEST_F(ServicesTest, StartUpMakesTheDataFolderOrReportsTheStoresError)
{
    const QString missing = temp.file(QStringLiteral("fresh/data"));
    {
        DoziRuntime runtime(setup(missing));
        ASSERT_TRUE(runtime.services());
        EXPECT_TRUE(QFileInfo::exists(missing + QStringLiteral("/Dozi.sqlite")));
        EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("share/Dozi"))));
    }
    // A regular file where a parent folder should be makes creating the data folder fail for every
    // user, which taking away permissions would not do for root.
    writeFile(temp.file(QStringLiteral("blocker")), "file");
    const QString below = temp.file(QStringLiteral("blocker/data"));
    DoziRuntime failed(setup(below));
    EXPECT_FALSE(failed.services());
    // Opens the same path directly to get the expected text, so the test follows the store's
    // wording without repeating it.
    const auto direct = SQLiteStore::open(QUrl::fromLocalFile(below + QStringLiteral("/Dozi.sqlite")));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(failed.startupError(), direct.error().text());
}

TEST_F(ServicesTest, AReceiptLeftQueuedByAnEarlierRunIsInterruptedAfterStartUp)
{
    // An earlier run stopped with an operation still queued: its journal as a kill leaves it.
    const QString data = temp.file(QStringLiteral("earlier/data"));
    OperationReceipt queued;
    queued.id = QUuid::createUuid();
    queued.kind = OperationKind::copy;
    queued.status = OperationStatus::queued;
    queued.startedAt = Date::now();
    {
        // The store lives only in this block, so the earlier run has let go of it before the
        // runtime opens the same database.
        auto earlier = SQLiteStore::open(QUrl::fromLocalFile(data + QStringLiteral("/Dozi.sqlite")));
        ASSERT_TRUE(earlier.ok()) << earlier.error().text().toStdString();
        ASSERT_TRUE((*earlier)->save(queued, OperationReceipt::key(queued.id)).ok());
    }

    DoziRuntime runtime(setup(data));
    ASSERT_TRUE(runtime.services());
    // Nobody asks for the history: start-up reads it on its own.
    const auto status = [&]() -> std::optional<OperationStatus> {
        // Opens the database anew at each poll, so the answer comes from what was stored and not
        // from the runtime's memory. A failed open or read counts as "not yet" and the wait goes
        // on.
        auto reader = SQLiteStore::open(QUrl::fromLocalFile(data + QStringLiteral("/Dozi.sqlite")));
        if (!reader.ok())
            return std::nullopt;
        auto stored = ReceiptJournal(std::move(reader).value()).read(OperationReceipt::key(queued.id), queued.id);
        if (!stored.ok() || !stored->has_value())
            return std::nullopt;
        return (**stored).status;
    };
    EXPECT_TRUE(waitFor([&] { return status() == OperationStatus::interrupted; }));
}

} // namespace
} // namespace dozi::test

