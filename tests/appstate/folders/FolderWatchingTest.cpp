/*
 * Checks that a pane showing a folder keeps up with changes on disk, from merging raw change
 * events to updating the listing in place. The relay cases run on a hand-driven clock and need no
 * files. The pane cases change a temporary folder, pump the event loop and compare the pane's
 * request generation, entries or selection with what was there before. The FolderUpdate cases call
 * the update directly and compare it with a fresh listing. Where a case counts refreshes, it lets
 * earlier events settle before taking its base generation, or they would be counted too.
 */
#include "AppStateFixture.h"

#include "common/FileUrl.h"
#include "platform/InotifyWatcher.h"
#include "state/folders/BatchCursor.h"
#include "state/folders/DirectoryChangeWatcher.h"
#include "state/folders/DirectoryEventRelay.h"
#include "state/folders/FolderUpdate.h"
#include "listing/DirectoryService.h"
#include "state/window/DisplayOrder.h"
#include "state/window/PaneModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

// The relay's queue and clock under the test's control: blocks run when time is advanced.
class ManualEventTimer : public EventTimer {
public:
    explicit ManualEventTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

    // Only queues the block, even for a zero delay: nothing runs until advance() reaches its due
    // time.
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override
    {
        blocks_.push_back({clock_->now() + delay, order_++, std::move(block)});
    }
    // Reports a working queue, unlike the StoppedTimer further down, whose false makes a watcher
    // refuse to start.
    bool isRunning() const override { return true; }

    // Plays the queue up to now + by in order of due time, setting the clock to each block's own
    // moment before running it. Blocks queued by a running block are played in the same call if
    // they fall due within it.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::nanoseconds end = clock_->now() + by;
        // The search starts afresh on every turn because the block just run may have queued
        // others, one of them perhaps due before those already waiting.
        for (;;) {
            // Equal due times fall back to the order of queueing, so runs are repeatable.
            auto next = std::min_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            // A block due exactly at the end still runs: one queued with a 150 ms delay fires
            // during advance(150ms).
            if (next == blocks_.end() || next->due > end)
                break;
            // Taken out of the vector before it runs: work() may call after(), whose push_back can
            // reallocate blocks_ and leave the iterator dangling.
            Block block = std::move(*next);
            blocks_.erase(next);
            // The block must see its own due time as now, since any delay it queues is counted
            // from there. Jumping straight to the end would push follow-up blocks too late.
            clock_->advance(std::chrono::duration_cast<std::chrono::milliseconds>(block.due - clock_->now()));
            block.work();
        }
        // Covers what is left after the last block, or the whole step when none was due.
        clock_->advance(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_->now()));
    }

private:
    struct Block {
        std::chrono::nanoseconds due;
        unsigned long long order;
        std::function<void()> work;
    };
    // The same clock object the relay reads, so due times and the relay's own time checks agree.
    std::shared_ptr<ManualClock> clock_;
    std::vector<Block> blocks_;
    unsigned long long order_ = 0;
};

// One relay with its clock, timer and log of calls. Members are built in the order declared, and
// the relay needs the clock and timer before it. The callback holds this object's address, so a
// RelayRun must stay where it was made.
struct RelayRun {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualEventTimer timer{clock};
    std::vector<std::chrono::nanoseconds> calls;
    // Logs the time of each call relative to the start, so expectations can be written as plain
    // offsets.
    std::shared_ptr<DirectoryEventRelay> relay =
        std::make_shared<DirectoryEventRelay>(timer, clock, [this] { calls.push_back(clock->now() - start); });
    // Set after the relay is built, which is fine because the callback reads it only when it runs,
    // later than construction.
    std::chrono::nanoseconds start = clock->now();

    // Advances in small steps so each main-thread call lands at the time it was made.
    void advance(std::chrono::milliseconds by)
    {
        // Whole steps only, so a span that is no multiple of 10 ms is rounded up: 25 ms would
        // advance 30 ms.
        for (auto step = 0ms; step < by; step += 10ms) {
            timer.advance(10ms);
            // The relay's call reaches the callback through the main thread's event loop. Pumping
            // it after every step keeps the logged time within 10 ms of when the call was made.
            QCoreApplication::processEvents();
        }
    }
};

TEST(DirectoryEventRelay, DebouncesAndWaitsAtMostASecond)
{
    {
        RelayRun run;
        // Events arrive at 0, 100, 200, 300 and 400 ms. Each gap is shorter than the 150 ms
        // debounce, so each event postpones the call again.
        for (int i = 0; i < 5; ++i) {
            run.relay->receive();
            run.advance(100ms);
        }
        run.advance(500ms);
        ASSERT_EQ(run.calls.size(), 1u) << "callbacks 100 ms apart";
        // The last event came at 400 ms and the quiet period after it ends at 550 ms, which is
        // well inside the one-second cap.
        EXPECT_EQ(run.calls[0], std::chrono::nanoseconds(400ms + 150ms));
    }
    {
        RelayRun run;
        // The last of these events comes at 59 * 50 = 2950 ms. No gap ever reaches 150 ms, so only
        // the cap can let the calls at 1000 and 2000 ms through.
        for (int i = 0; i < 60; ++i) { // every 50 ms for 3 s
            run.relay->receive();
            run.advance(50ms);
        }
        run.advance(1s);
        ASSERT_EQ(run.calls.size(), 3u) << "a steady stream";
        EXPECT_EQ(run.calls[0], std::chrono::nanoseconds(1000ms));
        EXPECT_EQ(run.calls[1], std::chrono::nanoseconds(2000ms));
        EXPECT_GE(run.calls[2], std::chrono::nanoseconds(2950ms)); // after the last callback
    }
    {
        // Callbacks at the stream's own pace, each arriving as the previous one's debounce
        // ends and before the main thread takes that call: still about one call a second.
        RelayRun run;
        for (int i = 0; i < 27; ++i) { // every 150 ms for 4 s
            run.relay->receive();
            // Moves the timer alone, without pumping events, so calls meant for the main thread
            // stay undelivered during the whole loop.
            run.timer.advance(150ms);
        }
        // Delivers everything at once. The logged times would all be the final one, so only the
        // number of calls is checked.
        QCoreApplication::processEvents();
        EXPECT_GE(run.calls.size(), 3u) << "callbacks meeting their debounce";
    }
    {
        RelayRun run;
        run.relay->receive();
        run.advance(100ms);
        // Stopped 100 ms after the event, 50 ms before its debounce would end. The two seconds
        // that follow outlast both the debounce and the cap.
        run.relay->stop();
        run.advance(2s);
        EXPECT_TRUE(run.calls.empty()) << "stopped with a block pending";
    }
}

struct WatchingTest : AppStateFixture {
    // Opens a pane on a folder under the temporary root and returns once its first load has ended.
    // A load that never ends is recorded as a failure, but the pane is still returned.
    std::unique_ptr<PaneModel> open(const QString& relative)
    {
        auto pane = std::make_unique<PaneModel>(temp.url(relative), store, false, context);
        EXPECT_TRUE(waitFor([&] { return !pane->isLoading(); }));
        return pane;
    }
    // Refreshes since `since`: each one raises the request generation.
    static quint64 refreshes(const PaneModel& pane, quint64 since) { return pane.requestGeneration() - since; }
};

TEST_F(WatchingTest, RealChangesRefreshThePane)
{
    makeDir(temp.file(QStringLiteral("w")));
    writeFile(temp.file(QStringLiteral("w/existing.txt")), "x");
    auto pane = open(QStringLiteral("w"));
    ASSERT_TRUE(pane->hasDirectoryWatcher());
    // Lets anything still pending from the setup arrive before the base is taken.
    spin(300ms);

    quint64 base = pane->requestGeneration();
    writeFile(temp.file(QStringLiteral("w/one.txt")), "x");
    EXPECT_TRUE(waitFor([&] { return refreshes(*pane, base) >= 1; }, 2s)) << "one file created";
    // Waits well past the debounce, so a second refresh caused by the same write would have shown
    // up in the count below.
    spin(500ms);
    EXPECT_EQ(refreshes(*pane, base), 1u);

    base = pane->requestGeneration();
    for (int i = 0; i < 50; ++i)
        writeFile(temp.file(QStringLiteral("w/many-%1.txt").arg(i)), "x");
    EXPECT_TRUE(waitFor([&] { return refreshes(*pane, base) >= 1; }, 2s));
    spin(600ms);
    EXPECT_EQ(refreshes(*pane, base), 1u) << "fifty files at once";

    // Appending changes the file but adds or removes no name in the folder, so this checks that
    // content changes are reported as well.
    base = pane->requestGeneration();
    QFile existing(temp.file(QStringLiteral("w/existing.txt")));
    ASSERT_TRUE(existing.open(QIODevice::Append));
    existing.write("more");
    existing.close();
    EXPECT_TRUE(waitFor([&] { return refreshes(*pane, base) >= 1; }, 2s)) << "a write into an existing file";

    // A late refresh from the append above would otherwise count towards the two expected below.
    spin(500ms);
    base = pane->requestGeneration();
    QFile growing(temp.file(QStringLiteral("w/download.part")));
    ASSERT_TRUE(growing.open(QIODevice::WriteOnly));
    // Without the one-second cap a steady trickle would postpone the refresh for ever; a
    // loaded machine may stretch the cap, so keep appending until two refreshes or 10 s.
    const auto end = std::chrono::steady_clock::now() + 10s;
    quint64 whileGrowing = 0;
    while (std::chrono::steady_clock::now() < end && whileGrowing < 2) {
        growing.write("0123456789");
        // QFile buffers small writes; without the flush the bytes could stay in memory and the
        // watch would have nothing to report.
        growing.flush();
        spin(50ms);
        whileGrowing = refreshes(*pane, base);
    }
    growing.close();
    // Two refreshes rather than one show that the cap starts over after it has fired.
    EXPECT_GE(whileGrowing, 2u) << "a file appended every 50 ms";
}

TEST_F(WatchingTest, EventsOfALeftFolderDoNotRefreshTheNewOne)
{
    makeDir(temp.file(QStringLiteral("old")));
    makeDir(temp.file(QStringLiteral("new")));
    auto pane = open(QStringLiteral("old"));
    spin(200ms);
    writeFile(temp.file(QStringLiteral("old/change.txt")), "x");
    spin(20ms); // the event is pending in the relay
    pane->navigate(temp.url(QStringLiteral("new")), true);
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading(); }));
    // Taken once the new folder has loaded, so the navigation's own requests are not counted.
    const quint64 base = pane->requestGeneration();
    // Longer than both the 150 ms debounce and the one-second cap, so a call left over from the
    // old folder would have come by now.
    spin(1500ms);
    EXPECT_EQ(refreshes(*pane, base), 0u);
}

// The watch is added off the main thread: every listing of the folder waits for it, a refresh
// during the first read keeps it, and a navigation left before it was added drops it.
TEST_F(WatchingTest, ListingsWaitForTheWatchWhichOutlivesARefreshButNotTheNavigation)
{
    makeDir(temp.file(QStringLiteral("w")));
    makeDir(temp.file(QStringLiteral("left")));
    writeFile(temp.file(QStringLiteral("w/existing.txt")), "x");
    // Held by shared pointers because the factory runs on another thread and may still be waiting
    // when this test's locals are gone. "begun" counts entries into the factory, "added" those
    // that got past the gate.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto added = std::make_shared<std::atomic<int>>(0);
    auto begun = std::make_shared<std::atomic<int>>(0);
    auto leftReports = std::make_shared<int>(0); // on the main thread
    const QUrl left = temp.url(QStringLiteral("left"));
    context->watchers = [released, added, begun, leftReports, left](const QUrl& folder,
                                                                    std::function<void()> onChange) {
        ++*begun;
        // Bounded, so a watch added on the main thread fails the checks below instead of hanging.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!released->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        // Counted before the watch is started, so a count of 2 says that both calls passed the
        // gate, not that both watches are already running.
        ++*added;
        // Wraps the pane's callback to tally reports from the left folder. A watch that outlived
        // its navigation is then noticed even if the pane ignores what it reports.
        return DirectoryChangeWatcher::start(folder, [leftReports, onChange, isLeft = folder == left] {
            *leftReports += isLeft ? 1 : 0;
            onChange();
        });
    };
    PaneModel pane(temp.url(QStringLiteral("left")), store, false, context);
    // Left while its watch is being added (its location is known first).
    ASSERT_TRUE(waitFor([&] { return begun->load() == 1; }));
    // The first folder's watch is still held at the gate here, so it can only be finished after
    // the pane has moved on. The refresh that follows comes while the new folder's first read is
    // waiting too.
    pane.navigate(temp.url(QStringLiteral("w")), true);
    pane.refresh();
    spin(150ms);
    EXPECT_TRUE(pane.isLoading());
    EXPECT_TRUE(pane.entries().empty()) << "listed before the folder was watched";
    EXPECT_FALSE(pane.hasDirectoryWatcher());
    // Made before the watch: the listing that follows it still shows it.
    writeFile(temp.file(QStringLiteral("w/early.txt")), "x");
    // Opens the gate for both waiting calls at once.
    released->store(true);
    ASSERT_TRUE(waitFor([&] { return !pane.isLoading(); }));
    // Two in all: one for the left folder and one for the new one. The refresh asks for no watch
    // of its own.
    EXPECT_TRUE(waitFor([&] { return added->load() == 2; }));
    EXPECT_TRUE(pane.hasDirectoryWatcher());
    // existing.txt and early.txt. Had the folder been read before it was watched, early.txt could
    // have been missed by both the listing and the watch.
    EXPECT_EQ(pane.entries().size(), 2u);
    EXPECT_EQ(pane.location(), temp.url(QStringLiteral("w")));

    spin(300ms);
    quint64 base = pane.requestGeneration();
    writeFile(temp.file(QStringLiteral("w/later.txt")), "x");
    EXPECT_TRUE(waitFor([&] { return refreshes(pane, base) >= 1; }, 2s)) << "the kept watch reports";
    // Updated in place: loaded once the generation it raised is.
    ASSERT_TRUE(waitFor([&] { return !pane.isLoading() && pane.loadedGeneration() == pane.requestGeneration(); }));
    EXPECT_EQ(pane.entries().size(), 3u);

    spin(300ms);
    base = pane.requestGeneration();
    // Changes the folder that was left, whose watch was completed only after the navigation away
    // from it.
    writeFile(temp.file(QStringLiteral("left/after.txt")), "x");
    spin(600ms);
    EXPECT_EQ(*leftReports, 0) << "the left folder's watch was dropped";
    EXPECT_EQ(refreshes(pane, base), 0u);
}

// Back in a folder whose first navigation's read has not ended: only the newest watch refreshes.
TEST_F(WatchingTest, AnEarlierNavigationsWatchRefreshesNothingAfterComingBack)
{
    makeDir(temp.file(QStringLiteral("a")));
    makeDir(temp.file(QStringLiteral("b")));
    auto firstMade = std::make_shared<std::atomic<bool>>(false);
    auto released = std::make_shared<std::atomic<bool>>(false);
    context->watchers = [firstMade, released](const QUrl& folder, std::function<void()> onChange) {
        auto watch = DirectoryChangeWatcher::start(folder, std::move(onChange));
        // exchange() returns false for the first caller only, so just the first watch is held
        // back. It has already been started by then: it is live and sees changes in the folder,
        // but the pane has not been handed it yet.
        if (!firstMade->exchange(true)) {
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (!released->load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
        }
        return watch;
    };
    PaneModel pane(temp.url(QStringLiteral("a")), store, false, context);
    ASSERT_TRUE(waitFor([&] { return firstMade->load(); }));
    // Away and back, so the folder now has two live watches: the held one of the first navigation
    // and the one of the last.
    pane.navigate(temp.url(QStringLiteral("b")), true);
    pane.navigate(temp.url(QStringLiteral("a")), true);
    ASSERT_TRUE(waitFor([&] { return !pane.isLoading() && pane.hasDirectoryWatcher(); }));
    spin(300ms);
    const quint64 base = pane.requestGeneration();
    writeFile(temp.file(QStringLiteral("a/new.txt")), "x");
    EXPECT_TRUE(waitFor([&] { return refreshes(pane, base) >= 1; }, 2s));
    spin(600ms);
    // Both watches see new.txt. A second refresh would mean that the earlier navigation's callback
    // is still accepted.
    EXPECT_EQ(refreshes(pane, base), 1u);
    // Lets the held thread finish now instead of waiting out its five seconds.
    released->store(true);
}

// A folder changed after the first read but before Qt's fallback watcher started: the folder is
// read again once the fallback watches it, so the change is listed.
TEST_F(WatchingTest, TheFallbackWatcherStartsBeforeTheListingItShows)
{
    // Refuses every watch with an error, which is what makes the pane turn to its fallback
    // monitor.
    context->watchers = [](const QUrl&, std::function<void()>) -> Result<std::unique_ptr<DirectoryChangeWatcher>> {
        return Error::fileRead(Error::fileReadUnknown, DirectoryChangeWatcher::unavailableText());
    };
    // Each cursor's first read is followed by a change, as if made just after it.
    struct ChangingCursor : BatchCursor {
        std::unique_ptr<BatchCursor> inner;
        // Path of the file to create after the first read; empty once it has been made.
        QString made;
        Result<std::optional<std::vector<FileEntry>>> next() override
        {
            // Read first, written afterwards: the batch returned cannot contain the file, just as
            // if the change had come right behind the read.
            Result<std::optional<std::vector<FileEntry>>> batch = inner->next();
            if (!made.isEmpty())
                writeFile(std::exchange(made, QString()), "x");
            return batch;
        }
    };
    // Numbers the cursors, so the name of a file tells which read it followed: after-read-1 for
    // the first, after-read-2 for the second.
    auto reads = std::make_shared<std::atomic<int>>(0);
    context->listingCursors = [reads, folder = temp.file(QStringLiteral("f"))](const QUrl& url, bool hidden, int size,
                                                                               const CancellationFlag& flag) {
        auto cursor = std::make_unique<ChangingCursor>();
        // The real cursor does the reading; the wrapper only adds the change after it.
        cursor->inner = directoryBatchCursors()(url, hidden, size, flag);
        cursor->made = folder + QStringLiteral("/after-read-%1").arg(++*reads);
        return std::unique_ptr<BatchCursor>(std::move(cursor));
    };
    makeDir(temp.file(QStringLiteral("f")));
    auto pane = open(QStringLiteral("f"));
    ASSERT_TRUE(pane->hasFallbackMonitor());
    // The folder starts empty and the first read ends before after-read-1 exists, so only a second
    // read can have listed it.
    ASSERT_FALSE(pane->entries().empty()) << "the change after the first read is listed";
    EXPECT_EQ(pane->entries().front().name, QStringLiteral("after-read-1"));
}

TEST_F(WatchingTest, FallbackRefreshesOnceForQuickChanges)
{
    // As above, every watch is refused, so the fallback has to do the work.
    context->watchers = [](const QUrl&, std::function<void()>) -> Result<std::unique_ptr<DirectoryChangeWatcher>> {
        return Error::fileRead(Error::fileReadUnknown, DirectoryChangeWatcher::unavailableText());
    };
    makeDir(temp.file(QStringLiteral("f")));
    auto pane = open(QStringLiteral("f"));
    ASSERT_FALSE(pane->hasDirectoryWatcher());
    ASSERT_TRUE(pane->hasFallbackMonitor());
    const quint64 base = pane->requestGeneration();
    for (int i = 0; i < 3; ++i) {
        writeFile(temp.file(QStringLiteral("f/q-%1").arg(i)), "x");
        spin(30ms);
    }
    spin(300ms); // Qt's watcher reports on the event loop
    // The fallback's delay runs on the fixture's scheduler, which moves only when told to.
    // Although about 390 ms of real time have passed, no refresh may have been made.
    EXPECT_EQ(refreshes(*pane, base), 0u);
    scheduler->advance(150ms);
    EXPECT_EQ(refreshes(*pane, base), 1u);
    // A further second shows that the three changes were merged into one refresh and left no
    // others queued.
    scheduler->advance(1s);
    EXPECT_EQ(refreshes(*pane, base), 1u);

    // A folder the fallback cannot watch is listed and never refreshed by itself.
    auto gone = std::make_unique<PaneModel>(temp.url(QStringLiteral("missing")), store, false, context);
    EXPECT_FALSE(gone->hasFallbackMonitor());
}

TEST_F(WatchingTest, ManyWatchersStartAndStopWhileFilesChurn)
{
    makeDir(temp.file(QStringLiteral("churn")));
    // The watcher is shared by the whole process, so the count is compared with its value before
    // the loop and not with zero.
    const size_t before = InotifyWatcher::shared().watchedInodeCount();
    std::atomic<bool> stop{false};
    // Creates and removes the same twenty names over and over, so watches are started and stopped
    // while events are arriving.
    std::thread churn([&] {
        int i = 0;
        while (!stop.load()) {
            const QString path = temp.file(QStringLiteral("churn/f-%1").arg(i++ % 20));
            writeFile(path, "data");
            QFile::remove(path);
        }
    });
    std::atomic<int> calls{0};
    for (int i = 0; i < 200; ++i) {
        // Each watcher dies at the end of its turn, which makes 200 starts and stops against the
        // running churn.
        auto watcher = DirectoryChangeWatcher::start(temp.url(QStringLiteral("churn")), [&calls] { ++calls; });
        ASSERT_TRUE(watcher.ok());
        QCoreApplication::processEvents();
        // Ten short pauses, at turns 0, 20 and so on up to 180, give events time to arrive while a
        // watch is alive.
        if (i % 20 == 0)
            std::this_thread::sleep_for(5ms);
    }
    stop = true;
    // Joined before the count is read, and while the flag the thread refers to still exists.
    churn.join();
    spin(400ms); // nothing may be called on watchers that are gone
    // Equal again only if every stopped watcher gave up its hold on the folder.
    EXPECT_EQ(InotifyWatcher::shared().watchedInodeCount(), before);
}

// The entries of a listing by name with their sizes, each name counted: a name listed twice
// shows as a count of 2.
std::map<QString, std::pair<int, qint64>> byName(const FolderEntries& entries)
{
    std::map<QString, std::pair<int, qint64>> names;
    for (const FileEntry& entry : entries) {
        // A name seen for the first time starts at {0, 0}, so the count needs no set-up. For a
        // name listed twice the size kept is that of the later entry.
        auto& [count, size] = names[entry.name];
        ++count;
        size = entry.size;
    }
    return names;
}

// What the folder holds right now, read afresh and without hidden files, as the yardstick for a
// pane or an update. A failed read is recorded and gives an empty map.
std::map<QString, std::pair<int, qint64>> onDisk(const QUrl& folder)
{
    Result<std::vector<FileEntry>> listed = DirectoryService().entries(folder, false);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? byName(*listed) : std::map<QString, std::pair<int, qint64>>();
}

TEST_F(WatchingTest, AnUpdateOfALargeFolderCopiesOnlyFromItsFirstChange)
{
    const QString folder = temp.file(QStringLiteral("large"));
    makeDir(folder);
    // Fills blocks 0 and 1 and puts 50 entries in block 2, so a change to the last entry leaves
    // two whole blocks before it untouched.
    const size_t count = 2 * FolderEntries::blockSize + 50;
    for (size_t i = 0; i < count; ++i)
        writeFile(folder + QStringLiteral("/f-%1").arg(i), "x");
    const QUrl url = temp.url(QStringLiteral("large"));
    const FolderEntries listed = *DirectoryService().entries(url, false);
    ASSERT_EQ(listed.size(), count);

    // Read again: the last listed entry, grown, and one new.
    const QString last = listed.back().name;
    writeFile(folder + QLatin1Char('/') + last, "longer");
    writeFile(folder + QStringLiteral("/new"), "x");
    // Passed by name as the bytes stored on disk, with the earlier listing as the base to build
    // on.
    const FolderUpdate update = FolderUpdate::read(url, {last.toUtf8(), "new"}, false, listed);

    ASSERT_FALSE(update.readsWhole);
    EXPECT_EQ(byName(update.entries), onDisk(url));
    // A rewritten entry counts as removed at its old position and added again with its new data,
    // so the last index is reported although the file still exists.
    EXPECT_EQ(update.removed, std::vector<size_t>{count - 1});
    // Sharing a block means the update points at the listing's own storage, so the cost depends on
    // where the first change falls and not on the size of the folder.
    EXPECT_TRUE(update.entries.sharesBlock(listed, 0));
    EXPECT_TRUE(update.entries.sharesBlock(listed, 1));
    EXPECT_FALSE(update.entries.sharesBlock(listed, 2)) << "the block that changed is the update's own";
}

TEST_F(WatchingTest, AnUpdateReadsOnlyTheNamedEntries)
{
    const QString folder = temp.file(QStringLiteral("u"));
    makeDir(folder);
    for (const char* name : {"keep-1.txt", "keep-2.txt", "gone.txt", "grows.txt"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x");
    const QUrl url = temp.url(QStringLiteral("u"));
    const std::vector<FileEntry> listed = *DirectoryService().entries(url, false);

    QFile::remove(folder + QStringLiteral("/gone.txt"));
    writeFile(folder + QStringLiteral("/grows.txt"), "longer");
    writeFile(folder + QStringLiteral("/new.txt"), "x");
    writeFile(folder + QStringLiteral("/.hidden"), "x");
    makeDir(folder + QStringLiteral("/sub"));
    // One name of each kind: removed, rewritten, new, hidden, a directory, and one that is neither
    // listed nor on disk.
    const QSet<QByteArray> names{"gone.txt", "grows.txt", "new.txt", ".hidden", "sub", "never-there"};
    FolderUpdate update = FolderUpdate::read(url, names, false, listed);

    ASSERT_FALSE(update.readsWhole);
    EXPECT_EQ(byName(update.entries), onDisk(url));
    // The hidden file is left out because hidden files are not asked for, and never-there has
    // nothing to add or remove.
    ASSERT_EQ(update.addedKeys.size(), 3u) << "grows.txt, new.txt and sub";
    std::vector<QString> dropped;
    // The removed positions refer to the listing passed in, not to the updated entries.
    for (size_t at : update.removed)
        dropped.push_back(listed[at].name);
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, (std::vector<QString>{QStringLiteral("gone.txt"), QStringLiteral("grows.txt")}));
    // The entries not named are the listed ones, not read again.
    for (const FileEntry& entry : update.entries)
        if (entry.name.startsWith(QLatin1String("keep-"))) {
            const auto same = std::find_if(listed.begin(), listed.end(),
                                           [&](const FileEntry& old) { return old.id() == entry.id(); });
            ASSERT_NE(same, listed.end());
            // Compares the addresses of the string data, not the text. A copied QString shares its
            // buffer, while an entry read again would have an equal id in a buffer of its own.
            EXPECT_EQ(same->id().constData(), entry.id().constData()) << entry.name.toStdString();
        }

    // Names it cannot answer one by one: the folder is read whole.
    EXPECT_TRUE(FolderUpdate::read(url, {QByteArray("bad-\xff")}, false, listed).readsWhole);
    // ".." is the parent directory and not an entry of this folder, so it cannot be looked up as
    // one.
    EXPECT_TRUE(FolderUpdate::read(url, {QByteArray("..")}, false, listed).readsWhole);
}

// An entry read by name is the very entry a listing of the folder gives, for names the URL
// escapes and for items that are not plain files alike.
TEST_F(WatchingTest, AnUpdateReadsEntriesAsTheListingDoes)
{
    const QString folder = temp.file(QStringLiteral("same"));
    makeDir(folder);
    const QUrl url = temp.url(QStringLiteral("same"));
    // Taken while the folder is still empty, so every entry in the update must come from being
    // read by name.
    const std::vector<FileEntry> listed = *DirectoryService().entries(url, false);
    const std::vector<QString> names{QStringLiteral("plain.txt"), QStringLiteral("a b#c.txt"),
                                     QStringLiteral("50%.txt"), QStringLiteral("été.jpg"), QStringLiteral("sub"),
                                     QStringLiteral("link"), QStringLiteral("dangling")};
    writeFile(folder + QStringLiteral("/plain.txt"), "x");
    writeFile(folder + QStringLiteral("/a b#c.txt"), "xy");
    writeFile(folder + QStringLiteral("/50%.txt"), "xyz");
    writeFile(folder + QStringLiteral("/été.jpg"), "");
    makeDir(folder + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(QStringLiteral("plain.txt"), folder + QStringLiteral("/link")));
    // The target does not exist: the link itself must be listed, whether or not it leads anywhere.
    ASSERT_TRUE(QFile::link(QStringLiteral("nowhere.pdf"), folder + QStringLiteral("/dangling")));
    const QByteArray tags = "Red,Work";
    // Gives one file tags through the extended attribute, which makes the comparison below cover
    // more than name and size.
    ASSERT_EQ(::lsetxattr(QFile::encodeName(folder + QStringLiteral("/a b#c.txt")).constData(), "user.xdg.tags",
                          tags.constData(), size_t(tags.size()), 0),
              0)
        << "the test folder needs user extended attributes";
    QSet<QByteArray> named;
    for (const QString& name : names)
        named.insert(name.toUtf8());
    FolderUpdate update = FolderUpdate::read(url, named, false, listed);

    ASSERT_FALSE(update.readsWhole);
    const std::vector<FileEntry> whole = *DirectoryService().entries(url, false);
    ASSERT_EQ(whole.size(), names.size());
    ASSERT_EQ(update.entries.size(), names.size());
    for (const FileEntry& entry : whole) {
        // Matched by id, because the update may hold its entries in another order than the
        // listing.
        const auto read = std::find_if(update.entries.begin(), update.entries.end(),
                                       [&](const FileEntry& one) { return one.id() == entry.id(); });
        ASSERT_NE(read, update.entries.end()) << entry.name.toStdString();
        EXPECT_EQ(*read, entry) << entry.name.toStdString();
        EXPECT_EQ(read->toJson(), entry.toJson()) << entry.name.toStdString();
        // Equality alone would also hold if both ways of reading missed the tags, so their values
        // are checked once directly.
        if (entry.name == QLatin1String("a b#c.txt")) {
            EXPECT_EQ(read->tags, (QStringList{QStringLiteral("Red"), QStringLiteral("Work")}));
        }
    }

    // A folder that is gone is read whole (which reports it), not emptied item by item.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(FolderUpdate::read(url, named, false, whole).readsWhole);
}

// A change the watch names is answered by reading that entry only; a change of the folder
// itself reads it whole.
TEST_F(WatchingTest, NamedChangesUpdateInPlaceAndTheFolderItselfRereads)
{
    makeDir(temp.file(QStringLiteral("p")));
    writeFile(temp.file(QStringLiteral("p/keep.txt")), "x");
    auto pane = open(QStringLiteral("p"));
    ASSERT_TRUE(pane->hasDirectoryWatcher());
    spin(300ms);
    // Address of keep.txt's id data, used as a mark of whether the entry was read again:
    // carried-over entries keep sharing the buffer. Null when the file is not listed.
    const auto keepData = [&]() -> const QChar* {
        for (const FileEntry& entry : pane->entries())
            if (entry.name == QLatin1String("keep.txt"))
                return entry.id().constData();
        return nullptr;
    };
    const QChar* kept = keepData();
    ASSERT_NE(kept, nullptr);

    writeFile(temp.file(QStringLiteral("p/new.txt")), "x");
    ASSERT_TRUE(waitFor([&] { return pane->entries().size() == 2 && !pane->isLoading(); }, 3s));
    EXPECT_EQ(keepData(), kept) << "keep.txt was not read again";
    EXPECT_EQ(pane->loadedGeneration(), pane->requestGeneration());

    QFile::remove(temp.file(QStringLiteral("p/new.txt")));
    ASSERT_TRUE(waitFor([&] { return pane->entries().size() == 1; }, 3s));
    EXPECT_EQ(keepData(), kept);

    // Changing the folder's mode touches the folder and none of its entries, so there is no name
    // to read by itself.
    ASSERT_EQ(::chmod(QFile::encodeName(temp.file(QStringLiteral("p"))).constData(), 0750), 0);
    const quint64 base = pane->requestGeneration();
    ASSERT_TRUE(waitFor([&] { return refreshes(*pane, base) >= 1 && !pane->isLoading(); }, 3s));
    EXPECT_NE(keepData(), kept) << "the folder's own change reads it whole";
    // The full read must still give the same names and sizes as the disk.
    EXPECT_EQ(byName(pane->entries()), onDisk(temp.url(QStringLiteral("p"))));
}

// In-place updates show the folder in the order a full sort gives it, and the selection keeps
// its items by identity: dropped ones leave it, one rewritten (and moved in the order) stays,
// new ones are not selected; given as positions it stays positions of the new order.
TEST_F(WatchingTest, InPlaceUpdatesKeepTheOrderAndTheSelectionByIdentity)
{
    // The same changes are run with the selection given as positions and as ids, each in its own
    // folder, since the pane keeps the two forms differently.
    for (const bool asPositions : {true, false}) {
        SCOPED_TRACE(asPositions ? "positions" : "ids");
        const QString relative = asPositions ? QStringLiteral("sel-p") : QStringLiteral("sel-i");
        const QString folder = temp.file(relative);
        makeDir(folder);
        const auto file = [&](int n) { return folder + QStringLiteral("/f%1.txt").arg(n, 3, 10, QLatin1Char('0')); };
        // Sizes repeat from 0 to 6 bytes, so sorting by size leaves many ties that the full order
        // has to settle. Nine of the files are empty.
        for (int n = 0; n < 60; ++n)
            writeFile(file(n), QByteArray(n % 7, 'x'));
        auto pane = open(relative);
        ASSERT_TRUE(pane->hasDirectoryWatcher());
        FolderViewPreferences preferences = pane->preferences();
        // Largest first: the top rows are 6-byte files and the empty ones come last.
        preferences.sort = FileSort::size;
        preferences.ascending = false;
        pane->setPreferences(preferences);
        spin(300ms);
        // Every other shown item selected.
        const EntryList shown = pane->displayedEntries();
        PositionSet given(int(shown.size()));
        QSet<QString> ids;
        QSet<QString> selectedNames;
        // Picks positions 0, 2, 4 up to 58, which is 30 items, and records them in all three
        // forms: position, id and name.
        for (size_t at = 0; at < shown.size(); at += 2) {
            given.set(int(at), true);
            ids.insert(shown[at].id());
            selectedNames.insert(shown[at].name);
        }
        if (asPositions)
            pane->selectDisplayed(given);
        else
            pane->setSelection(ids);

        const quint64 base = pane->requestGeneration();
        const QString shrunk = shown[0].name; // selected; emptied, it moves to the other end
        const QString gone = shown[2].name;  // selected
        writeFile(folder + QLatin1Char('/') + shrunk, "");
        ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + gone));
        // Three bytes long (59 % 7), so it is neither of the 6-byte files picked above.
        ASSERT_TRUE(QFile::remove(file(59)));
        writeFile(folder + QStringLiteral("/new-a.txt"), "xx");
        writeFile(folder + QStringLiteral("/new-b.txt"), QByteArray(9, 'x'));
        selectedNames.remove(gone);
        // Has no effect if this file was not among the selected ones.
        selectedNames.remove(QStringLiteral("f059.txt"));
        // Two files go and two come, so the count is 60 before and after and proves nothing alone.
        // The changes may also arrive in several updates, hence the check for each kind of change
        // that is still outstanding.
        const auto caughtUp = [&] {
            bool sawNew = false;
            for (const FileEntry& entry : pane->entries()) {
                if (entry.name == gone || (entry.name == shrunk && entry.size != 0))
                    return false;
                sawNew = sawNew || entry.name == QLatin1String("new-b.txt");
            }
            return sawNew && pane->entries().size() == 60 && !pane->isLoading();
        };
        ASSERT_TRUE(waitFor(caughtUp, 5s));
        // Lets a trailing update finish, so the generations and the order are compared at rest.
        spin(300ms);
        EXPECT_EQ(pane->loadedGeneration(), pane->requestGeneration());

        // Sorts the pane's current entries from scratch; the order reached by in-place updates
        // must match it position for position, ties included.
        std::vector<size_t> expected = DisplayOrder::sort(pane->entries(), NameSortKey::makeAll(pane->entries()),
                                                          preferences, std::nullopt);
        EXPECT_EQ(pane->displayedEntries().positions(), expected);
        QSet<QString> names;
        for (const FileEntry& entry : pane->selectedEntries())
            names.insert(entry.name);
        EXPECT_EQ(names, selectedNames);
        EXPECT_EQ(pane->displayedSelectedCount(), qint64(selectedNames.size()));
        // The position form exists only when the selection was given that way; the updates must
        // not switch from one form to the other.
        EXPECT_EQ(pane->displayedSelection() != nullptr, asPositions);
        EXPECT_TRUE(names.contains(shrunk));
        const EntryList now = pane->displayedEntries();
        const auto moved = std::find_if(now.begin(), now.end(), [&](const FileEntry& e) { return e.name == shrunk; });
        // The nine empty files and the emptied one make ten, which fill positions 50 to 59 of 60.
        // Before the change this file was at position 0.
        EXPECT_GT(moved - now.begin(), 45) << "emptied, it sorts among the empty files at the end";
        EXPECT_GE(pane->requestGeneration() - base, 1u);
    }
}

// Entries added, rewritten and removed while a refresh of the folder reads it, and while
// in-place updates run, end up listed exactly once.
TEST_F(WatchingTest, ChangesDuringARefreshEndListedOnce)
{
    const QString folder = temp.file(QStringLiteral("busy"));
    makeDir(folder);
    // Enough entries that the changes below can overlap with the reading of the folder.
    for (int i = 0; i < 2000; ++i)
        writeFile(folder + QStringLiteral("/old-%1").arg(i), "x");
    auto pane = open(QStringLiteral("busy"));
    ASSERT_TRUE(pane->hasDirectoryWatcher());
    spin(300ms);

    // Over the six rounds 600 files are added, old-0 to old-599 are removed and old-1000 to
    // old-1599 are rewritten. The two ranges do not meet, so the folder ends with 2000 files
    // again.
    for (int round = 0; round < 6; ++round) {
        pane->refresh();
        for (int i = 0; i < 100; ++i) {
            writeFile(folder + QStringLiteral("/new-%1-%2").arg(round).arg(i), "x");
            QFile::remove(folder + QStringLiteral("/old-%1").arg(round * 100 + i));
            writeFile(folder + QStringLiteral("/old-%1").arg(1000 + round * 100 + i), "rewritten");
        }
        // Even rounds go on after 30 ms, inside the debounce, so the next refresh starts with
        // changes still pending. Odd rounds wait 400 ms, long enough for an update to start
        // between refreshes.
        spin(round % 2 ? 400ms : 30ms);
    }
    const QUrl url = temp.url(QStringLiteral("busy"));
    std::map<QString, std::pair<int, qint64>> shown;
    // Read after the last change, so it is the final state the pane has to reach.
    const std::map<QString, std::pair<int, qint64>> expected = onDisk(url);
    EXPECT_TRUE(waitFor([&] {
        // Kept outside the lambda so the checks below look at the last listing compared.
        shown = byName(pane->entries());
        return !pane->isLoading() && shown == expected;
    }, 10s));
    EXPECT_EQ(shown.size(), 2000u);
    // A count of 2 would mean that a refresh and an in-place update had both added the same file.
    for (const auto& [name, listing] : shown)
        EXPECT_EQ(listing.first, 1) << name.toStdString();
}

TEST_F(WatchingTest, WatcherErrors)
{
    auto missing = DirectoryChangeWatcher::start(temp.url(QStringLiteral("nothing-here")), [] {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), QStringLiteral("Folder change notifications are unavailable."));

    // A queue that never runs anything and says so.
    class StoppedTimer : public EventTimer {
    public:
        void after(std::chrono::nanoseconds, std::function<void()>) override {}
        bool isRunning() const override { return false; }
    } stopped;
    // The folder exists here, so the stopped timer is the only reason to fail, and the message
    // differs from that of a missing folder.
    auto notStarted = DirectoryChangeWatcher::start(temp.url(), [] {}, stopped);
    ASSERT_FALSE(notStarted.ok());
    EXPECT_EQ(notStarted.error().text(), QStringLiteral("Folder change notifications could not start."));
}

} // namespace
} // namespace dozi::test
