// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "space/DuplicateScanner.h"

#include "SpaceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dozi;
using dozi::test::TempDir;

TEST(DuplicatePermissions, UnreadableSubfolderIsOneIssue)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    test::put(dir.file("closed/inner"), "xx");
    test::put(dir.file("open/a"), "xx");
    test::put(dir.file("open/b"), "xx");
    ASSERT_EQ(::chmod(test::encoded(dir.file("closed")).constData(), 0), 0);
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->issues.size(), 1u);
    EXPECT_EQ(result->issues[0].url, dir.url("closed"));
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES).text());
    EXPECT_EQ(result->skippedCount, 1);
    ASSERT_EQ(result->groups.size(), 1u);
    EXPECT_EQ(result->groups[0].entries.size(), 2u);

    // A chosen folder that cannot be listed fails the scan.
    const Result<DuplicateScanResult> closed = DuplicateScanner().scan(dir.url("closed"), false);
    ASSERT_FALSE(closed.ok());
    EXPECT_TRUE(closed.error().isPosix(EACCES));
}
