/*
 * Exercises InotifyWatcher, first its mapping from inotify masks to change flags, then its
 * delivery of real folder changes to callbacks. Tests on real folders open a descriptor with
 * openPath, hand it to watchDescriptor and keep the returned id for unwatch. Callbacks arrive on
 * another thread, so most of them merge their flags into a Recorder, on which the test waits. The
 * watcher is shared by the process, so its counts are compared with values noted earlier in the
 * same test.
 */
#include "platform/InotifyWatcher.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>

using namespace dozi;
using namespace std::chrono_literals;

namespace {

// Collects the changes one subscription receives; tests wait on it with generous limits.
// Held by shared pointer: a callback may still run just after its unwatch.
struct Recorder : std::enable_shared_from_this<Recorder> {
    // Guards changes, which the watcher's thread writes and the test's thread reads.
    std::mutex mutex;
    std::condition_variable arrived;
    // Flags are merged with OR, so the number and order of the callbacks are not kept.
    uint32_t changes = 0;

    void add(uint32_t more)
    {
        {
            std::lock_guard lock(mutex);
            changes |= more;
        }
        // Notified after the inner scope has released the mutex, so the woken test does not run
        // straight into a held lock.
        arrived.notify_all();
    }

    // The lambda owns a reference to the recorder. shared_from_this works only on an object
    // already held by a shared pointer, so create recorders with make_shared.
    InotifyWatcher::Callback callback()
    {
        return [self = shared_from_this()](uint32_t more) { self->add(more); };
    }

    // Waits until all wanted flags have been seen since the last take, in one callback or spread
    // over several. It clears nothing, so a flag that arrived earlier satisfies the wait at once.
    bool waitFor(uint32_t wanted, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return (changes & wanted) == wanted; });
    }

    // Returns the collected flags and resets them, so that a following waitFor reacts to later
    // changes.
    uint32_t take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(changes, 0);
    }
};

// O_PATH needs no read permission on the folder itself, and together with O_NOFOLLOW it opens a
// link as the link instead of its target.
UniqueFd openPath(const QString& path)
{
    return UniqueFd(::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

TEST(InotifyWatcher, MapsKernelEventsToFolderChanges)
{
    using W = InotifyWatcher;
    // named tells whether the event carries an entry's name. It decides the meaning of IN_ATTRIB:
    // with a name an entry changed, without one the folder itself did.
    struct Case { uint32_t mask; bool named; uint32_t changes; };
    // A subfolder that appears or goes also sets changeLink, because its \"..\" entry counts as a
    // link to the parent on traditional file systems. A plain file does not: IN_DELETE gives
    // changeWrite alone, IN_DELETE with IN_ISDIR adds changeLink.
    const Case cases[] = {
        {IN_CREATE, true, W::changeWrite | W::changeExtend},
        {IN_CREATE | IN_ISDIR, true, W::changeWrite | W::changeExtend | W::changeLink},
        {IN_MOVED_TO, true, W::changeWrite | W::changeExtend},
        {IN_DELETE, true, W::changeWrite},
        {IN_MOVED_FROM | IN_ISDIR, true, W::changeWrite | W::changeLink},
        {IN_DELETE | IN_ISDIR, true, W::changeWrite | W::changeLink},
        {IN_ATTRIB, true, W::changeEntryContent},   // an entry's attributes, not the folder's
        {IN_ATTRIB | IN_ISDIR, false, W::changeAttrib},
        {IN_MOVE_SELF, false, W::changeRename},
        {IN_DELETE_SELF, false, W::changeDelete},
        {IN_UNMOUNT, false, W::changeRevoke},
        {IN_Q_OVERFLOW, false, W::changeOverflow},
        {IN_IGNORED, false, 0},
        {IN_MODIFY, true, W::changeEntryContent},   // file contents are not the folder's
        {IN_CLOSE_WRITE, true, W::changeEntryContent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W::changesFor(c.mask, c.named), c.changes) << std::hex << c.mask;
}

TEST(InotifyWatcher, WatchesThroughAClosedDescriptorAndSharesOneWatchPerInode)
{
    test::TempDir dir;
    test::makeDir(dir.file("watched"));
    auto& watcher = InotifyWatcher::shared();
    const size_t inodesBefore = watcher.watchedInodeCount();

    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    uint64_t a = 0;
    uint64_t b = 0;
    {
        // The descriptor is only needed while the watch is added.
        UniqueFd fd = openPath(dir.file("watched"));
        ASSERT_TRUE(fd);
        auto added = watcher.watchDescriptor(fd.get(), dir.file("watched"), first->callback());
        ASSERT_TRUE(added.ok()) << added.error().text().toStdString();
        a = *added;
    }
    {
        UniqueFd fd = openPath(dir.file("watched"));
        auto added = watcher.watchDescriptor(fd.get(), dir.file("watched"), second->callback());
        ASSERT_TRUE(added.ok());
        b = *added;
    }
    // Two subscriptions through two separate descriptors add one inode, not two.
    EXPECT_EQ(watcher.watchedInodeCount(), inodesBefore + 1);

    test::writeFile(dir.file("watched/new.txt"), "x");
    EXPECT_TRUE(first->waitFor(InotifyWatcher::changeWrite | InotifyWatcher::changeExtend));
    EXPECT_TRUE(second->waitFor(InotifyWatcher::changeWrite));

    // Dropping one subscription keeps the shared watch for the other.
    watcher.unwatch(a);
    EXPECT_EQ(watcher.watchedInodeCount(), inodesBefore + 1);
    // Forgets the flags from new.txt. The next step makes a folder because changeLink is not among
    // the flags a new file causes, so it must stem from the new event.
    first->take();
    second->take();
    test::makeDir(dir.file("watched/sub"));
    EXPECT_TRUE(second->waitFor(InotifyWatcher::changeLink));

    watcher.unwatch(b);
    watcher.unwatch(b); // unknown by now: nothing happens
    // With the last subscription gone, the shared watch for the inode is dropped too.
    EXPECT_EQ(watcher.watchedInodeCount(), inodesBefore);
}

TEST(InotifyWatcher, OnlySubscribersThatAskHearWritesIntoEntries)
{
    test::TempDir dir;
    test::makeDir(dir.file("watched"));
    test::writeFile(dir.file("watched/file.txt"), "x");
    auto& watcher = InotifyWatcher::shared();
    auto folderOnly = std::make_shared<Recorder>();
    auto contents = std::make_shared<Recorder>();
    UniqueFd fd = openPath(dir.file("watched"));
    auto plain = watcher.watchDescriptor(fd.get(), dir.file("watched"), folderOnly->callback());
    // The last argument asks for changes inside entries; the subscription above leaves it out,
    // though both share one inode.
    auto deep = watcher.watchDescriptor(fd.get(), dir.file("watched"), contents->callback(), true);
    ASSERT_TRUE(plain.ok() && deep.ok());

    // Appending to an existing file adds no entry to the folder, so this step causes no
    // changeWrite for either subscriber.
    QFile file(dir.file("watched/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    EXPECT_TRUE(contents->waitFor(InotifyWatcher::changeEntryContent));
    // A later folder change reaches both; the write stays with the subscriber that asked.
    test::writeFile(dir.file("watched/new.txt"), "x");
    EXPECT_TRUE(folderOnly->waitFor(InotifyWatcher::changeWrite));
    EXPECT_EQ(folderOnly->take() & InotifyWatcher::changeEntryContent, 0u);
    watcher.unwatch(*plain);
    watcher.unwatch(*deep);
}

TEST(InotifyWatcher, RefusesAFileAndFollowsTheFolderItselfWhenRenamedOrRemoved)
{
    test::TempDir dir;
    test::writeFile(dir.file("plain"), "x");
    auto& watcher = InotifyWatcher::shared();
    {
        UniqueFd fd = openPath(dir.file("plain"));
        // Opening a plain file with O_PATH succeeds, so it is watchDescriptor that has to refuse
        // it, with ENOTDIR.
        auto added = watcher.watchDescriptor(fd.get(), dir.file("plain"), [](uint32_t) {});
        ASSERT_FALSE(added.ok());
        EXPECT_TRUE(added.error().isPosix(ENOTDIR));
    }

    test::makeDir(dir.file("folder"));
    auto recorder = std::make_shared<Recorder>();
    UniqueFd fd = openPath(dir.file("folder"));
    auto added = watcher.watchDescriptor(fd.get(), dir.file("folder"), recorder->callback());
    ASSERT_TRUE(added.ok());
    // An open descriptor would keep the inode alive and hold back the deletion event awaited
    // below.
    fd.reset();
    const size_t subscriptions = watcher.subscriptionCount();

    ASSERT_EQ(::chmod(QFile::encodeName(dir.file("folder")).constData(), 0750), 0);
    EXPECT_TRUE(recorder->waitFor(InotifyWatcher::changeAttrib));
    ASSERT_TRUE(QDir().rename(dir.file("folder"), dir.file("moved")));
    EXPECT_TRUE(recorder->waitFor(InotifyWatcher::changeRename));
    // Removed under its new name: the watch has followed the folder through the rename.
    ASSERT_TRUE(QDir().rmdir(dir.file("moved")));
    EXPECT_TRUE(recorder->waitFor(InotifyWatcher::changeDelete));
    // The kernel drops the watch of a removed folder; so does the table.
    EXPECT_TRUE(eventually([&] { return watcher.subscriptionCount() == subscriptions - 1; }));
    // The subscription is already gone by now; unwatching an unknown id does nothing.
    watcher.unwatch(*added);
}

TEST(InotifyWatcher, QueueOverflowReachesEveryWatch)
{
    test::TempDir dir;
    test::makeDir(dir.file("busy"));
    test::makeDir(dir.file("quiet"));
    auto& watcher = InotifyWatcher::shared();

    // The first callback holds the reader thread until the kernel queue has overflowed.
    auto gate = std::make_shared<std::mutex>();
    // Locked before the watch exists, so the very first event in busy already blocks the callback.
    std::unique_lock closed(*gate);
    auto busy = std::make_shared<Recorder>();
    auto quiet = std::make_shared<Recorder>();
    UniqueFd busyFd = openPath(dir.file("busy"));
    // Holds its own reference to the gate, so the mutex stays valid for a callback that is still
    // running when the test ends.
    auto busyWatch = watcher.watchDescriptor(busyFd.get(), dir.file("busy"), [gate, busy](uint32_t changes) {
        std::lock_guard wait(*gate);
        busy->add(changes);
    });
    UniqueFd quietFd = openPath(dir.file("quiet"));
    auto quietWatch = watcher.watchDescriptor(quietFd.get(), dir.file("quiet"), quiet->callback());
    ASSERT_TRUE(busyWatch.ok() && quietWatch.ok());

    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    // Stays in use when the limit file cannot be opened, since a failed stream leaves the variable
    // alone.
    int limit = 16384;
    limitFile >> limit;
    if (limit > 200000)
        GTEST_SKIP() << "the kernel queue is too long to overflow quickly here";
    // Each file causes at least a creation and a removal event. With a limit of 16384 that is
    // 16448 files and at least 32896 events, enough to fill the queue even after the reader has
    // taken some out.
    for (int i = 0; i < limit + 64; ++i) {
        const QByteArray name = QFile::encodeName(dir.file("busy/f")) + QByteArray::number(i);
        const int made = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        ::close(made);
        // Keep the inode count low: each created name is an event, the removal another.
        ::unlink(name.constData());
    }
    closed.unlock();

    EXPECT_TRUE(busy->waitFor(InotifyWatcher::changeOverflow));
    // Nothing was changed in quiet. An overflow event belongs to no single watch, so the watcher
    // has to pass it on to all of them.
    EXPECT_TRUE(quiet->waitFor(InotifyWatcher::changeOverflow));
    watcher.unwatch(*busyWatch);
    watcher.unwatch(*quietWatch);
}
