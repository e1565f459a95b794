#include "execution/OperationPlanner.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TreeCopy.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace dozi;
using namespace dozi::test;

namespace {

TEST(ExecutionPermissionTest, ReadOnlyFolderIsNoDestination)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    makeDir(dir.file("locked"));
    writeFile(dir.file("a.txt"), "a");
    ASSERT_EQ(::chmod(dir.file("locked").toUtf8().constData(), 0555), 0);
    const Result<FileOperationPlan> plan = OperationPlanner::plan(
        QUuid::createUuid(), OperationKind::copy, {dir.url("a.txt")}, dir.url("locked"), std::nullopt,
        CollisionPolicy::keepBoth, {});
    ASSERT_FALSE(plan.ok());
    EXPECT_TRUE(plan.error().isFileOperation(Error::FileOperationCase::unavailable));
    EXPECT_EQ(plan.error().text(), "The destination folder is read-only or access has not been granted.");
}

TEST(ExecutionPermissionTest, UnreadableSourceAndLockedFolderFailWithTheSystemError)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    writeFile(dir.file("secret"), "s");
    ASSERT_EQ(::chmod(dir.file("secret").toUtf8().constData(), 0), 0);
    const Status copy = TreeCopy::copy(dir.url("secret"), dir.url("copy"));
    ASSERT_FALSE(copy.ok());
    EXPECT_TRUE(copy.error().isPosix(EACCES));
    EXPECT_EQ(copy.error().path(), dir.file("secret"));

    // An item whose folder cannot be written stays where it is, and no info file is left.
    makeDir(dir.file("locked"));
    writeFile(dir.file("locked/a"), "a");
    ASSERT_EQ(::chmod(dir.file("locked").toUtf8().constData(), 0555), 0);
    SystemTrashProvider provider;
    const Result<QUrl> trashed = provider.trash(dir.url("locked/a"));
    ASSERT_FALSE(trashed.ok());
    EXPECT_TRUE(trashed.error().isPosix(EACCES));
    EXPECT_EQ(readFile(dir.file("locked/a")), "a");
    const QString info = QString::fromUtf8(SystemTrashProvider::homeTrashPath()) + "/info";
    EXPECT_TRUE(QDir(info).entryList(QDir::Files).isEmpty());
}

} // namespace
