// Unreadable folders inside a walk and as its root: needs an ordinary user (CI re-runs it).
#include "PresentationTestSupport.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/FolderInsightScanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dozi {
namespace {

// The folder can still be listed from its parent, so it counts as one direct item of kind folder.
// Only its contents are missing, which makes one skipped item, clears both completeness flags and
// turns the label into "1+ items".
TEST(FolderInsightPermissions, AnUnreadableSubfolderIsAnEnumerationError)
{
    // Root passes permission checks whatever the mode, so mode 0 would not lock the folder for it.
    DOZI_SKIP_IF_ROOT();
    test::TempDir dir;
    test::makeDir(dir.file(QStringLiteral("locked")));
    test::touch(dir.file(QStringLiteral("locked/inside.txt")));
    // The mode changes only after inside.txt exists, because creating a file needs write and
    // search permission on its folder.
    ASSERT_EQ(::chmod(dir.file(QStringLiteral("locked")).toLocal8Bit().constData(), 0), 0);

    Result<FolderInsight> insight = FolderInsightScanner::read(dir.url());
    ASSERT_TRUE(insight.ok());
    EXPECT_EQ(insight->directCount, 1);
    EXPECT_EQ(insight->counts.at(FileKind::folder), 1);
    EXPECT_EQ(insight->skippedCount, 1);
    EXPECT_FALSE(insight->complete);
    EXPECT_FALSE(insight->byteCountComplete);
    EXPECT_EQ(insight->countLabel(), QStringLiteral("1+ items"));
}

TEST(FolderInsightPermissions, AnUnreadableRootIsAFailureInsight)
{
    DOZI_SKIP_IF_ROOT();
    test::TempDir dir;
    test::makeDir(dir.file(QStringLiteral("locked")));
    Result<FileEntry> entry = DirectoryService::entry(dir.url(QStringLiteral("locked")));
    ASSERT_TRUE(entry.ok());
    ASSERT_EQ(::chmod(dir.file(QStringLiteral("locked")).toLocal8Bit().constData(), 0), 0);

    Result<FolderInsight> read = FolderInsightScanner::read(entry->url());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().domain(), Error::Domain::fileRead);
    EXPECT_EQ(read.error().code(), Error::fileReadNoPermission);

    FolderInsightScanner scanner;
    FolderInsightCache cache(scanner);
    std::optional<FolderInsight> answer;
    // The cache hands a failed read on as an insight instead of an error, with the error's text as
    // its coverage. spinUntil runs the event loop so that the answer can arrive.
    cache.request(*entry, [&](const FolderInsight& insight) { answer = insight; });
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->countLabel(), QStringLiteral("Unavailable"));
    EXPECT_EQ(answer->coverage(), read.error().text());
}

} // namespace
} // namespace dozi
