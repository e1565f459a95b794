#include "search/UnconfirmedListings.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace dozi;

namespace {

// The folder's outline as a walk takes it: read, not yet confirmed.
FolderOutline outlineOf(const test::TempDir& dir, const QString& relative)
{
    Result<FolderOutline> listed = FolderOutline::read(
        dir.url(relative), nullptr, {}, false, {}, [](const QString&) { return true; },
        FolderOutline::EntryTypes::reported, FolderOutline::Check::deferred);
    EXPECT_TRUE(listed.ok()) << relative.toStdString();
    return std::move(listed).value();
}

QStringList namesOf(const std::vector<FileEntry>& entries)
{
    QStringList names;
    for (const FileEntry& entry : entries)
        names << entry.name;
    return names;
}

// What a search does with one folder's listing: its files are the matches, each counted as
// examined, and its folders are counted as skipped (as links would be).
void take(UnconfirmedListings& unconfirmed, FolderOutline& outline, const QUrl& folder,
          std::vector<FileEntry>& matches, int& scanned, int& skipped)
{
    unconfirmed.add(outline, folder, UnconfirmedListings::Counts{matches.size(), scanned, skipped});
    for (FileEntry& entry : outline.entries()) {
        ++scanned;
        if (entry.isDirectory)
            ++skipped;
        else
            matches.push_back(std::move(entry));
    }
}

} // namespace

// Listings confirmed together keep what they added while their folders stay where they were.
// One whose folder moved after it was read takes back its matches and counts and becomes an
// issue; the folders below it go without a trace, a failed listing among them, while a
// failure elsewhere is an issue in the order it was met.
TEST(UnconfirmedListings, AFolderThatMovedTakesBackWhatItAndTheFoldersBelowItAdded)
{
    test::TempDir dir;
    for (const char* folder : {"root/first", "root/a/deep", "root/ab"})
        test::makeDir(dir.file(QString::fromLatin1(folder)));
    for (const char* file : {"root/first/one.txt", "root/a/two.txt", "root/a/deep/three.txt", "root/ab/four.txt"})
        test::writeFile(dir.file(QString::fromLatin1(file)), "x");
    std::vector<FileEntry> matches;
    std::vector<ScanIssue> issues;
    int scanned = 0;
    int skipped = 0;
    UnconfirmedListings unconfirmed;

    FolderOutline first = outlineOf(dir, "root/first");
    take(unconfirmed, first, dir.url("root/first"), matches, scanned, skipped);
    unconfirmed.confirm(matches, scanned, skipped, issues);
    EXPECT_EQ(namesOf(matches), QStringList{"one.txt"});
    EXPECT_EQ(scanned, 1);
    EXPECT_EQ(skipped, 0);
    EXPECT_TRUE(issues.empty());

    FolderOutline a = outlineOf(dir, "root/a");
    take(unconfirmed, a, dir.url("root/a"), matches, scanned, skipped);
    FolderOutline deep = outlineOf(dir, "root/a/deep");
    take(unconfirmed, deep, dir.url("root/a/deep"), matches, scanned, skipped);
    unconfirmed.addFailure(dir.url("root/a/deep/lost"), "unreadable below", {matches.size(), scanned, skipped});
    FolderOutline ab = outlineOf(dir, "root/ab");
    take(unconfirmed, ab, dir.url("root/ab"), matches, scanned, skipped);
    unconfirmed.addFailure(dir.url("root/gone"), "unreadable beside", {matches.size(), scanned, skipped});
    ASSERT_EQ(std::rename(QFile::encodeName(dir.file("root/a")).constData(),
                          QFile::encodeName(dir.file("root/moved")).constData()),
              0);
    unconfirmed.confirm(matches, scanned, skipped, issues);

    EXPECT_EQ(namesOf(matches), (QStringList{"one.txt", "four.txt"}));
    EXPECT_EQ(scanned, 2);
    EXPECT_EQ(skipped, 2); // the two folders that became issues
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].url, dir.url("root/a"));
    EXPECT_EQ(issues[0].message, CreativePinnedDirectory::containingFolderChangedText());
    EXPECT_EQ(issues[1], (ScanIssue{dir.url("root/gone"), "unreadable beside"}));

    const QString aPath = urlPath(dir.url("root/a"));
    EXPECT_TRUE(unconfirmed.isDropped(aPath));
    EXPECT_FALSE(unconfirmed.isBelowDropped(aPath));
    EXPECT_TRUE(unconfirmed.isBelowDropped(aPath + "/deep/later"));
    EXPECT_FALSE(unconfirmed.isDropped(urlPath(dir.url("root/ab"))));
    EXPECT_FALSE(unconfirmed.isDropped(urlPath(dir.url("root"))));
}
