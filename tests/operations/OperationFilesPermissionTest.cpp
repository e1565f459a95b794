/*
 * Takes permissions away step by step from one small tree and checks that fingerprint, identity
 * and exclusiveMove report EACCES. The steps build on each other, so the first file gets its mode
 * back before the folder beside it is closed.
 */
#include "common/FileUrl.h"
#include "operations/OperationFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace dozi;
using namespace dozi::test;

TEST(OperationFilesPermissions, UnreadableItemsStopTheWalkWithTheirPosixError)
{
    // Root passes these permission checks, so the calls expected to fail would succeed.
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    makeDir(dir.file("tree/closed"));
    writeFile(dir.file("tree/secret"), "x");

    ASSERT_EQ(::chmod(dir.file("tree/secret").toUtf8().constData(), 0000), 0);
    Result<FileFingerprint> file = OperationFiles::fingerprint(dir.url("tree"));
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().isPosix(EACCES));
    EXPECT_EQ(file.error().path(), dir.file("tree/secret"));
    ASSERT_EQ(::chmod(dir.file("tree/secret").toUtf8().constData(), 0600), 0);

    // Mode 0300 leaves write and search but no read, so the folder can be inspected but its
    // entries cannot be listed.
    ASSERT_EQ(::chmod(dir.file("tree/closed").toUtf8().constData(), 0300), 0);
    Result<FileFingerprint> folder = OperationFiles::fingerprint(dir.url("tree"));
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().isPosix(EACCES));
    EXPECT_EQ(folder.error().path(), dir.file("tree/closed"));

    // Not even lstat below a folder without search permission.
    ASSERT_EQ(::chmod(dir.file("tree").toUtf8().constData(), 0600), 0);
    Result<QString> identity = OperationFiles::identity(dir.url("tree/secret"));
    ASSERT_FALSE(identity.ok());
    EXPECT_TRUE(identity.error().isPosix(EACCES));
    const Status moved = OperationFiles::exclusiveMove(dir.url("tree/secret"), dir.url("elsewhere"));
    ASSERT_FALSE(moved.ok());
    EXPECT_TRUE(moved.error().isPosix(EACCES));
    // The error names the destination, although the source is what cannot be reached.
    EXPECT_EQ(moved.error().path(), dir.file("elsewhere"));
}
