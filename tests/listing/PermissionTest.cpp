// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "listing/CreativeDirectoryCursor.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dozi;
using dozi::test::TempDir;

TEST(PinnedPermissions, ExecuteOnlyAncestorIsPassedThrough)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    test::makeDir(dir.file("searchable/inner"));
    test::writeFile(dir.file("searchable/inner/a"), "");
    ASSERT_EQ(::chmod(dir.file("searchable").toUtf8().constData(), 0100), 0);

    auto pinned = CreativePinnedDirectory::open(dir.url("searchable/inner"));
    ASSERT_TRUE(pinned.ok()) << pinned.error().text().toStdString();
    EXPECT_TRUE(pinned.value()->validate().ok());
    auto cursor = CreativeDirectoryCursor::create(pinned.value(), QStringLiteral("."));
    ASSERT_TRUE(cursor.ok());
    auto name = cursor.value()->next(true);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name.value(), std::optional<QByteArray>("a"));

    // The execute-only folder itself can be pinned but not read.
    auto searchable = CreativePinnedDirectory::open(dir.url("searchable"));
    ASSERT_TRUE(searchable.ok());
    auto refused = CreativeDirectoryCursor::create(searchable.value(), QStringLiteral("."));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().isPosix(EACCES));
}

TEST(ListingPermissions, ExecuteOnlyAncestorAndUnreadableChildren)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    test::makeDir(dir.file("searchable/inner"));
    test::writeFile(dir.file("searchable/inner/a"), "");
    ASSERT_EQ(::chmod(dir.file("searchable").toUtf8().constData(), 0100), 0);
    const Result<std::vector<FileEntry>> listed = DirectoryService().entries(dir.url("searchable/inner"), false);
    ASSERT_TRUE(listed.ok()) << listed.error().text().toStdString();
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0].name, QStringLiteral("a"));

    // A folder that may be read but not searched: names are known, the children cannot be
    // stat'ed, so each is listed as unreadable.
    test::makeDir(dir.file("closed"));
    test::writeFile(dir.file("closed/b"), "");
    ASSERT_EQ(::chmod(dir.file("closed").toUtf8().constData(), 0400), 0);
    const Result<std::vector<FileEntry>> closed = DirectoryService().entries(dir.url("closed"), false);
    ASSERT_TRUE(closed.ok()) << closed.error().text().toStdString();
    ASSERT_EQ(closed.value().size(), 1u);
    const FileEntry& b = closed.value()[0];
    EXPECT_EQ(b.id(), QStringLiteral("unavailable:") + dir.file("closed/b"));
    EXPECT_EQ(b.availability, FileAvailability::unavailable);
    EXPECT_EQ(b.name, QStringLiteral("b"));

    // A folder that cannot be read at all fails with the system's error.
    const Result<std::vector<FileEntry>> searchable = DirectoryService().entries(dir.url("searchable"), false);
    ASSERT_FALSE(searchable.ok());
    EXPECT_TRUE(searchable.error().isPosix(EACCES));
}
