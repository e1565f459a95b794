/*
 * Checks that DirectoryEventMonitor turns changes in a watched folder into signals on a
 * DirectoryEventStream, using real folders in temporary directories. The tests get their streams
 * through mustWatch or straight from watch, then call next with a time limit and compare its
 * answer: signal, timedOut or finished. The monitors subscribe to the process-wide InotifyWatcher,
 * so subscription and descriptor counts are compared with a baseline taken earlier in the same
 * test. Watch counts that may drop a little after a stream ends are polled with eventually.
 */
#include "listing/DirectoryService.h"
#include "platform/InotifyWatcher.h"
#include "search/DirectoryEventMonitor.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace dozi;
using namespace std::chrono_literals;
using Next = DirectoryEventStream::Next;

namespace {

// Limit for waits that should succeed. It is long so that a slow machine does not fail the test;
// eventually returns as soon as its predicate holds.
constexpr auto generous = 10s;
// Only where a signal must not come: how long to look for one.
constexpr auto quietPeriod = 300ms;

// The listing includes the descriptor that opendir itself holds, so a result is one too high. That
// cancels out as long as two results of this function are compared with each other.
int openDescriptorCount()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count;
}

// The predicate is tested before the clock, so it runs at least once, and a condition that came
// true during the last sleep still counts.
template <typename Predicate>
bool eventually(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + generous;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// gtest's ASSERT macros need a function that returns void, so a failed watch is recorded with
// ADD_FAILURE here.
DirectoryEventStream mustWatch(DirectoryEventMonitor& monitor, const QUrl& url)
{
    Result<DirectoryEventStream> stream = monitor.watch(url);
    if (!stream.ok())
        ADD_FAILURE() << stream.error().text().toStdString();
    return std::move(stream).value();
}

} // namespace

TEST(DirectoryEventMonitor, ABurstOfChangesLeavesOnePendingSignal)
{
    test::TempDir dir;
    test::makeDir(dir.file("watched"));
    test::makeDir(dir.file("sentinel"));
    DirectoryEventMonitor monitor;
    DirectoryEventStream stream = mustWatch(monitor, dir.url("watched"));
    // Comes from the same monitor as the stream under test, so that its signal can serve as a
    // marker in the order of events.
    DirectoryEventStream sentinel = mustWatch(monitor, dir.url("sentinel"));

    for (int i = 0; i < 10; ++i)
        test::writeFile(dir.file("watched/f%1").arg(i), "x");
    // Events reach the streams in kernel order: once the sentinel has its signal, every
    // change above has been delivered.
    test::makeDir(dir.file("sentinel/done"));
    ASSERT_EQ(sentinel.next(generous), Next::signal);

    // Ten new files fold into one pending signal: the first next takes it, the second finds
    // nothing for 300 ms.
    EXPECT_EQ(stream.next(generous), Next::signal);
    EXPECT_EQ(stream.next(quietPeriod), Next::timedOut);

    // Later changes signal again: removing an entry, renaming the folder itself.
    ASSERT_TRUE(QFile::remove(dir.file("watched/f0")));
    EXPECT_EQ(stream.next(generous), Next::signal);
    // The watch belongs to the folder and not to its path, so a rename of the folder itself is
    // noticed as well.
    ASSERT_TRUE(QDir().rename(dir.file("watched"), dir.file("renamed")));
    EXPECT_EQ(stream.next(generous), Next::signal);
}

TEST(DirectoryEventMonitor, RefusesWhatIsNoPhysicalFolderAndKeepsNoDescriptor)
{
    test::TempDir dir;
    test::makeDir(dir.file("folder"));
    test::writeFile(dir.file("file.txt"), "x");
    // The target is relative to the link's own folder, so the link leads to a real folder. The
    // refusal below is therefore about the link and not about what it points to.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(dir.file("link")).constData()), 0);

    DirectoryEventMonitor monitor;
    // The first watch opens the process's inotify descriptor, and the first file's kind
    // opens the MIME cache; count from there on.
    DirectoryEventStream first = mustWatch(monitor, dir.url("folder"));
    ASSERT_TRUE(DirectoryService::entry(dir.url("file.txt")).ok());
    const int descriptors = openDescriptorCount();

    for (const char* name : {"link", "file.txt"}) {
        auto refused = monitor.watch(dir.url(QLatin1String(name)));
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_EQ(refused.error().domain(), Error::Domain::fileRead);
        EXPECT_EQ(refused.error().code(), 262);
        EXPECT_EQ(refused.error().text(), "Only physical folders can be watched.");
    }
    // A path that does not exist keeps its POSIX error and is not reported as code 262.
    auto missing = monitor.watch(dir.url("absent"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));

    // The folder is replaced between the entry read and the open.
    test::makeDir(dir.file("replaced"));
    // The monitor takes the function that reads the entry. This one swaps the folder after
    // reading, so the entry describes the old folder while the path already leads to a new one;
    // the watch must notice and fail with code 256.
    DirectoryEventMonitor racing([&](const QUrl& url) {
        Result<FileEntry> entry = DirectoryService::entry(url);
        QDir().rename(dir.file("replaced"), dir.file("old"));
        test::makeDir(dir.file("replaced"));
        return entry;
    });
    auto changed = racing.watch(dir.url("replaced"));
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().domain(), Error::Domain::fileRead);
    EXPECT_EQ(changed.error().code(), 256);
    EXPECT_EQ(changed.error().text(), "The folder changed before it could be watched.");

    // A successful watch holds no descriptor either: the kernel watch outlives it.
    DirectoryEventStream second = mustWatch(monitor, dir.url("replaced"));
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // These are first and second. The refused and missing paths left nothing behind in this
    // monitor, and racing keeps its own count.
    EXPECT_EQ(monitor.watchCount(), 2u);
}

TEST(DirectoryEventMonitor, StopEndsEveryStream)
{
    test::TempDir dir;
    test::makeDir(dir.file("a"));
    test::makeDir(dir.file("b"));
    // The watcher is shared by the whole process, so other subscriptions may exist; the checks
    // below add to this number.
    const size_t subscriptions = InotifyWatcher::shared().subscriptionCount();
    DirectoryEventMonitor monitor;
    DirectoryEventStream a = mustWatch(monitor, dir.url("a"));
    DirectoryEventStream b = mustWatch(monitor, dir.url("b"));
    EXPECT_EQ(InotifyWatcher::shared().subscriptionCount(), subscriptions + 2);

    monitor.stop();
    EXPECT_EQ(a.next(generous), Next::finished);
    EXPECT_EQ(b.next(generous), Next::finished);
    EXPECT_EQ(monitor.watchCount(), 0u);
    EXPECT_EQ(InotifyWatcher::shared().subscriptionCount(), subscriptions);

    // The monitor keeps working after a stop; releasing it ends what it still watches.
    auto later = std::make_unique<DirectoryEventMonitor>();
    DirectoryEventStream c = mustWatch(*later, dir.url("a"));
    // The stream outlives its monitor here and must still answer finished instead of waiting for
    // the limit.
    later.reset();
    EXPECT_EQ(c.next(generous), Next::finished);
    EXPECT_EQ(InotifyWatcher::shared().subscriptionCount(), subscriptions);
}

TEST(DirectoryEventMonitor, AnAbandonedStreamStopsOnlyItsOwnWatch)
{
    test::TempDir dir;
    test::makeDir(dir.file("kept"));
    test::makeDir(dir.file("dropped"));
    DirectoryEventMonitor monitor;
    DirectoryEventStream kept = mustWatch(monitor, dir.url("kept"));
    {
        // The inner scope destroys this stream, which is what ends its watch; the count is polled
        // because it need not drop at once.
        DirectoryEventStream dropped = mustWatch(monitor, dir.url("dropped"));
        EXPECT_EQ(monitor.watchCount(), 2u);
    }
    EXPECT_TRUE(eventually([&] { return monitor.watchCount() == 1; }));

    test::writeFile(dir.file("dropped/x"), "x");
    test::writeFile(dir.file("kept/x"), "x");
    EXPECT_EQ(kept.next(generous), Next::signal);

    // An explicit cancel has the same effect as destroying the stream: the watch goes and next
    // reports the end.
    kept.cancel();
    EXPECT_EQ(kept.next(generous), Next::finished);
    EXPECT_TRUE(eventually([&] { return monitor.watchCount() == 0; }));
}

TEST(DirectoryEventMonitor, AWatchedFileSystemCanStillBeUnmounted)
{
    test::TempDir dir;
    test::makeDir(dir.file("mount"));
    const QByteArray target = QFile::encodeName(dir.file("mount"));
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped where it
    // fails.
    if (::mount("dozi-test", target.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);

    DirectoryEventMonitor monitor;
    DirectoryEventStream stream = mustWatch(monitor, dir.url("mount"));
    // An open descriptor inside the mount would make umount fail as busy, so success shows that
    // the watch keeps none.
    const bool unmounted = ::umount(target.constData()) == 0;
    // Saved at once, because the umount2 below may overwrite errno. That lazy detach clears the
    // mount before the assertion can leave the test, so the temporary folder can still be removed.
    const int unmountError = errno;
    if (!unmounted)
        ::umount2(target.constData(), MNT_DETACH);
    ASSERT_TRUE(unmounted) << std::strerror(unmountError);
    EXPECT_EQ(stream.next(generous), Next::signal);
}
