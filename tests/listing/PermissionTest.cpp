// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "listing/CreativeDirectoryCursor.h"
#include "listing/CreativePinnedDirectory.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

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
