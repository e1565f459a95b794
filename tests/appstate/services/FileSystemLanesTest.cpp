// Blocking work in lanes by file system: a file system that stops answering holds at most a
// lane's threads, the work of other file systems goes on, and work waiting its turn is dropped
// when its owner goes or the quit comes.
#include "AppStateFixture.h"

#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <unistd.h>

namespace dozi::test {
namespace {

constexpr int lane = FileSystemLanes::threadsPerFileSystem;

// Lanes over a pool of their own, with room for more than one lane's threads.
struct Lanes {
    QThreadPool pool;
    PoolGate gate{&pool};
    FileSystemLanes lanes{gate};
    Lanes() { pool.setMaxThreadCount(4 * lane); }
    ~Lanes()
    {
        gate.shut();
        lanes.dropWaiting();
        pool.waitForDone();
    }
};

TEST(FileSystemLanes, ADeadMountHoldsOneLaneAndOtherFileSystemsGoOn)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    TempDir temp;
    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;
    std::vector<CancellationFlag> dropped(lane + 2);
    std::promise<bool> listed;
    // Made before the mount, so it goes after it: a failed check ends the test instead of
    // waiting forever for work blocked on the dead mount.
    Lanes lanes;
    auto dead = std::make_unique<HangingMount>(temp.file(QStringLiteral("net")), HangingMount::Options{});
    ASSERT_TRUE(dead->ok()) << dead->error()->toStdString();
    dead->die();
    const QUrl deadFolder = QUrl::fromLocalFile(dead->mountPoint());
    for (int i = 0; i < lane + 2; ++i) {
        // A name never looked up: the kernel asks the server, which never answers.
        const QByteArray item = QFile::encodeName(dead->mountPoint() + QStringLiteral("/item%1").arg(i));
        EXPECT_TRUE(lanes.lanes.start(
            deadFolder,
            [&started, &ended, item] {
                ++started;
                (void)::access(item.constData(), F_OK);
                ++ended;
            },
            dropped[size_t(i)]));
    }
    ASSERT_TRUE(waitFor([&] { return started == lane; }));
    EXPECT_EQ(lanes.lanes.load(deadFolder).running, lane);
    EXPECT_EQ(lanes.lanes.load(deadFolder).waiting, 2);

    // A folder of another file system lists at once.
    const QString local = temp.file(QStringLiteral("local"));
    QDir().mkpath(local);
    lanes.lanes.start(QUrl::fromLocalFile(local), [&listed, local] { listed.set_value(QDir(local).exists()); });
    std::future<bool> answer = listed.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(ended, 0);

    // Its owner went while it waited: that work never runs; the other one runs once the
    // mount is gone and the waits end.
    dropped[size_t(lane)].cancel();
    dead.reset();
    ASSERT_TRUE(waitFor([&] { return ended == lane + 1; }, std::chrono::seconds(30)));
    lanes.pool.waitForDone();
    EXPECT_EQ(started, lane + 1);
    EXPECT_EQ(lanes.lanes.load(deadFolder).running, 0);
}

TEST(FileSystemLanes, TheQuitDropsWhatWaitsAndStartsNothingMore)
{
    TempDir temp;
    const QUrl folder = QUrl::fromLocalFile(temp.path());
    Lanes lanes;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started = 0;
    for (int i = 0; i < lane + 3; ++i)
        lanes.lanes.start(folder, [&started, released] {
            ++started;
            released.wait();
        });
    ASSERT_TRUE(waitFor([&] { return started == lane; }));
    EXPECT_EQ(lanes.lanes.load(folder).waiting, 3);

    lanes.gate.shut();
    lanes.lanes.dropWaiting();
    EXPECT_FALSE(lanes.lanes.start(folder, [&started] { ++started; }));
    release.set_value();
    lanes.pool.waitForDone();
    EXPECT_EQ(started, lane);
    EXPECT_EQ(lanes.lanes.load(folder).running, 0);
    EXPECT_EQ(lanes.lanes.load(folder).waiting, 0);
}

} // namespace
} // namespace dozi::test
