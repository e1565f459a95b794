#include "search/SearchService.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dozi;

// Permission errors need an ordinary user: these run again under setpriv in CI.

namespace {

QStringList names(const SearchResult& result)
{
    QStringList list;
    for (const FileEntry& entry : result.entries)
        list << entry.name;
    return list;
}

void setMode(const test::TempDir& dir, const QString& relative, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file(relative)).constData(), mode), 0);
}

Result<SearchResult> search(const QUrl& root)
{
    return SearchService().search(root, QString(), {}, false, 1000);
}

} // namespace

TEST(SearchService, UnreadableFoldersBecomeIssuesAndUnreadableItemsAreSkipped)
{
    DOZI_SKIP_IF_ROOT();
    test::TempDir dir;
    test::makeDir(dir.file("root/locked"));
    test::writeFile(dir.file("root/locked/secret"), "x");
    // Names can be read but not looked up: each child is listed as an unreadable placeholder.
    test::makeDir(dir.file("root/unsearchable"));
    test::writeFile(dir.file("root/unsearchable/veiled"), "x");
    test::writeFile(dir.file("root/open"), "x");
    setMode(dir, "root/locked", 0);
    setMode(dir, "root/unsearchable", 0444);

    auto result = search(dir.url("root"));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    EXPECT_EQ(names(*result), (QStringList{"locked", "unsearchable", "open", "veiled"}));
    ASSERT_EQ(result->issues.size(), 1u);
    EXPECT_EQ(result->issues[0].url, dir.url("root/locked"));
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES).text());
    EXPECT_EQ(result->scannedCount, 4);
    EXPECT_EQ(result->skippedCount, 2); // the folder that failed, the placeholder
    const FileEntry& veiled = result->entries.back();
    EXPECT_EQ(veiled.availability, FileAvailability::unavailable);

    auto locked = search(dir.url("root/locked"));
    ASSERT_FALSE(locked.ok());
    EXPECT_TRUE(locked.error().isPosix(EACCES));
}
