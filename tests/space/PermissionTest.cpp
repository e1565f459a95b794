// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "space/DuplicateScanner.h"
#include "space/SpaceReviewService.h"

#include "SpaceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dozi;
using dozi::test::TempDir;

TEST(DuplicatePermissions, UnreadableSubfolderIsOneIssue)
{
    // Root passes through permission bits, so the chmod below would deny it nothing and the
    // expected issue would not appear.
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    // All three files hold the same two bytes. A scan that could see closed/inner would form one
    // group of three, so the two members expected below show that it was left out without spoiling
    // the match between its neighbours.
    test::put(dir.file("closed/inner"), "xx");
    test::put(dir.file("open/a"), "xx");
    test::put(dir.file("open/b"), "xx");
    // Mode 0 takes away both listing and searching. It has to follow the writes, because
    // closed/inner could not be created in a folder with this mode.
    ASSERT_EQ(::chmod(test::encoded(dir.file("closed")).constData(), 0), 0);
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->issues.size(), 1u);
    EXPECT_EQ(result->issues[0].url, dir.url("closed"));
    // The error text is built from the code alone, without a path; the place is told by the
    // issue's url.
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES).text());
    // The closed folder counts as one skipped item. What it holds adds nothing, since the scan
    // cannot see it.
    EXPECT_EQ(result->skippedCount, 1);
    ASSERT_EQ(result->groups.size(), 1u);
    EXPECT_EQ(result->groups[0].members.size(), 2u);

    // A chosen folder that cannot be listed fails the scan.
    const Result<DuplicateScanResult> closed = DuplicateScanner().scan(dir.url("closed"), false);
    ASSERT_FALSE(closed.ok());
    EXPECT_TRUE(closed.error().isPosix(EACCES));
}

// A folder that can be read but not searched lists its children's names and nothing more: the
// scan names each such child in an issue rather than passing it over.
TEST(DuplicatePermissions, ChildThatCannotBeReadIsNamedInAnIssue)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    test::put(dir.file("half/inner"), "xx");
    // 0444 keeps the read bit and drops the search bit, so the name inner can be listed but
    // looking the file up fails with EACCES. The file is written first because creating it needs
    // the search bit too.
    ASSERT_EQ(::chmod(test::encoded(dir.file("half")).constData(), 0444), 0);
    const Result<DuplicateScanResult> result = DuplicateScanner().scan(dir.url(), false);
    // The mode goes back before the result is looked at. A failing ASSERT returns at once and
    // would otherwise leave the folder unsearchable.
    ASSERT_EQ(::chmod(test::encoded(dir.file("half")).constData(), 0755), 0);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->issues.size(), 1u);
    // Listing half itself succeeds, so the issue points at the child and not at its folder.
    EXPECT_EQ(result->issues[0].url, dir.url("half/inner"));
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES, dir.file("half/inner")).text());
}

// The same refusal is met in two kinds of scan: a plain review goes on around the closed folder,
// while a cache review drops the whole tree that holds it.
TEST(SpaceReviewPermissions, UnlistableSubfolders)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    const QString home = dir.file("home");
    // HOME names the same folder that the service is given, so the scan sees the temporary home
    // whichever of the two is consulted.
    qputenv("HOME", test::encoded(home));
    test::put(home + QStringLiteral("/Downloads/closed/x.dmg"), "x");
    // One byte is far below the 1000-byte limit, so this file can be offered only for its
    // extension.
    test::put(home + QStringLiteral("/Downloads/open/y.dmg"), "y");
    ASSERT_EQ(::chmod(test::encoded(home + QStringLiteral("/Downloads/closed")).constData(), 0), 0);
    const SpaceReviewService service(fileUrl(home));
    const Date now = Date::now();
    // In order: large-file bytes, age in days, the downloads flag, the cache flag, project roots
    // and the entry limit. The second set of options below differs only in the cache flag.
    const SpaceReviewOptions plain(1000, 30, false, false, {}, 1000);
    const Result<SpaceReviewResult> walked = service.scan(fileUrl(home + QStringLiteral("/Downloads")), plain, now);
    ASSERT_TRUE(walked.ok());
    ASSERT_EQ(walked->issues.size(), 1u);
    EXPECT_EQ(walked->issues[0].url, fileUrl(home + QStringLiteral("/Downloads/closed")));
    EXPECT_EQ(walked->skippedCount, 1);
    ASSERT_EQ(walked->candidates.size(), 1u);
    EXPECT_EQ(walked->candidates[0].entry.name, QStringLiteral("y.dmg"));

    // In a cache, a tree with a folder that cannot be listed is not offered; its sibling is.
    const QString cache = home + QStringLiteral("/.npm/_cacache");
    test::put(cache + QStringLiteral("/broken/closed/x"), "x");
    test::put(cache + QStringLiteral("/whole/y"), "y");
    // Sixty days is well past the limit of 30, so age cannot be the reason why a tree is missing
    // from the offers.
    const qint64 old = qint64(now.unixSeconds()) - 60 * 86400;
    for (const char* item : {"broken/closed/x", "broken/closed", "broken", "whole/y", "whole"})
        test::setModified(cache + QLatin1Char('/') + QLatin1String(item), old);
    // This comes after the dating, because closed/x can no longer be reached once its folder has
    // mode 0. A chmod leaves modification times as they are, so the tree still counts as old.
    ASSERT_EQ(::chmod(test::encoded(cache + QStringLiteral("/broken/closed")).constData(), 0), 0);
    const SpaceReviewOptions caches(1000, 30, false, true, {}, 1000);
    const Result<SpaceReviewResult> measured = service.scan(fileUrl(cache), caches, now);
    ASSERT_TRUE(measured.ok()) << measured.error().text().toStdString();
    ASSERT_EQ(measured->candidates.size(), 1u);
    EXPECT_EQ(measured->candidates[0].entry.name, QStringLiteral("whole"));
    ASSERT_EQ(measured->issues.size(), 1u);
    // The issue names the folder that failed, not broken, the tree that was dropped because of it.
    EXPECT_EQ(measured->issues[0].url, fileUrl(cache + QStringLiteral("/broken/closed")));
}

// A folder that can be read but not searched: its children are named in issues, in a review
// of a folder and in a cache's measurement alike, never passed over silently.
TEST(SpaceReviewPermissions, ChildrenThatCannotBeReadAreNamedInIssues)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    const QString home = dir.file("home");
    qputenv("HOME", test::encoded(home));
    const QString downloads = home + QStringLiteral("/Downloads");
    test::put(downloads + QStringLiteral("/half/inner.dmg"), "x");
    ASSERT_EQ(::chmod(test::encoded(downloads + QStringLiteral("/half")).constData(), 0444), 0);
    const SpaceReviewService service(fileUrl(home));
    const Date now = Date::now();
    const Result<SpaceReviewResult> walked =
        service.scan(fileUrl(downloads), SpaceReviewOptions(1000, 30, false, false, {}, 1000), now);

    const QString cache = home + QStringLiteral("/.npm/_cacache");
    test::put(cache + QStringLiteral("/tree/half/x"), "x");
    const qint64 old = qint64(now.unixSeconds()) - 60 * 86400;
    for (const char* item : {"tree/half/x", "tree/half", "tree"})
        test::setModified(cache + QLatin1Char('/') + QLatin1String(item), old);
    // The tree is dated before its search bit goes, since setting the time of half/x needs to
    // reach it through half.
    ASSERT_EQ(::chmod(test::encoded(cache + QStringLiteral("/tree/half")).constData(), 0444), 0);
    const Result<SpaceReviewResult> measured =
        service.scan(fileUrl(cache), SpaceReviewOptions(1000, 30, false, true, {}, 1000), now);
    ::chmod(test::encoded(downloads + QStringLiteral("/half")).constData(), 0755);
    ::chmod(test::encoded(cache + QStringLiteral("/tree/half")).constData(), 0755);

    // Both scans have run and both modes are restored before the first check, so a failing ASSERT
    // cannot leave either folder unsearchable.
    ASSERT_TRUE(walked.ok()) << walked.error().text().toStdString();
    ASSERT_EQ(walked->issues.size(), 1u);
    EXPECT_EQ(walked->issues[0].url, fileUrl(downloads + QStringLiteral("/half/inner.dmg")));
    EXPECT_EQ(walked->issues[0].message, Error::posix(EACCES, downloads + QStringLiteral("/half/inner.dmg")).text());
    // The extension alone would make inner.dmg an installer, but a file whose details cannot be
    // read is reported and not offered.
    EXPECT_TRUE(walked->candidates.empty());

    ASSERT_TRUE(measured.ok()) << measured.error().text().toStdString();
    // One unreadable child is enough to hold back the whole tree, whose size is then not fully
    // known.
    EXPECT_TRUE(measured->candidates.empty());
    ASSERT_EQ(measured->issues.size(), 1u);
    EXPECT_EQ(measured->issues[0].url, fileUrl(cache + QStringLiteral("/tree/half/x")));
}
