#include "space/DuplicateScanner.h"

#include "SpaceTestSupport.h"
#include "platform/ResourceForks.h"
#include "space/ScanObserver.h"
#include "listing/DirectoryService.h"
#include "common/FileUrl.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <cstdio>
#include <utility>
#include <thread>

using namespace dozi;
using dozi::test::TempDir;

namespace {

QString changedText(const QString& name) { return name + QStringLiteral(" changed during the scan; it was skipped."); }

// Hears the scan; the hooks run on the scanner's threads.
class Observer : public ScanObserver {
public:
    std::function<void(const QUrl&)> onListing;
    std::function<void(const QUrl&)> onHashing;
    std::function<void(const QUrl&, qint64)> onBlock;
    std::function<void(const QUrl&)> onOpened;

    void listing(const QUrl& folder) override
    {
        if (onListing)
            onListing(folder);
    }
    void hashing(const QUrl& file) override
    {
        record(hashingNames, file);
        if (onHashing)
            onHashing(file);
    }
    void opened(const QUrl& file) override
    {
        record(openedNames, file);
        if (onOpened)
            onOpened(file);
    }
    void blockHashed(const QUrl& file, qint64 total) override
    {
        if (onBlock)
            onBlock(file, total);
    }

    std::set<QString> hashingNames;
    std::set<QString> openedNames;

private:
    void record(std::set<QString>& names, const QUrl& file)
    {
        const std::lock_guard lock(mutex_);
        names.insert(urlName(file));
    }
    std::mutex mutex_;
};

struct GroupShape {
    qint64 size;
    QStringList names;
    bool operator==(const GroupShape&) const = default;
};

void PrintTo(const GroupShape& group, std::ostream* out)
{
    *out << group.size << ":[" << group.names.join(QStringLiteral(",")).toStdString() << "]";
}

std::vector<GroupShape> shapes(const DuplicateScanResult& result)
{
    std::vector<GroupShape> out;
    for (const DuplicateSet& group : result.groups) {
        QStringList names;
        for (const DuplicateMember& member : group.members)
            names << member.name();
        out.push_back(GroupShape{group.size, names});
    }
    return out;
}

// The scan table's tree: groups of three, two and six, empty files with special files beside
// them, a hard-link pair, a unique size, hidden files and links.
class ScanTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray x(100, 'x'), y(100, 'y'), z(20, 'z');
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            test::put(dir.file(QStringLiteral("trio/") + QLatin1String(name)), x);
        for (const char* name : {"p1", "p2"})
            test::put(dir.file(QStringLiteral("pair/") + QLatin1String(name)), y);
        for (int i = 1; i <= 6; ++i)
            test::put(dir.file(QStringLiteral("six/s%1").arg(i)), z);
        test::put(dir.file("empty/e1"), "");
        test::put(dir.file("empty/e2"), "");
        ASSERT_EQ(::mkfifo(test::encoded(dir.file("empty/fifo")).constData(), 0600), 0);
        haveDevice = ::mknod(test::encoded(dir.file("empty/device")).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        test::put(dir.file("hard/h1"), QByteArray(50, 'h'));
        ASSERT_EQ(::link(test::encoded(dir.file("hard/h1")).constData(), test::encoded(dir.file("hard/h2")).constData()), 0);
        test::put(dir.file("hard/u"), QByteArray(50, 'u'));
        test::put(dir.file("unique.bin"), QByteArray(777, 'q'));
        test::put(dir.file(".h1"), QByteArray(30, 'w'));
        test::put(dir.file(".h2"), QByteArray(30, 'w'));
        ASSERT_EQ(::symlink("trio/a.txt", test::encoded(dir.file("file-link")).constData()), 0);
        ASSERT_EQ(::symlink("trio", test::encoded(dir.file("folder-link")).constData()), 0);
    }

    TempDir dir;
    bool haveDevice = false;
};

} // namespace

TEST_F(ScanTree, GroupsCountersAndOrder)
{
    if (!haveDevice)
        std::cout << "[ note ] mknod refused (not root): the device node case is left out\n";
    struct Case {
        bool showHidden;
        int scanned;
        int hashed;
        int skipped;
        std::vector<GroupShape> groups;
    };
    const int device = haveDevice ? 1 : 0;
    const GroupShape trio{100, {"a.txt", "b.txt", "c.txt"}};
    const GroupShape pair{100, {"p1", "p2"}};
    const GroupShape six{20, {"s1", "s2", "s3", "s4", "s5", "s6"}};
    const GroupShape empty{0, {"e1", "e2"}};
    const GroupShape hidden{30, {".h1", ".h2"}};
    const Case cases[] = {
        {false, 25 + device, 15, 4 + device, {trio, pair, six, empty}},
        {true, 27 + device, 17, 4 + device, {trio, pair, six, hidden, empty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showHidden);
        // A writer blocked on the FIFO stays blocked: the scanner never opens it.
        std::atomic<bool> writerOpened{false};
        std::thread writer([&] {
            const int fd = ::open(test::encoded(dir.file("empty/fifo")).constData(), O_WRONLY);
            writerOpened = true;
            if (fd >= 0)
                ::close(fd);
        });
        Observer observer;
        Result<DuplicateScanResult> result = [&] {
            const ScanObserver::Scoped scoped(observer);
            return DuplicateScanner().scan(dir.url(), c.showHidden);
        }();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(writerOpened.load());
        const int reader = ::open(test::encoded(dir.file("empty/fifo")).constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(reader);

        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        EXPECT_EQ(shapes(*result), c.groups);
        EXPECT_EQ(result->scannedCount, c.scanned);
        EXPECT_EQ(result->hashedCount, c.hashed);
        EXPECT_EQ(result->skippedCount, c.skipped);
        EXPECT_TRUE(result->issues.empty());
        EXPECT_EQ(result->groups.front().reclaimableSize(), 200);
        EXPECT_EQ(result->groups.front().id(), QStringLiteral("100:") + result->groups.front().digest());
        EXPECT_EQ(result->groups.back().reclaimableSize(), 0);
        // Unique sizes and special files are never opened; of a hard-link pair only one path.
        EXPECT_FALSE(observer.hashingNames.count(QStringLiteral("unique.bin")));
        EXPECT_FALSE(observer.openedNames.count(QStringLiteral("fifo")));
        EXPECT_FALSE(observer.openedNames.count(QStringLiteral("device")));
        EXPECT_EQ(observer.openedNames.count(QStringLiteral("h1")) + observer.openedNames.count(QStringLiteral("h2")), 1u);
    }
}

TEST(DuplicateScanner, EmptyFolderAndGroupValues)
{
    TempDir dir;
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), true);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->groups.empty());
    EXPECT_EQ(result->scannedCount + result->hashedCount + result->skippedCount, 0);
    EXPECT_EQ(DuplicateSet{}.reclaimableSize(), 0);
    EXPECT_EQ(DuplicateScanner::comparisonDescription(),
              QStringLiteral("File contents match. Tags, permissions, dates and other metadata may differ."));
}

TEST(DuplicateScanner, RootsThatAreNotPhysicalFoldersAreRefused)
{
    TempDir dir;
    test::put(dir.file("file"), "x");
    test::makeDir(dir.file("folder"));
    ASSERT_EQ(::symlink("folder", test::encoded(dir.file("link")).constData()), 0);
    for (const QUrl& root : {dir.url("file"), dir.url("link"), fileUrl(QStringLiteral("/proc")),
                             fileUrl(QStringLiteral("/sys/kernel"))}) {
        const Result<DuplicateScanResult> result = DuplicateScanner().scan(root, false);
        ASSERT_FALSE(result.ok()) << root.toString().toStdString();
        EXPECT_EQ(result.error().domain(), Error::Domain::fileRead);
        EXPECT_EQ(result.error().code(), Error::fileReadUnsupportedScheme);
        EXPECT_EQ(result.error().text(), QStringLiteral("Choose a physical folder to scan."));
    }
    const Result<DuplicateScanResult> missing = DuplicateScanner().scan(dir.url("missing"), false);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
}

TEST(DuplicateScanner, FilesChangedAfterTheWalkOrWhileReadAreSkipped)
{
    constexpr qint64 size = 2 * 1048576 + 5;
    struct Case {
        const char* what;
        bool duringRead; // else before the file is read afresh
        std::function<void(const QString& path)> change;
    };
    const Case cases[] = {
        {"size", false, [](const QString& path) { test::put(path, QByteArray(size + 1, 'a')); }},
        {"date", false, [](const QString& path) { test::setModified(path, 1000000000); }},
        {"replaced inode", false,
         [](const QString& path) {
             test::put(path + QStringLiteral(".new"), QByteArray(size, 'a'));
             const struct stat old = test::statOf(path);
             test::setModified(path + QStringLiteral(".new"), old.st_mtim.tv_sec, old.st_mtim.tv_nsec);
             ::rename(test::encoded(path + QStringLiteral(".new")).constData(), test::encoded(path).constData());
         }},
        {"append", true,
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"same-size rewrite, date restored", true,
         [](const QString& path) {
             const struct stat old = test::statOf(path);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(size - 1);
             file.write("b");
             file.close();
             test::setModified(path, old.st_mtim.tv_sec, old.st_mtim.tv_nsec);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::put(dir.file("a"), QByteArray(size, 'a'));
        test::put(dir.file("b"), QByteArray(size, 'a'));
        const QString target = dir.file("b");
        Observer observer;
        std::atomic<bool> done{false};
        if (c.duringRead) {
            observer.onBlock = [&](const QUrl& file, qint64 total) {
                if (urlName(file) == QLatin1String("b") && total == DuplicateScanner::blockSize && !done.exchange(true))
                    c.change(target);
            };
        } else {
            observer.onHashing = [&](const QUrl& file) {
                if (urlName(file) == QLatin1String("b") && !done.exchange(true))
                    c.change(target);
            };
        }
        const ScanObserver::Scoped scoped(observer);
        const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(done.load());
        EXPECT_TRUE(result->groups.empty());
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].url, dir.url("b"));
        EXPECT_EQ(result->issues[0].message, changedText(QStringLiteral("b")));
        EXPECT_EQ(result->hashedCount, 1);
        EXPECT_EQ(result->skippedCount, 1);
    }
}

// A file or folder that turns into something else between the walk and its turn is reported
// by its name and never read or followed: a FIFO is not opened (it would block), a socket is
// not touched, a link is not followed to content that would match.
TEST(DuplicateScanner, ItemsTurnedSpecialOrIntoLinksAreReportedNeverReadOrFollowed)
{
    const QByteArray contents(4096, 's');
    struct Case {
        const char* what;
        const char* changed; // the item changed, below the scanned folder
        bool atListing;      // else when the file's turn to be hashed comes
        std::function<void(const QString& path)> change;
        bool changeText;     // the issue is the change error, else the read error
    };
    const auto replace = [](const QString& path) { ASSERT_EQ(::unlink(test::encoded(path).constData()), 0); };
    const auto linkInstead = [](const QString& path) {
        ASSERT_EQ(::rename(test::encoded(path).constData(), test::encoded(path + QStringLiteral(".old")).constData()), 0);
        ASSERT_EQ(::symlink(test::encoded(QFileInfo(path).fileName() + QStringLiteral(".old")).constData(),
                            test::encoded(path).constData()), 0);
    };
    int socketFd = -1;
    const Case cases[] = {
        {"file became a FIFO", "sub/b", false,
         [&](const QString& path) {
             replace(path);
             ASSERT_EQ(::mkfifo(test::encoded(path).constData(), 0600), 0);
         },
         true},
        {"file became a socket", "sub/b", false,
         [&](const QString& path) {
             replace(path);
             // Bound through the folder's descriptor: a socket path must stay short.
             const int folder = ::open(test::encoded(QFileInfo(path).path()).constData(), O_PATH | O_CLOEXEC);
             ASSERT_GE(folder, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/b", folder);
             socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(folder);
         },
         true},
        {"file became a link to its twin", "sub/b", false,
         [&](const QString& path) {
             replace(path);
             ASSERT_EQ(::symlink("../a", test::encoded(path).constData()), 0);
         },
         true},
        {"folder of the file became a link", "sub", false, linkInstead, true},
        {"folder became a link before it was listed", "sub", true, linkInstead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::put(dir.file("a"), contents);
        test::put(dir.file("sub/b"), contents);
        const QString target = dir.file(QLatin1String(c.changed));
        Observer observer;
        std::atomic<bool> done{false};
        const auto hook = [&](const QUrl& url) {
            if (url == dir.url("sub/b") || (c.atListing && url == dir.url("sub")))
                if (!done.exchange(true))
                    c.change(target);
        };
        if (c.atListing)
            observer.onListing = hook;
        else
            observer.onHashing = hook;
        Result<DuplicateScanResult> result = Error::cancelled();
        {
            const ScanObserver::Scoped scoped(observer);
            result = DuplicateScanner().scan(dir.url(), false);
        }
        if (socketFd >= 0)
            ::close(std::exchange(socketFd, -1));
        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        EXPECT_TRUE(done.load());
        EXPECT_TRUE(result->groups.empty());
        EXPECT_FALSE(observer.openedNames.contains(QStringLiteral("b")));
        ASSERT_EQ(result->issues.size(), 1u);
        const QUrl named = c.atListing ? dir.url("sub") : dir.url("sub/b");
        EXPECT_EQ(result->issues[0].url, named);
        if (c.changeText)
            EXPECT_EQ(result->issues[0].message, changedText(QStringLiteral("b")));
        else
            EXPECT_FALSE(result->issues[0].message.isEmpty());
    }
}

TEST(DuplicateScanner, VerifyReadsTheFileAfresh)
{
    TempDir dir;
    test::put(dir.file("one"), "same bytes");
    test::put(dir.file("two"), "same bytes");
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->groups.size(), 1u);
    const DuplicateSet& group = result->groups.front();
    const DuplicateScanner scanner;

    Result<bool> same = scanner.verify(group.members[0].entry(), group.digest());
    ASSERT_TRUE(same.ok());
    EXPECT_TRUE(*same);
    Result<bool> other = scanner.verify(group.members[0].entry(), QString(64, u'0'));
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(*other);

    test::setModified(dir.file("one"), 1000000000);
    Result<bool> changed = scanner.verify(group.members[0].entry(), group.digest());
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().domainName(), QStringLiteral("DoziDuplicateScanner"));
    EXPECT_EQ(changed.error().code(), 1);
    EXPECT_EQ(changed.error().text(), changedText(QStringLiteral("one")));

    ASSERT_EQ(::unlink(test::encoded(dir.file("two")).constData()), 0);
    Result<bool> vanished = scanner.verify(group.members[1].entry(), group.digest());
    ASSERT_FALSE(vanished.ok());
    EXPECT_TRUE(vanished.error().isPosix(ENOENT));
    EXPECT_EQ(vanished.error().path(), dir.file("two"));
}

namespace {

// Gives files resource forks by inode; Linux files have none, so the fork rows are tested
// through this stand-in.
class FakeForks : public ResourceForks::Calls {
public:
    std::map<ino_t, QByteArray> forks;
    std::map<ino_t, qint64> lengths;   // a length answered without bytes behind it
    std::map<ino_t, qint64> growEach;  // added to the length on every later query
    std::atomic<int> reads{0};

    ResourceForks::Answer length(int fd) override
    {
        const ino_t inode = inodeOf(fd);
        const std::lock_guard lock(mutex_);
        if (lengths.count(inode)) {
            const qint64 value = lengths[inode];
            if (growEach.count(inode))
                lengths[inode] += growEach[inode];
            return {value, 0};
        }
        if (forks.count(inode))
            return {forks[inode].size(), 0};
        return ResourceForks::Answer::failure(ResourceForks::noFork);
    }
    ResourceForks::Answer read(int fd, void* buffer, size_t size, qint64 position) override
    {
        ++reads;
        const ino_t inode = inodeOf(fd);
        const std::lock_guard lock(mutex_);
        const QByteArray fork = forks[inode];
        const QByteArray part = fork.mid(position, qsizetype(size));
        memcpy(buffer, part.constData(), size_t(part.size()));
        return {part.size(), 0};
    }

private:
    static ino_t inodeOf(int fd)
    {
        struct stat item {};
        ::fstat(fd, &item);
        return item.st_ino;
    }
    std::mutex mutex_;
};

} // namespace

TEST(DuplicateScanner, ResourceForksTakePartInTheDigest)
{
    TempDir dir;
    for (const char* name : {"a", "b", "c", "d"})
        test::put(dir.file(QLatin1String(name)), "equal data");
    FakeForks forks;
    forks.forks[test::statOf(dir.file("a")).st_ino] = "fork one";
    forks.forks[test::statOf(dir.file("b")).st_ino] = "fork two";
    forks.forks[test::statOf(dir.file("c")).st_ino] = "fork two";
    const ResourceForks::ScopedCalls scoped(forks);
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    // "d" has no fork: equal data alone is no match.
    EXPECT_EQ(shapes(*result), (std::vector<GroupShape>{{10 + 8, {"b", "c"}}}));
    EXPECT_EQ(result->hashedCount, 4);
}

TEST(DuplicateScanner, ForkBeyondTheLimitOrChangingLengthIsSkipped)
{
    TempDir dir;
    for (const char* name : {"a", "big", "moving"})
        test::put(dir.file(QLatin1String(name)), "equal data");
    FakeForks forks;
    forks.lengths[test::statOf(dir.file("big")).st_ino] = 4294967296LL;
    const ino_t moving = test::statOf(dir.file("moving")).st_ino;
    forks.forks[moving] = "abc";
    forks.lengths[moving] = 3;
    forks.growEach[moving] = 1;
    Observer observer;
    std::atomic<bool> bigRead{false};
    observer.onBlock = [&](const QUrl& file, qint64) {
        if (urlName(file) == QLatin1String("big"))
            bigRead = true;
    };
    const ResourceForks::ScopedCalls scopedForks(forks);
    const ScanObserver::Scoped scoped(observer);
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->groups.empty());
    ASSERT_EQ(result->issues.size(), 2u);
    EXPECT_EQ(result->issues[0].message,
              QStringLiteral("big has a resource fork beyond the verification limit; it was skipped."));
    EXPECT_EQ(result->issues[1].message, changedText(QStringLiteral("moving")));
    EXPECT_FALSE(bigRead.load());
    EXPECT_EQ(result->hashedCount, 1);
    EXPECT_EQ(result->skippedCount, 2);
}

TEST(DuplicateScanner, CancellationDuringTheWalkOrAHashLeavesNoResult)
{
    TempDir dir;
    for (const char* folder : {"one", "two", "three"}) {
        test::put(dir.file(QLatin1String(folder) + QStringLiteral("/a")), QByteArray(3 * 1048576, 'a'));
        test::put(dir.file(QLatin1String(folder) + QStringLiteral("/b")), QByteArray(3 * 1048576, 'a'));
    }
    for (const bool duringHash : {false, true}) {
        SCOPED_TRACE(duringHash);
        CancellationFlag cancellation;
        Observer observer;
        std::atomic<int> listings{0};
        std::atomic<int> blocksAfter{0};
        if (duringHash) {
            observer.onBlock = [&](const QUrl&, qint64) {
                if (cancellation.isCancelled())
                    ++blocksAfter;
                cancellation.cancel();
            };
        } else {
            observer.onListing = [&](const QUrl&) {
                if (++listings == 2)
                    cancellation.cancel();
            };
        }
        const ScanObserver::Scoped scoped(observer);
        const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false, cancellation);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().isCancelled());
        if (!duringHash) {
            EXPECT_EQ(listings.load(), 2);
        }
        // Each hashing thread stops within one block.
        EXPECT_LE(blocksAfter.load(), 4);
    }
}

// Mounts: root only, each in its own folder and taken down on every path.
TEST(DuplicateScannerMounts, ProcMountInsideTheTreeIsNotListed)
{
    TempDir dir;
    test::makeDir(dir.file("proc"));
    test::put(dir.file("x1"), "xx");
    test::put(dir.file("x2"), "xx");
    const test::ScopedMount mount(QStringLiteral("proc"), dir.file("proc"), "proc", 0);
    if (!mount.mounted())
        GTEST_SKIP() << "mounting proc was refused";
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), true);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->scannedCount, 3);
    EXPECT_EQ(result->skippedCount, 1);
    EXPECT_TRUE(result->issues.empty());
    EXPECT_EQ(shapes(*result), (std::vector<GroupShape>{{2, {"x1", "x2"}}}));
}

TEST(DuplicateScannerMounts, ProcfsFilesLongerThanTheirSizeAreChanges)
{
    TempDir dir;
    test::put(dir.file("v1"), "");
    test::put(dir.file("v2"), "");
    const test::ScopedMount first(QStringLiteral("/proc/version"), dir.file("v1"), nullptr, MS_BIND);
    const test::ScopedMount second(QStringLiteral("/proc/uptime"), dir.file("v2"), nullptr, MS_BIND);
    if (!first.mounted() || !second.mounted())
        GTEST_SKIP() << "bind mounts were refused";
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->groups.empty());
    ASSERT_EQ(result->issues.size(), 2u);
    EXPECT_EQ(result->issues[0].message, changedText(QStringLiteral("v1")));
    EXPECT_EQ(result->issues[1].message, changedText(QStringLiteral("v2")));
}

// A set keeps its members as compact records; the entry each one makes is the one a listing
// makes of the same file: tags, access, dates, kind and a name that is not UTF-8 included.
TEST(DuplicateScanner, MembersMakeTheEntriesAListingMakes)
{
    TempDir dir;
    const QByteArray body(64, 'm');
    const QByteArray names[] = {"Photo 1.JPG", "copy \xff.jpg", "read only.txt", "tagged"};
    for (const QByteArray& name : names) {
        const int fd = ::open((test::encoded(dir.path()) + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, body.constData(), size_t(body.size())), body.size());
        ::close(fd);
    }
    const QByteArray tagged = test::encoded(dir.path()) + "/tagged";
    const QByteArray tags("Red\nWork");
    ASSERT_EQ(::setxattr(tagged.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0), 0);
    ASSERT_EQ(::chmod((test::encoded(dir.path()) + "/read only.txt").constData(), 0444), 0);

    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->groups.size(), 1u);
    const DuplicateSet& set = result->groups.front();
    ASSERT_EQ(set.members.size(), std::size(names));
    for (const DuplicateMember& member : set.members) {
        const Result<FileEntry> listed = DirectoryService::entry(member.url());
        ASSERT_TRUE(listed.ok()) << urlPath(member.url()).toStdString();
        EXPECT_EQ(member.entry(), *listed) << urlPath(member.url()).toStdString();
        EXPECT_EQ(member.name(), listed->name);
        EXPECT_EQ(member.size(), 64);
    }
}

// Members share their folder's names and tags: a copy taken from a result still names its
// file, and makes its entry, once the scan's result is gone.
TEST(DuplicateScanner, MembersKeepTheirFolderAfterTheResultIsGone)
{
    TempDir dir;
    const QByteArray tags("Blue");
    for (const char* path : {"one/a", "one/b", "two/a", "two/c"}) {
        test::put(dir.file(QLatin1String(path)), QByteArray(40, 'k'));
        ASSERT_EQ(::setxattr(test::encoded(dir.file(QLatin1String(path))).constData(), "user.xdg.tags",
                             tags.constData(), size_t(tags.size()), 0),
                  0);
    }
    std::vector<DuplicateMember> kept;
    {
        Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result->groups.size(), 1u);
        kept = result->groups.front().members;
    }
    QStringList paths;
    for (const DuplicateMember& member : kept) {
        paths << urlPath(member.url()).mid(dir.path().size());
        EXPECT_EQ(member.entry().tags, QStringList{QStringLiteral("Blue")});
    }
    EXPECT_EQ(paths, (QStringList{"/one/a", "/two/a", "/one/b", "/two/c"}));
}

// Sets with more bytes to free come first; at equal bytes their ids, size and digest, decide
// as text ("10:" before "1:" before "5:").
TEST(DuplicateScanner, SetOrder)
{
    const auto set = [](qint64 size, int members, char digit) {
        DuplicateSet made{QString(64, QLatin1Char(digit)), size, {}};
        made.members.resize(std::size_t(members));
        return made;
    };
    std::vector<DuplicateSet> sets{set(5, 3, 'a'), set(1, 11, 'a'), set(10, 2, 'b'), set(10, 2, 'a'), set(7, 3, 'a')};
    std::stable_sort(sets.begin(), sets.end(), DuplicateSet::order);
    QStringList ids;
    for (const DuplicateSet& each : sets)
        ids << each.id().left(4);
    EXPECT_EQ(ids, (QStringList{"7:aa", "10:a", "10:b", "1:aa", "5:aa"}));
    EXPECT_EQ(sets[0].reclaimableSize(), 14);
}

// A file shorter than one block is read in one request that asks for a byte more than its
// size: a file that grew or shrank once opened is still a change, never a member.
TEST(DuplicateScanner, SmallFilesChangedOnceOpenedAreSkipped)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
    };
    const Case cases[] = {
        {"grew", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"shrank", [](const QString& path) { ASSERT_EQ(::truncate(test::encoded(path).constData(), 50), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::put(dir.file("a"), QByteArray(100, 's'));
        test::put(dir.file("b"), QByteArray(100, 's'));
        Observer observer;
        std::atomic<bool> done{false};
        observer.onOpened = [&](const QUrl& file) {
            if (urlName(file) == QLatin1String("b") && !done.exchange(true))
                c.change(dir.file("b"));
        };
        const ScanObserver::Scoped scoped(observer);
        const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(done.load());
        EXPECT_TRUE(result->groups.empty());
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].message, changedText(QStringLiteral("b")));
    }
}
