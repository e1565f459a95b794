// The cache's bookkeeping with a fake generator (exact in-flight interleavings cannot be
// forced with real decoding): each generation waits until the test finishes it.
#include "PresentationTestSupport.h"

#include "common/FileUrl.h"
#include "presentation/ThumbnailCache.h"
#include "presentation/ThumbnailGenerator.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace dozi {
namespace {

using test::spinUntil;

// Every request is recorded in `calls` and stays open until a test finishes it by its index, which
// is the order of arrival. The size of `calls` therefore tells how many generations the cache has
// started.
class FakeGenerator : public ThumbnailGenerator {
public:
    struct Call {
        QString path;
        int pixels;
        std::shared_ptr<QPromise<QImage>> promise;
        bool finished = false;
    };

    QFuture<QImage> generate(const QUrl& url, int pixels) override
    {
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        // The promise is shared because QPromise cannot be copied and both the record and this
        // function need it. The record keeps it alive; a promise destroyed before it finishes
        // would cancel its future.
        calls.push_back(Call{urlPath(url), pixels, promise});
        return promise->future();
    }

    void finish(size_t index, const QImage& image = coloured(Qt::red))
    {
        Call& call = calls.at(index);
        // A promise is finished once only. The ASSERT returns from this helper, not from the test
        // that called it.
        ASSERT_FALSE(call.finished);
        call.finished = true;
        call.promise->addResult(image);
        call.promise->finish();
    }

    static QImage coloured(Qt::GlobalColor colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    std::vector<Call> calls;
};

// By default this is a local image file with a fixed modification time, so two entries with the
// same name lead to the same cache key.
FileEntry fileEntry(const QString& name, std::optional<Date> modifiedAt = Date::fromUnixSeconds(1700000000.5),
                    FileAvailability availability = FileAvailability::local, bool isDirectory = false)
{
    const QUrl url = fileUrl(QStringLiteral("/thumbs/") + name);
    return FileEntry(QStringLiteral("1:1:") + urlPath(url), url, name, isDirectory, false, false, 10, modifiedAt,
                     std::nullopt, FileKind::image, availability, {}, true, false);
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    // Records which calls completed, in order, and that none got a null image.
    ThumbnailCache::Completion record(const QString& label)
    {
        return [this, label](const QImage& image) {
            EXPECT_FALSE(image.isNull()) << label.toStdString();
            completed << label;
        };
    }

    // The generator is declared before the cache that uses it, so it is destroyed after the cache.
    FakeGenerator generator;
    ThumbnailCache cache{generator};
    QStringList completed;
};

TEST_F(ThumbnailCacheTest, CallsForOneKeyShareOneGeneration)
{
    const FileEntry photo = fileEntry(QStringLiteral("photo.jpg"));
    QImage first;
    QImage second;
    cache.image(photo, 64, [&](const QImage& image) { first = image; completed << QStringLiteral("first"); });
    cache.image(photo, 64, [&](const QImage& image) { second = image; completed << QStringLiteral("second"); });
    ASSERT_EQ(generator.calls.size(), 1u);
    // Sizes are given in points and images are made at two pixels per point: 64 becomes 128.
    EXPECT_EQ(generator.calls[0].pixels, 128);
    generator.finish(0);
    ASSERT_TRUE(spinUntil([&] { return completed.size() == 2; }));
    EXPECT_EQ(completed, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(first, second);

    // Served from the cache from now on, before the call returns.
    cache.image(photo, 64, record(QStringLiteral("cached")));
    EXPECT_EQ(completed.last(), QStringLiteral("cached"));
    EXPECT_EQ(generator.calls.size(), 1u);
}

TEST_F(ThumbnailCacheTest, ASeventhCallWaitsForAFinishedGeneration)
{
    for (int i = 0; i < 7; ++i)
        cache.image(fileEntry(QStringLiteral("%1.jpg").arg(i)), 32, record(QString::number(i)));
    // Six generations may run at once, so the seventh call, for 6.jpg, is the one left waiting.
    EXPECT_EQ(generator.calls.size(), 6u);
    EXPECT_EQ(cache.pendingCount(), 1u);
    // The finished one is neither the first nor the last started, which shows that any finished
    // generation makes room.
    generator.finish(3);
    ASSERT_TRUE(spinUntil([&] { return generator.calls.size() == 7; }));
    EXPECT_EQ(generator.calls[6].path, QStringLiteral("/thumbs/6.jpg"));
    EXPECT_EQ(cache.pendingCount(), 0u);
    EXPECT_EQ(completed, QStringList{QStringLiteral("3")});
}

TEST_F(ThumbnailCacheTest, QueuedCallsThatJoinDoNotStallTheQueue)
{
    // Six in flight; then seven calls for X and one for Y wait. The first finished generation
    // starts X; the second resumes the other X calls, which join it, and then Y.
    for (int i = 0; i < 6; ++i)
        cache.image(fileEntry(QStringLiteral("busy-%1.jpg").arg(i)), 32, record(QStringLiteral("busy-%1").arg(i)));
    for (int i = 0; i < 7; ++i)
        cache.image(fileEntry(QStringLiteral("x.jpg")), 32, record(QStringLiteral("x-%1").arg(i)));
    cache.image(fileEntry(QStringLiteral("y.jpg")), 32, record(QStringLiteral("y")));
    ASSERT_EQ(cache.pendingCount(), 8u);

    // This starts the first X call and leaves six X calls and Y waiting. When the next generation
    // finishes, those six join the running X without taking a place, so the free place goes to Y,
    // as calls[7].
    generator.finish(0);
    ASSERT_TRUE(spinUntil([&] { return generator.calls.size() == 7; }));
    generator.finish(1);
    ASSERT_TRUE(spinUntil([&] { return generator.calls.size() == 8; }));
    EXPECT_EQ(generator.calls[7].path, QStringLiteral("/thumbs/y.jpg"));
    EXPECT_EQ(cache.pendingCount(), 0u);

    for (size_t i = 2; i < generator.calls.size(); ++i)
        generator.finish(i);
    // All calls complete: 6 busy ones, 7 for X and 1 for Y make 14, although only 8 generations
    // ran.
    ASSERT_TRUE(spinUntil([&] { return completed.size() == 14; }));
    // Running the loop a little longer gives a surplus completion time to show up.
    // removeDuplicates returns how many it removed, so 0 means that no label came twice.
    test::spinFor(20);
    EXPECT_EQ(completed.size(), 14);
    EXPECT_EQ(completed.removeDuplicates(), 0);
    EXPECT_EQ(cache.inFlight(), 0);
}

// A call waiting for its turn whose item has left the screen is dropped: no generation, no
// completion; the next wanted call takes the turn.
TEST_F(ThumbnailCacheTest, WaitingCallsNoLongerWantedAreDropped)
{
    for (int i = 0; i < 6; ++i)
        cache.image(fileEntry(QStringLiteral("busy-%1.jpg").arg(i)), 32, record(QStringLiteral("busy-%1").arg(i)));
    bool goneWanted = true;
    cache.image(fileEntry(QStringLiteral("gone.jpg")), 32, record(QStringLiteral("gone")), [&] { return goneWanted; });
    cache.image(fileEntry(QStringLiteral("kept.jpg")), 32, record(QStringLiteral("kept")), [] { return true; });
    ASSERT_EQ(cache.pendingCount(), 2u);
    // The flag changes after both calls are queued. The cache has to ask again when a call's turn
    // comes, since an answer taken at queueing time would still be true.
    goneWanted = false;

    generator.finish(0);
    ASSERT_TRUE(spinUntil([&] { return generator.calls.size() == 7; }));
    EXPECT_EQ(generator.calls[6].path, QStringLiteral("/thumbs/kept.jpg"));
    EXPECT_EQ(cache.pendingCount(), 0u);
    generator.finish(6);
    ASSERT_TRUE(spinUntil([&] { return completed.contains(QStringLiteral("kept")); }));
    test::spinFor(20);
    EXPECT_FALSE(completed.contains(QStringLiteral("gone")));
    EXPECT_EQ(generator.calls.size(), 7u);
}

TEST_F(ThumbnailCacheTest, SizesShareAKeyByWholePoints)
{
    const FileEntry photo = fileEntry(QStringLiteral("photo.jpg"));
    // The size is cut down, not rounded: 95.7 and 95.2 both become 95.
    EXPECT_EQ(ThumbnailCache::key(photo, 95.7), ThumbnailCache::key(photo, 95.2));
    EXPECT_TRUE(ThumbnailCache::key(photo, 95.7).endsWith(QStringLiteral("|95")));
    // The key is the path, the modification time and the whole size, joined by "|". A missing time
    // is written as 0.
    EXPECT_EQ(ThumbnailCache::key(fileEntry(QStringLiteral("a"), std::nullopt), 10),
              QStringLiteral("/thumbs/a|0|10"));
    cache.image(photo, 95.7, record(QStringLiteral("a")));
    cache.image(photo, 95.2, record(QStringLiteral("b")));
    ASSERT_EQ(generator.calls.size(), 1u);
    // The pixels follow from the whole size in the key, 2 × 95 = 190, and not from 2 × 95.7, so
    // both calls can share one image.
    EXPECT_EQ(generator.calls[0].pixels, 190);
}

TEST_F(ThumbnailCacheTest, FoldersAndCloudItemsAreAnsweredAtOnce)
{
    int folderPixels = 0;
    // The folder provider also gets pixels, 112 for 56 points. The completions are checked below
    // without running the event loop, so both answers must come during the calls themselves.
    cache.setFolderImageProvider([&](const FileEntry&, int pixels) {
        folderPixels = pixels;
        return FakeGenerator::coloured(Qt::blue);
    });
    cache.image(fileEntry(QStringLiteral("Folder"), std::nullopt, FileAvailability::local, true), 56,
                record(QStringLiteral("folder")));
    cache.image(fileEntry(QStringLiteral("cloud.jpg"), std::nullopt, FileAvailability::notDownloaded), 56,
                record(QStringLiteral("cloud")));
    EXPECT_EQ(completed, (QStringList{QStringLiteral("folder"), QStringLiteral("cloud")}));
    EXPECT_EQ(folderPixels, 112);
    EXPECT_TRUE(generator.calls.empty());
}

TEST_F(ThumbnailCacheTest, AFailedGenerationIsAnsweredAndCachedWithTheIcon)
{
    // The generation gives a null image and so does this provider, yet the caller must still get a
    // usable one, 80 pixels wide for 40 points.
    cache.setIconProvider([](const FileEntry&, int) { return QImage(); });  // even a failing provider
    const FileEntry odd = fileEntry(QStringLiteral("odd.bin"));
    QImage answered;
    cache.image(odd, 40, [&](const QImage& image) { answered = image; });
    generator.finish(0, QImage());
    ASSERT_TRUE(spinUntil([&] { return !answered.isNull(); }));
    EXPECT_EQ(answered.width(), 80);
    cache.image(odd, 40, record(QStringLiteral("again")));
    EXPECT_EQ(completed, QStringList{QStringLiteral("again")});
    EXPECT_EQ(generator.calls.size(), 1u);
}

TEST(ThumbnailCacheLifetime, ADestroyedCacheCallsNothing)
{
    FakeGenerator generator;
    auto cache = std::make_unique<ThumbnailCache>(generator);
    bool called = false;
    cache->image(fileEntry(QStringLiteral("late.jpg")), 32, [&](const QImage&) { called = true; });
    // The cache goes while its generation is still open. The generator's record holds the promise,
    // so it can still be finished below, and the loop then runs for 50 ms to let a stray
    // completion appear.
    cache.reset();
    generator.finish(0);
    test::spinFor(50);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace dozi
