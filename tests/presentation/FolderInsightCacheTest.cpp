// The cache on a scanner of its own, with the event loop run until completions arrive and a
// clock the tests move.
#include "PresentationTestSupport.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/FolderInsightScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dozi {
namespace {

using test::spinUntil;

// Tests drive the cache through request() alone and tell a stored answer from a new walk in two
// ways: a stored one arrives before request() returns, and walks_ does not rise.
class FolderInsightCacheTest : public ::testing::Test {
protected:
    FolderInsightCacheTest()
    {
        // The gate is called as a walk begins, on a thread of the scanner, which is why the
        // counter is atomic.
        scanner_.setWalkGate([this](const QUrl&) { ++walks_; });
    }

    // Makes the folder and reads its entry from the disk, so that the id and modification time
    // that form the cache key are real ones.
    FileEntry folder(const QString& name)
    {
        test::makeDir(dir_.file(name));
        Result<FileEntry> entry = DirectoryService::entry(dir_.url(name));
        EXPECT_TRUE(entry.ok());
        return *entry;
    }

    // Requests the entry and waits for its answer.
    FolderInsight answer(const FileEntry& entry)
    {
        // Works for a stored answer, given during the request, and for one that comes later
        // through the event loop.
        std::optional<FolderInsight> result;
        cache_.request(entry, [&](const FolderInsight& insight) { result = insight; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(FolderInsight());
    }

    test::TempDir dir_;
    FolderInsightScanner scanner_;
    std::atomic<int> walks_{0};
    // Seconds added to the real clock, so that results can age without the test sleeping.
    double offset_ = 0;
    // Refers to scanner_ and offset_, so it is declared after both and destroyed before them.
    FolderInsightCache cache_{scanner_, [this] { return Date{Date::now().sinceReference + offset_}; }};
};

TEST_F(FolderInsightCacheTest, RequestsDuringOneWalkShareIt)
{
    const FileEntry entry = folder(QStringLiteral("shared"));
    test::touch(dir_.file(QStringLiteral("shared/one.txt")));
    QStringList calls;
    std::vector<FolderInsight> received;
    cache_.request(entry, [&](const FolderInsight& insight) {
        calls << QStringLiteral("first");
        received.push_back(insight);
    });
    cache_.request(entry, [&](const FolderInsight& insight) {
        calls << QStringLiteral("second");
        received.push_back(insight);
    });
    // Answers of a walk need the event loop, which has not run yet, so the second request is
    // certain to find the first one still open.
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(walks_, 1);
    // Equal scan times show that both callers were given the result of the same walk.
    EXPECT_EQ(received[0].scannedAt, received[1].scannedAt);
    EXPECT_EQ(received[0].directCount, 1);
}

TEST_F(FolderInsightCacheTest, FreshFor30Seconds)
{
    const FileEntry entry = folder(QStringLiteral("fresh"));
    const FolderInsight first = answer(entry);
    bool answered = false;
    // Real time passes on top of the offset, so 29 leaves about a second for a slow machine before
    // the limit of 30 is reached.
    offset_ = 29;
    cache_.request(entry, [&](const FolderInsight& insight) {
        answered = true;
        EXPECT_EQ(insight.scannedAt, first.scannedAt);
    });
    EXPECT_TRUE(answered);  // before request returned
    EXPECT_EQ(walks_, 1);

    offset_ = 31;
    answered = false;
    cache_.request(entry, [&](const FolderInsight&) { answered = true; });
    // An expired result is not handed out while the new walk runs; the caller waits for the new
    // one.
    EXPECT_FALSE(answered);
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(walks_, 2);
}

TEST_F(FolderInsightCacheTest, AFailureIsReusedFor30Seconds)
{
    const FileEntry entry = folder(QStringLiteral("gone"));
    // Removed only after its entry was read: the request still names a folder, and it is the walk
    // that fails.
    test::removeTree(dir_.file(QStringLiteral("gone")));
    const FolderInsight failed = answer(entry);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.countLabel(), QStringLiteral("Unavailable"));
    EXPECT_EQ(failed.sizeLabel(), QStringLiteral("\u2014"));
    EXPECT_EQ(failed.coverage(), DirectoryService::entry(entry.url()).error().text());

    bool answered = false;
    offset_ = 20;
    cache_.request(entry, [&](const FolderInsight& insight) {
        answered = true;
        EXPECT_EQ(insight.error, failed.error);
    });
    // Answered without running the event loop, so the failure came from the cache and the missing
    // folder was not tried again.
    EXPECT_TRUE(answered);
}

TEST_F(FolderInsightCacheTest, FilesAndLinksAreNeverAnswered)
{
    test::writeFile(dir_.file(QStringLiteral("file.txt")), "x");
    folder(QStringLiteral("target"));
    test::symlinkTo(dir_.file(QStringLiteral("target")), dir_.file(QStringLiteral("link")));
    int calls = 0;
    for (const char* name : {"file.txt", "link"}) {
        Result<FileEntry> entry = DirectoryService::entry(dir_.url(QString::fromLatin1(name)));
        ASSERT_TRUE(entry.ok());
        cache_.request(*entry, [&](const FolderInsight&) { ++calls; });
    }
    // Nothing signals that an answer will not come, so the test gives a wrong one some time to
    // show up.
    test::spinFor(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(walks_, 0);
}

TEST_F(FolderInsightCacheTest, The301stKeyEvictsTheFirst)
{
    std::vector<FileEntry> entries;
    for (int i = 0; i <= 300; ++i)
        entries.push_back(folder(QStringLiteral("f%1").arg(i)));
    // Walks can end in another order than they were requested, and eviction follows the order in
    // which results were stored, so that order is recorded here.
    std::vector<size_t> finished;
    for (size_t i = 0; i < entries.size(); ++i)
        cache_.request(entries[i], [&finished, i](const FolderInsight&) { finished.push_back(i); });
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 301; }));
    ASSERT_EQ(walks_, 301);

    // The result stored first is the one evicted; the second stays fresh.
    bool second = false;
    // The second has to be asked for before the first. Walking the first again stores another
    // result in a full cache, which could push out the second.
    cache_.request(entries[finished[1]], [&](const FolderInsight&) { second = true; });
    EXPECT_TRUE(second);
    bool first = false;
    cache_.request(entries[finished[0]], [&](const FolderInsight&) { first = true; });
    EXPECT_FALSE(first);
    ASSERT_TRUE(spinUntil([&] { return first; }));
    EXPECT_EQ(walks_, 302);
}

TEST_F(FolderInsightCacheTest, KeyIsIdAndModificationSeconds)
{
    FileEntry entry = folder(QStringLiteral("keyed"));
    entry.modifiedAt = Date::fromUnixSeconds(1700000000.25);
    EXPECT_EQ(FolderInsightCache::key(entry), entry.id() + QStringLiteral("|1700000000.25"));
    // An entry without a modification time gets 0 in its key, so it can still be cached.
    entry.modifiedAt.reset();
    EXPECT_EQ(FolderInsightCache::key(entry), entry.id() + QStringLiteral("|0"));
}

// Walks whose requests all stopped wanting them are cancelled, whether waiting for a slot or
// under way; they answer no one, store nothing, and a later request walks afresh.
TEST_F(FolderInsightCacheTest, WalksNoLongerWantedAreCancelled)
{
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
    QStringList walked;
    std::mutex walkedMutex;
    scanner_.setWalkGate([&](const QUrl& url) {
        {
            // Two walks can be in the gate at once on different threads, and a QStringList may not
            // be changed by both together.
            const std::lock_guard lock(walkedMutex);
            walked << url.fileName();
        }
        ++entered;
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    std::vector<FileEntry> entries;
    for (const char* name : {"a", "b", "c"}) {
        entries.push_back(folder(QString::fromLatin1(name)));
        test::touch(dir_.file(QString::fromLatin1(name) + QStringLiteral("/item")));
    }
    bool aWanted = true;
    bool cWanted = true;
    int answers = 0;
    // The last argument is asked whether the answer is still wanted. The request for "b" passes
    // none, so its walk is never given up.
    cache_.request(entries[0], [&](const FolderInsight&) { ++answers; }, [&] { return aWanted; });
    cache_.request(entries[1], [&](const FolderInsight&) { ++answers; });
    cache_.request(entries[2], [&](const FolderInsight&) { ++answers; }, [&] { return cWanted; });
    // "a" and "b" hold both slots; "c" waits for one.
    ASSERT_TRUE(spinUntil([&] { return entered == 2; }));
    aWanted = false;
    cWanted = false;
    // Two sweep periods with the gate still shut, so that the cache notices both changes while "a"
    // is held in its walk and "c" is waiting.
    test::spinFor(FolderInsightCache::sweepMilliseconds * 2);
    open = true;
    ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
    test::spinFor(100);
    EXPECT_EQ(answers, 1) << "only the wanted walk answers";
    {
        const std::lock_guard lock(walkedMutex);
        EXPECT_FALSE(walked.contains(QStringLiteral("c"))) << "a cancelled walk waiting its turn never starts";
    }

    // Nothing was stored for the cancelled ones: they are walked again when wanted.
    const int before = entered;
    // "a" did enter the gate earlier, so a result kept from that cancelled walk would be returned
    // here without a new one. The count must go from 2 to 3.
    EXPECT_EQ(answer(entries[0]).directCount, 1);
    EXPECT_EQ(entered, before + 1);
}

} // namespace
} // namespace dozi
