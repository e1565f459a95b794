#include "platform/TreeCopy.h"

#include "Fixtures.h"
#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// A tree with every kind of item and metadata a copy must keep.
void buildTree(const QString& root)
{
    makeDir(root + "/sub/deeper");
    writeFile(root + "/a.txt", "alpha");
    writeFile(root + "/empty", "");
    writeFile(root + "/sub/big.bin", randomBytes(3 * 1024 * 1024 + 17));
    writeFile(root + "/sub/deeper/readonly.txt", "do not touch");
    ASSERT_EQ(::symlink("a.txt", (root + "/link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("missing/target", (root + "/dangling").toUtf8().constData()), 0);

    setAttribute(root + "/a.txt", "user.xdg.tags", "Work,Home");
    setAttribute(root + "/a.txt", "user.note", QByteArray("\x00\x01binary", 8));
    setAttribute(root + "/sub", "user.xdg.tags", "Blue");
    setAttribute(root, "user.origin", "here");
    run("/usr/bin/setfacl", {"-m", "u:nobody:r", root + "/a.txt"});
    run("/usr/bin/setfacl", {"-d", "-m", "u:nobody:rx", root + "/sub"});

    ASSERT_EQ(::chmod((root + "/sub/deeper/readonly.txt").toUtf8().constData(), 0444), 0);
    ASSERT_EQ(::chmod((root + "/sub/deeper").toUtf8().constData(), 0555), 0);
    ASSERT_EQ(::chmod((root + "/empty").toUtf8().constData(), 02640), 0);
    setTimes(root + "/a.txt", 1500000000, 123456789);
    setTimes(root + "/link", 1400000000, 1);
    setTimes(root + "/sub/deeper/readonly.txt", 1300000000, 999999999);
    setTimes(root + "/sub/deeper", 1200000000, 5);
    setTimes(root + "/sub", 1100000000, 42);
    setTimes(root, 1000000000, 7);
}

TEST(TreeCopyTest, CopyKeepsLinksModesAttributesAndNanosecondTimes)
{
    TempDir dir;
    buildTree(dir.file("source"));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TreeCopy::copy(dir.url("source"), dir.url("copy")).ok());

    EXPECT_EQ(describeTree(dir.file("copy")), describeTree(dir.file("source")));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("copy/link")).st_mode)) << "a link is copied as a link";
    EXPECT_NE(statOf(dir.file("copy/a.txt")).st_ino, statOf(dir.file("source/a.txt")).st_ino);
}

TEST(TreeCopyTest, CopyAcrossFileSystemsFallsBackAndStaysFaithful)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    TempDir dir;
    buildTree(dir.file("source"));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TreeCopy::copy(dir.url("source"), fileUrl(mount.file("copy"))).ok());
    EXPECT_EQ(describeTree(mount.file("copy")), describeTree(dir.file("source")));
}

TEST(TreeCopyTest, SingleItemsAndInheritedAclsAreNotAdded)
{
    TempDir dir;
    // The destination folder hands a default ACL to new items; the copy must not keep it.
    makeDir(dir.file("inheriting"));
    run("/usr/bin/setfacl", {"-d", "-m", "u:nobody:rwx", dir.file("inheriting")});
    makeDir(dir.file("plain/inner"));
    writeFile(dir.file("plain/inner/f"), "x");
    ASSERT_TRUE(TreeCopy::copy(dir.url("plain"), dir.url("inheriting/plain")).ok());
    EXPECT_EQ(describeTree(dir.file("inheriting/plain")), describeTree(dir.file("plain")));

    // A dangling link and a file on their own.
    ASSERT_EQ(::symlink("/nowhere", dir.file("dangling").toUtf8().constData()), 0);
    ASSERT_TRUE(TreeCopy::copy(dir.url("dangling"), dir.url("dangling copy")).ok());
    EXPECT_EQ(describeTree(dir.file("dangling copy")), describeTree(dir.file("dangling")));
}

TEST(TreeCopyTest, RefusesOccupiedDestinationsAndSpecialFilesLeavingWhatWasMade)
{
    TempDir dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    const Status occupied = TreeCopy::copy(dir.url("a"), dir.url("b"));
    ASSERT_FALSE(occupied.ok());
    EXPECT_TRUE(occupied.error().isPosix(EEXIST));
    EXPECT_EQ(occupied.error().path(), dir.file("b"));
    EXPECT_EQ(readFile(dir.file("b")), "b");

    makeDir(dir.file("tree/x"));
    writeFile(dir.file("tree/a"), "a");
    ASSERT_EQ(::mkfifo(dir.file("tree/x/pipe").toUtf8().constData(), 0600), 0);
    const Status special = TreeCopy::copy(dir.url("tree"), dir.url("copy"));
    ASSERT_FALSE(special.ok());
    EXPECT_TRUE(special.error().isFileOperation(Error::FileOperationCase::unsupported));
    EXPECT_EQ(special.error().text(), "“" + dir.file("tree/x/pipe")
                                          + "”: Dozi cannot copy sockets, devices or other special filesystem entries.")
        << "the text names the entry";
    EXPECT_TRUE(S_ISDIR(statOf(dir.file("copy/x")).st_mode)) << "the partial copy stays for the caller";

    const Status missing = TreeCopy::copy(dir.url("nothing"), dir.url("n2"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("nothing"));
}

// A wide folder's files are copied several at a time: every one arrives whole, a sparse file
// keeps its holes (inside and at the end), and a special entry among them still fails the copy
// with its own name.
TEST(TreeCopyTest, WideFoldersSparseFilesAndASpecialEntryAmongMany)
{
    TempDir dir;
    const QString source = dir.file("wide");
    makeDir(source);
    for (int i = 0; i < 300; ++i) {
        const QString name = source + QStringLiteral("/f-%1").arg(i, 3, 10, QLatin1Char('0'));
        if (i % 50 == 0) {
            makeDir(name + "/inner");
            writeFile(name + "/inner/x", QByteArray::number(i));
        } else if (i % 41 == 0) {
            ASSERT_EQ(::symlink("f-001", name.toUtf8().constData()), 0);
        } else {
            writeFile(name, randomBytes(i * 37));
        }
    }
    const QByteArray sparse = (source + "/sparse").toUtf8();
    {
        const int fd = ::open(sparse.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, 8 << 20), 6);
        ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
        ::close(fd);
    }
    ASSERT_TRUE(TreeCopy::copy(dir.url("wide"), dir.url("copy")).ok());
    EXPECT_EQ(describeTree(dir.file("copy")), describeTree(source));
    const struct stat copied = statOf(dir.file("copy/sparse"));
    EXPECT_EQ(copied.st_size, 16 << 20);
    EXPECT_LT(copied.st_blocks * 512, 1 << 20) << "the holes stay holes";
    EXPECT_EQ(readFile(dir.file("copy/sparse")), readFile(source + "/sparse"));

    ASSERT_EQ(::mkfifo((source + "/f-150 pipe").toUtf8().constData(), 0600), 0);
    const Status special = TreeCopy::copy(dir.url("wide"), dir.url("copy 2"));
    ASSERT_FALSE(special.ok());
    EXPECT_EQ(special.error().text(), "“" + source + "/f-150 pipe"
                                          + "”: Dozi cannot copy sockets, devices or other special filesystem entries.");
}

} // namespace
