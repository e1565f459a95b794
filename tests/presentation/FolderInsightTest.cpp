// The walk and the labels: real trees under the build tree.
#include "PresentationTestSupport.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderInsightScanner.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace dozi {
namespace {

using test::TempDir;
using test::touch;

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

// The labels are worked out from the insight's fields alone, so the cases fill them in by hand
// without a scan.
TEST(FolderInsightLabels, FollowTheFlagsAndTheError)
{
    FolderInsight complete;
    complete.directCount = 1;
    complete.bytes = 1500;
    EXPECT_EQ(complete.countLabel(), QStringLiteral("1 item"));
    // Sizes use decimal units: 1500 bytes are 1.5 kB, with 1000 bytes to the kB.
    EXPECT_EQ(complete.sizeLabel(), QStringLiteral("1.5 kB"));
    EXPECT_EQ(complete.coverage(), QStringLiteral("Readable local contents scanned."));

    FolderInsight partial = complete;
    // Clearing this one flag is enough to mark both the count with "+" and the size with "≥",
    // although byteCountComplete is left as it was.
    partial.complete = false;
    partial.scannedCount = 2500;
    partial.skippedCount = 3;
    EXPECT_EQ(partial.countLabel(), QStringLiteral("1+ items"));
    EXPECT_EQ(partial.sizeLabel(), QStringLiteral("\u2265 1.5 kB"));
    EXPECT_EQ(partial.coverage(),
              QStringLiteral("Partial scan \u00b7 2500 entries checked \u00b7 3 skipped. Size is a lower bound."));

    // The opposite case: all items were counted but not all bytes, so the count stays exact and
    // only the size becomes a lower bound.
    FolderInsight bytesOnly = complete;
    bytesOnly.byteCountComplete = false;
    EXPECT_EQ(bytesOnly.countLabel(), QStringLiteral("1 item"));
    EXPECT_TRUE(bytesOnly.sizeLabel().startsWith(QStringLiteral("\u2265 ")));

    const FolderInsight failed = FolderInsight::failure(QStringLiteral("No such file or directory"), Date::now());
    EXPECT_EQ(failed.countLabel(), QStringLiteral("Unavailable"));
    EXPECT_EQ(failed.sizeLabel(), QStringLiteral("\u2014"));
    EXPECT_EQ(failed.coverage(), QStringLiteral("No such file or directory"));
    EXPECT_FALSE(failed.complete);
    EXPECT_FALSE(failed.byteCountComplete);
}

TEST(FolderInsightLabels, DominantKindTakesTheFirstOfEqualCountsInKindOrder)
{
    FolderInsight insight;
    // Folders have the highest count, 9, but are left out of the choice. Audio and video tie at 2,
    // and video wins although audio is listed first here, so the order of the kinds decides and
    // not the order of insertion.
    insight.counts = {{FileKind::folder, 9}, {FileKind::audio, 2}, {FileKind::video, 2}, {FileKind::other, 1}};
    EXPECT_EQ(insight.dominantKind(), FileKind(FileKind::video));
    // Three is now the highest count outside folders, so the place in the kind order no longer
    // matters.
    insight.counts[FileKind::other] = 3;
    EXPECT_EQ(insight.dominantKind(), FileKind(FileKind::other));
    insight.counts = {{FileKind::folder, 4}};
    EXPECT_FALSE(insight.dominantKind().has_value());
}

TEST(FolderInsightLabels, ByteSumsSaturate)
{
    FolderInsight insight;
    // After this only 1 more byte fits, so adding 5 must stop at the maximum instead of
    // overflowing into a negative sum.
    insight.addBytes(FileKind::video, int64Max - 1);
    insight.addBytes(FileKind::video, 5);
    // A negative size counts as the maximum, so the image sum goes straight to int64Max while the
    // total, already there, stays put.
    insight.addBytes(FileKind::image, -1);  // a size past 2^63 read as signed
    EXPECT_EQ(insight.bytes, int64Max);
    EXPECT_EQ(insight.kindBytes[FileKind::video], int64Max);
    EXPECT_EQ(insight.kindBytes[FileKind::image], int64Max);
}

// The names a folder's reading gives, in the order it gives them.
QStringList readdirOrder(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(folder.toLocal8Bit().constData());
    while (const dirent* item = ::readdir(dir)) {
        // The test for a leading dot drops "." and ".." together with hidden names, which the walk
        // does not count either. The result can therefore be compared with a peek.
        if (item->d_name[0] != '.')
            names << QString::fromUtf8(item->d_name);
    }
    ::closedir(dir);
    return names;
}

QStringList names(const QList<FileEntry>& entries)
{
    QStringList list;
    for (const FileEntry& entry : entries)
        list << entry.name;
    return list;
}

QStringList peekNames(const FolderInsight& insight)
{
    QStringList list;
    for (const FolderPeekNode& node : insight.peek)
        list << node.entry.name;
    return list;
}

// Numbers are padded to four digits, so 7 gives file-0007.txt and sorting by name is sorting by
// number. The pattern's suffix decides the kind the walk sees, as in "n%1.jpg" for images.
void makeFiles(const QString& folder, int count, const char* pattern = "file-%1.txt")
{
    for (int i = 0; i < count; ++i)
        touch(folder + QLatin1Char('/') + QString::fromLatin1(pattern).arg(i, 4, 10, QLatin1Char('0')));
}

// `make` fills an empty root before the scan, and `check` runs while the tree is still on disk, so
// it can read a folder again to learn its order.
struct WalkCase {
    const char* name;
    std::function<void(const QString& root)> make;
    std::function<void(const FolderInsight& insight, const QString& root)> check;
};

const WalkCase walkCases[] = {
    {"empty folder", [](const QString&) {},
     [](const FolderInsight& insight, const QString&) {
         EXPECT_EQ(insight.directCount, 0);
         EXPECT_TRUE(insight.complete);
         EXPECT_TRUE(insight.byteCountComplete);
         EXPECT_EQ(insight.countLabel(), QStringLiteral("0 items"));
         EXPECT_EQ(insight.coverage(), QStringLiteral("Readable local contents scanned."));
         EXPECT_FALSE(insight.dominantKind().has_value());
         EXPECT_TRUE(insight.peek.empty());
         EXPECT_FALSE(insight.error.has_value());
     }},
    {"exactly 2,500 items", [](const QString& root) { makeFiles(root, 2500); },
     [](const FolderInsight& insight, const QString&) {
         // A walk takes in at most 2500 items. Reaching that number with nothing left over is
         // still a complete scan.
         EXPECT_TRUE(insight.complete);
         EXPECT_EQ(insight.directCount, 2500);
         EXPECT_EQ(insight.scannedCount, 2500);
         EXPECT_EQ(insight.countLabel(), QStringLiteral("2500 items"));
         // The peek has its own, lower limit of 80 direct items.
         EXPECT_EQ(insight.peek.size(), 80);
     }},
    {"2,501 items", [](const QString& root) { makeFiles(root, 2501); },
     [](const FolderInsight& insight, const QString&) {
         // The item past the limit ends the walk without being counted, so both counts stay at
         // 2500 and only "+" tells that there is more. No item was skipped, so byteCountComplete
         // stays true.
         EXPECT_FALSE(insight.complete);
         EXPECT_TRUE(insight.byteCountComplete);
         EXPECT_EQ(insight.scannedCount, 2500);
         EXPECT_EQ(insight.directCount, 2500);
         EXPECT_EQ(insight.countLabel(), QStringLiteral("2500+ items"));
     }},
    {"a chain of 32 folders",
     [](const QString& root) {
         QString path = root;
         // Each pass goes one folder deeper. After pass 31 a file is put next to the place of
         // folder 32, and after the loop `path` is folder 32 itself, which gets the last file.
         for (int level = 1; level <= 32; ++level) {
             path += QStringLiteral("/d");
             test::makeDir(path);
             if (level == 31)
                 touch(path + QStringLiteral("/at-32.txt"));
         }
         touch(path + QStringLiteral("/at-33.txt"));
     },
     [](const FolderInsight& insight, const QString& root) {
         EXPECT_FALSE(insight.complete);
         EXPECT_TRUE(insight.byteCountComplete);
         // Folder 32 is counted as an item of folder 31 but is not opened, so at-33.txt is never
         // seen. That leaves 32 folders and 1 document, 33 scanned items in all.
         EXPECT_EQ(insight.counts.at(FileKind::folder), 32);
         EXPECT_EQ(insight.counts.at(FileKind::document), 1);  // the item inside level 31 only
         EXPECT_EQ(insight.scannedCount, 33);
         const QString level31 = root + QStringLiteral("/d").repeated(31);
         // Folder 31 holds at-32.txt and folder 32. A folder that was not opened has no entry in
         // childCounts.
         EXPECT_EQ(insight.childCounts.value(level31), 2);
         EXPECT_FALSE(insight.childCounts.contains(level31 + QStringLiteral("/d")));
     }},
    {"hidden items",
     [](const QString& root) {
         touch(root + QStringLiteral("/.hidden.txt"));
         test::makeDir(root + QStringLiteral("/.cache"));
         touch(root + QStringLiteral("/.cache/inside.txt"));
         test::writeFile(root + QStringLiteral("/shown.txt"), "four");
     },
     [](const FolderInsight& insight, const QString& root) {
         // Hidden items are left out entirely: they are not counted as skipped, and the hidden
         // folder is neither entered nor given a child count. The 4 bytes are those of "four".
         EXPECT_EQ(insight.directCount, 1);
         EXPECT_EQ(insight.scannedCount, 1);
         EXPECT_EQ(insight.skippedCount, 0);
         EXPECT_EQ(insight.bytes, 4);
         EXPECT_EQ(peekNames(insight), QStringList{QStringLiteral("shown.txt")});
         EXPECT_EQ(insight.childCounts.size(), 1);
         EXPECT_EQ(insight.childCounts.value(root), 1);
     }},
    {"one symbolic link",
     [](const QString& root) {
         // The link's target lies beside the root, so its 4096 bytes could enter the sum only if
         // the walk followed the link.
         test::makeDir(root + QStringLiteral("/../elsewhere"));
         test::writeFile(root + QStringLiteral("/../elsewhere/big.bin"), QByteArray(4096, 'x'));
         test::symlinkTo(root + QStringLiteral("/../elsewhere"), root + QStringLiteral("/link"));
     },
     [](const FolderInsight& insight, const QString&) {
         EXPECT_EQ(insight.directCount, 1);
         // A link is of kind other even when it points to a folder. It adds no bytes and counts as
         // both scanned and skipped.
         EXPECT_EQ(insight.counts.at(FileKind::other), 1);
         EXPECT_EQ(insight.bytes, 0);
         EXPECT_EQ(insight.scannedCount, 1);
         EXPECT_EQ(insight.skippedCount, 1);
         // The item count is exact, so `complete` holds, but the bytes behind the link are
         // unknown. That alone makes the coverage text speak of a partial scan.
         EXPECT_TRUE(insight.complete);
         EXPECT_FALSE(insight.byteCountComplete);
         EXPECT_EQ(insight.countLabel(), QStringLiteral("1 item"));
         EXPECT_TRUE(insight.sizeLabel().startsWith(QStringLiteral("\u2265 ")));
         EXPECT_EQ(insight.coverage(),
                   QStringLiteral("Partial scan \u00b7 1 entry checked \u00b7 1 skipped. Size is a lower bound."));
         ASSERT_EQ(insight.peek.size(), 1);
         EXPECT_TRUE(insight.peek[0].entry.isSymbolicLink);
     }},
    {"100 direct items", [](const QString& root) { makeFiles(root, 100, "n%1.jpg"); },
     [](const FolderInsight& insight, const QString& root) {
         EXPECT_EQ(insight.directCount, 100);
         EXPECT_TRUE(insight.complete);
         // The peek takes the first 80 items in reading order and sorts them afterwards. Sorting
         // all 100 first would always give n0000 to n0079, which need not be the same names.
         QStringList expected = readdirOrder(root).mid(0, 80);
         expected.sort();
         EXPECT_EQ(peekNames(insight), expected);
         EXPECT_EQ(insight.dominantKind(), FileKind(FileKind::image));
     }},
    {"a subfolder of 30",
     [](const QString& root) {
         test::makeDir(root + QStringLiteral("/sub"));
         makeFiles(root + QStringLiteral("/sub"), 30);
         touch(root + QStringLiteral("/after.txt"));
     },
     [](const FolderInsight& insight, const QString& root) {
         EXPECT_EQ(insight.directCount, 2);
         // The 32 items are sub, after.txt and the 30 files in sub.
         EXPECT_EQ(insight.scannedCount, 32);
         ASSERT_EQ(insight.peek.size(), 2);
         // Real folders first.
         EXPECT_EQ(insight.peek[0].entry.name, QStringLiteral("sub"));
         // A folder in the peek shows at most 24 children, again cut in reading order and then
         // sorted. childCounts below still gives the full 30.
         EXPECT_EQ(insight.peek[0].children.size(), 24);
         QStringList expected = readdirOrder(root + QStringLiteral("/sub")).mid(0, 24);
         expected.sort();
         EXPECT_EQ(names(insight.peek[0].children), expected);
         EXPECT_TRUE(insight.peek[1].children.empty());
         EXPECT_EQ(insight.childCounts.value(root + QStringLiteral("/sub")), 30);
         EXPECT_EQ(insight.childCounts.value(root), 2);
     }},
    {"only folders",
     [](const QString& root) {
         test::makeDir(root + QStringLiteral("/a"));
         test::makeDir(root + QStringLiteral("/a/b"));
     },
     [](const FolderInsight& insight, const QString& root) {
         EXPECT_EQ(insight.counts.at(FileKind::folder), 2);
         EXPECT_FALSE(insight.dominantKind().has_value());
         // Folders add no bytes, so a tree without files leaves no kind in this map.
         EXPECT_TRUE(insight.kindBytes.empty());
         // The empty folder has no count of its own.
         EXPECT_EQ(insight.childCounts, (QHash<QString, qint64>{{root, 1}, {root + QStringLiteral("/a"), 1}}));
     }},
};

TEST(FolderInsightWalk, Fixtures)
{
    for (const WalkCase& c : walkCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The root is a folder inside the temporary one, so a case can place things beside it, as
        // the link case does, and still have them removed with the rest.
        const QString root = dir.file(QStringLiteral("root"));
        test::makeDir(root);
        c.make(root);
        Result<FolderInsight> insight = FolderInsightScanner::read(fileUrl(root));
        ASSERT_TRUE(insight.ok()) << insight.error().text().toStdString();
        c.check(*insight, root);
    }
}

// A file that claims 2^62 bytes: ext4 refuses such sizes, tmpfs keeps them as holes.
bool makeSparse(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // ftruncate sets the length without writing data, so the file takes up almost no space. Where
    // the file system refuses the length, an empty file stays behind at this path.
    const bool made = ::ftruncate(fd, qint64(1) << 62) == 0;
    ::close(fd);
    return made;
}

// Two files of 2^62 bytes make 2^63, one more than int64Max, so the second file is what forces the
// sum to saturate.
TEST(FolderInsightWalk, SparseSizesSaturate)
{
    TempDir dir;
    QString root = dir.file(QStringLiteral("sparse"));
    test::makeDir(root);
    // mkdtemp replaces the XXXXXX in this buffer, so it must be writable, and afterwards it holds
    // the real folder name.
    QByteArray shm("/dev/shm/dozi-insight-XXXXXX");
    bool shmUsed = false;
    if (!makeSparse(root + QStringLiteral("/a.mov"))) {
        if (!::mkdtemp(shm.data()))
            GTEST_SKIP() << "no file system here keeps 2^62-byte files";
        shmUsed = true;
        root = QString::fromLocal8Bit(shm);
        if (!makeSparse(root + QStringLiteral("/a.mov"))) {
            // This folder is outside TempDir's care and GTEST_SKIP returns at once, so it has to
            // be removed first.
            test::removeTree(root);
            GTEST_SKIP() << "no file system here keeps 2^62-byte files";
        }
    }
    ASSERT_TRUE(makeSparse(root + QStringLiteral("/b.mov")));
    Result<FolderInsight> insight = FolderInsightScanner::read(fileUrl(root));
    // The insight is already in memory, so the folder can go before the checks. A failing ASSERT
    // would return and leave it behind.
    if (shmUsed)
        test::removeTree(root);
    ASSERT_TRUE(insight.ok());
    EXPECT_EQ(insight->bytes, int64Max);
    EXPECT_EQ(insight->kindBytes.at(FileKind::video), int64Max);
}

TEST(FolderInsightWalk, RootMustBeAPlainFolder)
{
    TempDir dir;
    test::writeFile(dir.file(QStringLiteral("file.txt")), "x");
    test::makeDir(dir.file(QStringLiteral("real")));
    test::symlinkTo(dir.file(QStringLiteral("real")), dir.file(QStringLiteral("link")));

    // A link to a real folder is refused just like a file: the root is not followed, and both give
    // the same error code and text.
    for (const char* name : {"file.txt", "link"}) {
        Result<FolderInsight> insight = FolderInsightScanner::read(dir.url(QString::fromLatin1(name)));
        ASSERT_FALSE(insight.ok()) << name;
        EXPECT_EQ(insight.error().domain(), Error::Domain::fileRead);
        EXPECT_EQ(insight.error().code(), Error::fileReadUnsupportedScheme);
        EXPECT_EQ(insight.error().text(), DirectoryService::physicalFolderText());
    }
    // A missing path keeps its POSIX error, so callers can tell it from something that exists but
    // is not a plain folder.
    Result<FolderInsight> missing = FolderInsightScanner::read(dir.url(QStringLiteral("missing")));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
}

// A process tree mounted inside the folder is not walked: it counts as one skipped item.
TEST(FolderInsightWalk, APseudoFileSystemInsideIsSkipped)
{
    TempDir dir;
    test::writeFile(dir.file(QStringLiteral("a.txt")), "a");
    test::makeDir(dir.file(QStringLiteral("proc")));
    const QByteArray target = QFile::encodeName(dir.file(QStringLiteral("proc")));
    // Mounting needs privileges, so an ordinary user skips this test, unlike the permission tests,
    // which skip for root.
    if (::mount("proc", target.constData(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount proc here (needs root): " << std::strerror(errno);
    // The result is only stored here and the mount is detached before any ASSERT can return, so
    // the temporary folder is not cleaned up with a process tree inside it.
    Result<FolderInsight> insight = FolderInsightScanner::read(dir.url());
    ::umount2(target.constData(), MNT_DETACH);
    ASSERT_TRUE(insight.ok()) << insight.error().text().toStdString();
    // Both a.txt and proc are direct items. The mounted folder keeps its kind and also counts as
    // skipped, so the byte count is incomplete.
    EXPECT_EQ(insight->directCount, 2);
    EXPECT_EQ(insight->skippedCount, 1);
    ASSERT_TRUE(insight->counts.count(FileKind::folder));
    EXPECT_EQ(insight->counts.at(FileKind::folder), 1);
    EXPECT_FALSE(insight->byteCountComplete);
}

TEST(FolderInsightWalk, CancelledWalkStopsBeforeItsNextItem)
{
    TempDir dir;
    // The folder needs an item for the walk to stop at. Cancelling gives an error, not a partial
    // insight.
    touch(dir.file(QStringLiteral("one.txt")));
    CancellationFlag flag;
    flag.cancel();
    Result<FolderInsight> insight = FolderInsightScanner::read(dir.url(), flag);
    ASSERT_FALSE(insight.ok());
    EXPECT_TRUE(insight.error().isCancelled());
}

} // namespace
} // namespace dozi
