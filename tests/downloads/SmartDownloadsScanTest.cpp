/*
 * Checks when a folder scan stops and what it reports then: at the end of the listing, at an entry
 * or time budget, on a listing error or on cancellation. The tests pull a snapshot stream step by
 * step, mostly through drain, and compare some outcomes with the single result of scan. Two tests
 * wrap the real directory listing in a function of their own, so that they can move the clock,
 * fail or cancel at a chosen batch. The big folder is shared by the suite, so a test must leave
 * its contents alone.
 */
#include "downloads/SmartDownloadsService.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace dozi::test {
namespace {

using Step = Result<std::optional<SmartDownloadsSnapshot>>;

// Only the two limits vary between tests. On the real clock, a scan that outlasts maxDuration ends
// in timeLimit, so tests expecting another ending rely on the default being ample.
SmartDownloadsOptions budget(int maxEntries, double maxDuration = 60)
{
    return SmartDownloadsOptions(SmartDownloadsGrouping::kind, maxEntries, maxDuration, false, Date::now(),
                                 Calendar::system());
}

// A monotonic clock the test moves.
struct SteppedClock {
    std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds.load()));
    }
    std::atomic<int> seconds{100};
};

// The folder of 2,100 files is made once for the whole suite.
struct SmartDownloadsScanTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        folder = new TempDir();
        for (int i = 0; i < 2100; ++i) {
            // Padding to four digits gives file-0000.txt to file-2099.txt, so name order and
            // number order agree. Each file stays empty and is closed when the QFile leaves scope.
            QFile file(folder->file(QStringLiteral("file-%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // Owned here from SetUpTestSuite to TearDownTestSuite; tests only borrow it.
    static TempDir* folder;

    // Every step of the stream until it ends or fails.
    static std::vector<Step> drain(SmartDownloadsSnapshotStream& stream)
    {
        // The closing step is kept too, so a scan with N snapshots gives N + 1 steps, the last
        // being an error or an empty optional.
        std::vector<Step> steps;
        for (;;) {
            steps.push_back(stream.next());
            // ok() comes first because a failed step holds no optional to look into.
            if (!steps.back().ok() || !steps.back()->has_value())
                return steps;
        }
    }
};
TempDir* SmartDownloadsScanTest::folder = nullptr;

TEST_F(SmartDownloadsScanTest, EntryBudgetStopsAfterTheBatchThatReachesIt)
{
    const SmartDownloadsService service;
    SmartDownloadsSnapshotStream stream = service.snapshots(folder->url(), budget(2000));
    const std::vector<Step> steps = drain(stream);
    // 31 batches of 64 leave room; the 32nd reaches 2,000 and only 16 of it join.
    ASSERT_EQ(steps.size(), 33u);
    for (size_t i = 0; i < 31; ++i) {
        ASSERT_TRUE(steps[i].ok());
        EXPECT_EQ((*steps[i])->completion, SmartDownloadsCompletion::scanning);
        EXPECT_EQ((*steps[i])->totalCount(), int(64 * (i + 1)));
        EXPECT_EQ((*steps[i])->metadataReadCount, int(64 * (i + 1)));
    }
    const SmartDownloadsSnapshot& last = **steps[31];
    EXPECT_EQ(last.completion, SmartDownloadsCompletion::entryLimit);
    EXPECT_EQ(last.totalCount(), 2000);
    // Metadata is counted per batch read: 32 x 64 = 2048, although 48 entries of the last batch
    // are left out of the snapshot.
    EXPECT_EQ(last.metadataReadCount, 2048);
    EXPECT_EQ(last.tidyEligibleEntries.size(), 2000u);
    EXPECT_EQ(last.root, folder->url());
    ASSERT_TRUE(steps[32].ok());
    EXPECT_FALSE(steps[32]->has_value());

    Result<SmartDownloadsSnapshot> scanned = service.scan(folder->url(), budget(2000));
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(scanned->completion, SmartDownloadsCompletion::entryLimit);
    // scan gives the same entries in the same order as the stream's last snapshot.
    EXPECT_EQ(scanned->entries, last.entries);

    // Without a budget that stops it, the listing's end completes the scan.
    Result<SmartDownloadsSnapshot> whole = service.scan(folder->url(), budget(50000));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->completion, SmartDownloadsCompletion::complete);
    EXPECT_EQ(whole->totalCount(), 2100);
    // 2100 files are 32 full batches (2048) and a last one of 52.
    EXPECT_EQ(whole->metadataReadCount, 2100);
}

TEST_F(SmartDownloadsScanTest, ZeroBudgetsStopAtTheFirstStep)
{
    const SmartDownloadsService service;
    // Both limits are spent at once here, and the expected entryLimit fixes which one is reported
    // first.
    SmartDownloadsSnapshotStream none = service.snapshots(folder->url(), budget(0, 0));
    std::vector<Step> steps = drain(none);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ((*steps[0])->completion, SmartDownloadsCompletion::entryLimit);
    EXPECT_EQ((*steps[0])->totalCount(), 0);
    EXPECT_EQ((*steps[0])->metadataReadCount, 0);

    SmartDownloadsSnapshotStream timed = service.snapshots(folder->url(), budget(10, 0));
    steps = drain(timed);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ((*steps[0])->completion, SmartDownloadsCompletion::timeLimit);
    // Zero reads show that the deadline is also compared before the first batch is pulled.
    EXPECT_EQ((*steps[0])->metadataReadCount, 0);

    // An empty folder completes with one empty snapshot.
    TempDir empty;
    Result<SmartDownloadsSnapshot> scanned = service.scan(empty.url(), budget(10));
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(scanned->completion, SmartDownloadsCompletion::complete);
    EXPECT_EQ(scanned->totalCount(), 0);
}

TEST_F(SmartDownloadsScanTest, DeadlineIsComparedAfterASlowBatch)
{
    auto clock = std::make_shared<SteppedClock>();
    const DirectoryService directory;
    // The second batch takes ten seconds on the test's clock.
    int pulled = 0;
    // The clock and the listing are both replaced. The lambdas hold pulled and directory by
    // reference, so these must outlive the streams made from the service.
    const SmartDownloadsService service(directory, [clock] { return clock->now(); },
                                        [&](const QUrl& url, bool hidden, int size, const CancellationFlag& flag) {
                                            // Held by shared pointer so that copies of the
                                            // returned lambda read on from one common position.
                                            auto stream = std::make_shared<DirectoryBatchStream>(
                                                directory.batches(url, hidden, size, flag));
                                            return [stream, clock, &pulled] {
                                                if (++pulled == 2)
                                                    clock->seconds += 10;
                                                return stream->next();
                                            };
                                        });
    SmartDownloadsSnapshotStream stream = service.snapshots(folder->url(), budget(2000, 5));
    const std::vector<Step> steps = drain(stream);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ((*steps[0])->completion, SmartDownloadsCompletion::scanning);
    EXPECT_EQ((*steps[1])->completion, SmartDownloadsCompletion::timeLimit);
    // The clock goes from 100 to 110 against a limit of 5 seconds, yet the late batch still joins:
    // 2 x 64 = 128.
    EXPECT_EQ((*steps[1])->totalCount(), 128);
}

TEST_F(SmartDownloadsScanTest, ListingErrorsAndCancellationEndTheScan)
{
    const Error diskGone = Error::posix(EIO, folder->path());
    int pulled = 0;
    CancellationFlag cancelDuringSecond;
    bool cancelOnSecond = false;
    const DirectoryService directory;
    const SmartDownloadsService service(
        directory, {}, [&](const QUrl& url, bool hidden, int size, const CancellationFlag& flag) {
            auto stream = std::make_shared<DirectoryBatchStream>(directory.batches(url, hidden, size, flag));
            // The flag is captured by copy, so the test depends on copies sharing one state:
            // cancelling this one must reach the flag given to the stream.
            return [stream, diskGone, &pulled, &cancelOnSecond,
                    cancelDuringSecond]() -> Result<std::optional<std::vector<FileEntry>>> {
                // pulled is shared by all streams of this service, so it has to be set back to 0
                // before each new scan.
                if (++pulled == 1)
                    return stream->next();
                if (cancelOnSecond) {
                    // Cancelling before the read means the flag is already set when the second
                    // pull returns.
                    cancelDuringSecond.cancel();
                    return stream->next();
                }
                return diskGone;
            };
        });

    // A listing failing after one batch: the batch's snapshot, the error unchanged, the end.
    SmartDownloadsSnapshotStream failing = service.snapshots(folder->url(), budget(2000));
    std::vector<Step> steps = drain(failing);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ((*steps[0])->completion, SmartDownloadsCompletion::scanning);
    ASSERT_FALSE(steps[1].ok());
    EXPECT_EQ(steps[1].error(), diskGone);
    // Another pull would give diskGone again, so an empty step shows that the stream remembers it
    // has ended.
    Step after = failing.next();
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->has_value());
    pulled = 0;
    Result<SmartDownloadsSnapshot> scanned = service.scan(folder->url(), budget(2000));
    // scan drops the entries of the first batch and returns the error alone.
    ASSERT_FALSE(scanned.ok());
    EXPECT_EQ(scanned.error(), diskGone);

    // Cancelled at the start of a step: the error, and the listing is not pulled.
    pulled = 0;
    CancellationFlag cancelled;
    SmartDownloadsSnapshotStream stopped = service.snapshots(folder->url(), budget(2000), cancelled);
    ASSERT_TRUE(stopped.next().ok());
    cancelled.cancel();
    // Cancellation is reported on each further step, unlike a listing error, which is given once
    // and then followed by the end.
    for (int i = 0; i < 2; ++i) {
        Step step = stopped.next();
        ASSERT_FALSE(step.ok());
        EXPECT_TRUE(step.error().isCancelled());
    }
    EXPECT_EQ(pulled, 1);
    Result<SmartDownloadsSnapshot> cancelledScan = service.scan(folder->url(), budget(2000), cancelled);
    ASSERT_FALSE(cancelledScan.ok());
    EXPECT_TRUE(cancelledScan.error().isCancelled());

    // Cancelled while a batch is read: the batch is dropped and the scan is over.
    pulled = 0;
    cancelOnSecond = true;
    SmartDownloadsSnapshotStream interrupted = service.snapshots(folder->url(), budget(2000), cancelDuringSecond);
    ASSERT_TRUE(interrupted.next().ok());
    Step second = interrupted.next();
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().isCancelled());
}

} // namespace
} // namespace dozi::test
