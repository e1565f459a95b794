/*
 * Checks how a regular file is opened for inspection and how later changes to it are noticed. An
 * opened file holds a descriptor and the entry it was opened as; validate() then tells whether the
 * file, or the name leading to it, is still the same. Files are opened by URL, or by name inside a
 * pinned directory together with the metadata the caller expects.
 */
#include "listing/CreativeLocalFile.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// Returns null after recording the failure, so callers assert the pointer before using it.
CreativeLocalFile::Ptr openFile(const QString& path)
{
    Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(fileUrl(path));
    EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().text().toStdString());
    return file.ok() ? std::move(file).value() : nullptr;
}

// pread at offset 0 leaves the descriptor's position alone, so the result does not depend on
// earlier reads. At most 64 bytes are returned, and a failed read looks like an empty file.
QByteArray readAt(int fd)
{
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

} // namespace

TEST(CreativeLocalFile, OpensOnlyCompleteLocalRegularFiles)
{
    TempDir dir;
    test::writeFile(dir.file("movie.crdownload"), "x");
    test::writeFile(dir.file("DATA.TMP"), "x");
    test::writeFile(dir.file("real.txt"), "x");
    test::makeDir(dir.file("folder"));
    ASSERT_EQ(symlink("real.txt", dir.file("link.txt").toUtf8().constData()), 0);
    // The first two are ordinary files refused for their names, and DATA.TMP shows that case does
    // not matter. The link is refused although its target opens below, so links are not followed.
    for (const char* name : {"movie.crdownload", "DATA.TMP", "folder", "link.txt"}) {
        const Result<CreativeLocalFile::Ptr> refused = CreativeLocalFile::open(dir.url(name));
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_TRUE(refused.error().isFileOperation(Error::FileOperationCase::unavailable));
        EXPECT_EQ(refused.error().text(), QStringLiteral("Only a complete, local regular file can be inspected."));
    }
    const auto file = openFile(dir.file("real.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->entry().name, QStringLiteral("real.txt"));
    EXPECT_TRUE(file->validate().ok());
    EXPECT_EQ(readAt(file->descriptor()), QByteArray("x"));
}

TEST(CreativeLocalFile, ValidateNoticesATouchAndAReplacement)
{
    TempDir dir;
    test::writeFile(dir.file("touched.txt"), "same");
    auto touched = openFile(dir.file("touched.txt"));
    ASSERT_TRUE(touched);
    // The access time is left as it is and the modification time becomes 12345 seconds after the
    // epoch. Content and size stay the same, so the time alone must give the change away.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("touched.txt").toUtf8().constData(), times, 0), 0);
    const Status afterTouch = touched->validate();
    ASSERT_FALSE(afterTouch.ok());
    EXPECT_TRUE(afterTouch.error().isFileOperation(Error::FileOperationCase::changed));
    EXPECT_EQ(afterTouch.error().text(), QStringLiteral("touched.txt changed during inspection. Try again."));

    test::writeFile(dir.file("replaced.txt"), "old");
    auto replaced = openFile(dir.file("replaced.txt"));
    ASSERT_TRUE(replaced);
    // Same three bytes as the old file, so neither size nor content tells them apart. The rename
    // puts another object under the name, while the open descriptor keeps the old one alive.
    test::writeFile(dir.file("new.txt"), "old");
    ASSERT_EQ(::rename(dir.file("new.txt").toUtf8().constData(), dir.file("replaced.txt").toUtf8().constData()), 0);
    const Status afterReplace = replaced->validate();
    ASSERT_FALSE(afterReplace.ok());
    EXPECT_EQ(afterReplace.error().text(), QStringLiteral("The file’s directory entry changed during inspection."));
    EXPECT_EQ(readAt(replaced->descriptor()), QByteArray("old")) << "the open descriptor still reads the old file";
}

TEST(CreativeLocalFile, OpeningByNameRequiresTheExpectedObject)
{
    TempDir dir;
    test::writeFile(dir.file("a"), "1");
    test::writeFile(dir.file("b"), "2");
    auto parent = CreativePinnedDirectory::open(dir.url());
    ASSERT_TRUE(parent.ok());
    // Taken before opening, this records which object the name "a" is expected to lead to.
    const Result<struct stat> a = parent.value()->metadata("a", true);
    ASSERT_TRUE(a.ok());

    auto opened = CreativeLocalFile::open("a", parent.value(), a.value(), dir.url("a"));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value()->entry().kind, FileKind::other);
    EXPECT_EQ(opened.value()->entry().size, 1);
    EXPECT_EQ(opened.value()->pinnedParent(), parent.value());
    EXPECT_TRUE(opened.value()->validate().ok());

    // "b" exists and is also one byte long, but the metadata describes "a", so the open is refused
    // as a change.
    const Result<CreativeLocalFile::Ptr> other = CreativeLocalFile::open("b", parent.value(), a.value(), dir.url("b"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().text(), QStringLiteral("The file changed before its content could be read."));
    // A name that is not there gives the POSIX error, not the message about a changed file.
    EXPECT_TRUE(CreativeLocalFile::open("missing", parent.value(), a.value(), dir.url("missing")).error().isPosix(ENOENT));
}
