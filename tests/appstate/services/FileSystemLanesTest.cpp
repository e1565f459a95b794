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
#include <sys/mount.h>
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

// Work on a path waits in the lane of the file system the path leads into: links on the way are
// read in the lane of the file system holding each, and every mount of one file system (bind
// mounts here, as several mounts of one server's share) is one lane.
TEST(FileSystemLanes, LinksAndOtherMountsOfADeadFileSystemLeadIntoItsLane)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    TempDir temp;
    std::atomic<int> started = 0;
    Lanes lanes;
    auto dead = std::make_unique<HangingMount>(temp.file(QStringLiteral("net")), HangingMount::Options{});
    ASSERT_TRUE(dead->ok()) << dead->error()->toStdString();
    const QString bound = temp.file(QStringLiteral("bound"));
    QDir().mkpath(bound);
    ASSERT_EQ(::mount(QFile::encodeName(dead->mountPoint()).constData(), QFile::encodeName(bound).constData(), nullptr,
                      MS_BIND, nullptr),
              0);
    const QString local = temp.file(QStringLiteral("local"));
    QDir().mkpath(local);
    // A link to a link: the second leads into the mount.
    ASSERT_EQ(::symlink(QFile::encodeName(bound).constData(), QFile::encodeName(local + "/into").constData()), 0);
    ASSERT_EQ(::symlink("into/share", QFile::encodeName(local + "/share link").constData()), 0);
    dead->die();
    // Where the links lead is read in the lanes: the way into the dead mount already waits there.
    const QUrl paths[] = {QUrl::fromLocalFile(local + "/share link/c"), QUrl::fromLocalFile(local + "/into"),
                          QUrl::fromLocalFile(dead->mountPoint() + "/a"), QUrl::fromLocalFile(bound + "/b"),
                          QUrl::fromLocalFile(bound + "/c"), QUrl::fromLocalFile(dead->mountPoint() + "/d")};
    for (const QUrl& path : paths)
        lanes.lanes.start(path, [&started, path] {
            ++started;
            (void)::access(QFile::encodeName(path.toLocalFile()).constData(), F_OK);
        });
    const auto load = [&] { return lanes.lanes.load(QUrl::fromLocalFile(bound)); };
    ASSERT_TRUE(waitFor([&] { return load().running == lane && load().waiting == 2; }))
        << "running " << load().running << ", waiting " << load().waiting;
    EXPECT_EQ(lanes.lanes.load(QUrl::fromLocalFile(dead->mountPoint())).waiting, 2) << "one lane for both mounts";
    // The links were read in the local lane, which frees itself once each hand-off is done.
    const auto localLoad = [&] { return lanes.lanes.load(QUrl::fromLocalFile(local)); };
    EXPECT_TRUE(waitFor([&] { return localLoad().running == 0 && localLoad().waiting == 0; }))
        << "running " << localLoad().running << ", waiting " << localLoad().waiting;
    ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
    dead.reset();
}

// Work that has waited past the bound stops counting against the pool: a pool no larger than
// one lane, filled by a dead mount, still runs another file system's work.
TEST(FileSystemLanes, WorkPastTheBoundLeavesItsThreadToOthers)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    TempDir temp;
    std::atomic<int> started = 0;
    std::promise<void> listed;
    Lanes lanes;
    lanes.pool.setMaxThreadCount(lane);
    auto dead = std::make_unique<HangingMount>(temp.file(QStringLiteral("net")), HangingMount::Options{});
    ASSERT_TRUE(dead->ok()) << dead->error()->toStdString();
    dead->die();
    for (int i = 0; i < lane; ++i) {
        const QByteArray item = QFile::encodeName(dead->mountPoint() + QStringLiteral("/item%1").arg(i));
        lanes.lanes.start(QUrl::fromLocalFile(dead->mountPoint()), [&started, item] {
            ++started;
            (void)::access(item.constData(), F_OK);
        });
    }
    ASSERT_TRUE(waitFor([&] { return started == lane; }));
    lanes.lanes.start(QUrl::fromLocalFile(temp.path()), [&listed] { listed.set_value(); });
    EXPECT_EQ(listed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    dead.reset();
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
