#include "execution/OperationPlanner.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TreeCopy.h"

#include "common/FileUrl.h"
#include "platform/TrashLocations.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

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
    const QString info = QString::fromUtf8(TrashLocations::homeTrashPath()) + "/info";
    EXPECT_TRUE(QDir(info).entryList(QDir::Files).isEmpty());
}

} // namespace

// A Trash entry whose files/ slot cannot be inspected may still hold the item: its info file
// stays, so the item is never left in the Trash without one.
TEST(ExecutionPermissionTest, TrashInfoStaysWhileItsItemCannotBeSeen)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
    writeFile(dir.file("a.txt"), "a");
    SystemTrashProvider trash;
    const Result<QUrl> trashed = trash.trash(dir.url("a.txt"));
    ASSERT_TRUE(trashed.ok()) << trashed.error().text().toStdString();
    const QByteArray files = QFile::encodeName(dir.file("data/Trash/files"));
    ASSERT_EQ(::chmod(files.constData(), 0600), 0);
    const Status removed = SystemTrashProvider::removeTrashInfo(*trashed);
    ASSERT_EQ(::chmod(files.constData(), 0700), 0);
    EXPECT_FALSE(removed.ok());
    EXPECT_TRUE(QFile::exists(dir.file("data/Trash/info/a.txt.trashinfo")));
    EXPECT_EQ(readFile(urlPath(*trashed)), QByteArray("a"));
}
