/*
 * Checks SearchService against a simple model of itself, referenceSearch, which is built on
 * DirectoryService's listings. makeEveryKind lays out one temporary tree on disk. The first test
 * then runs model and service with the same arguments over it, and expectSameResult compares the
 * two outcomes field by field. The second test takes its expected errors straight from the listing
 * of each root. An ASSERT inside a helper leaves only that helper, so both tests ask
 * HasFatalFailure before they use the tree.
 */
#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "listing/FileTagMetadata.h"
#include "search/SearchService.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;

// The search reads in full only the children a result needs. These tests hold it to a plain
// walk over complete folder listings, which reads every child: both must give the same
// results, counts, issues and truncation, with the folders' entry types used or ignored.
// The unreadable folders need an ordinary user (CI runs this again under setpriv); as root
// they are simply read.

namespace {

// Each requested tag must be held, whatever its case: {"red"} is carried by an entry holding
// {"Red", "Work"}, but {"red", "blue"} is not. An empty request is carried by every entry, so a
// search without tags filters on the name alone.
bool tagsCarried(const QStringList& requested, const FileEntry& entry)
{
    for (const QString& wanted : requested) {
        bool found = false;
        for (const QString& held : entry.tags)
            found = found || QString::compare(wanted, held, Qt::CaseInsensitive) == 0;
        if (!found)
            return false;
    }
    return true;
}

// The walk as the search is described: complete listings, depth first, every child examined.
Result<SearchResult> referenceSearch(const QUrl& root, const QString& query, const QStringList& tags, bool showHidden,
                                     int limit)
{
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return rootEntry.error();
    if (!rootEntry->isDirectory || rootEntry->isPackage || rootEntry->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme, QStringLiteral("unused"));
    // With no room for a single match the answer is empty, counts nothing and is marked truncated,
    // before anything is listed.
    if (limit < 1)
        return SearchResult({}, 0, 0, {}, true);
    // The query and the names both pass through searchKey, so contains compares like with like.
    // Spaces around the query are dropped first, and an empty pattern accepts every name.
    const QString pattern = SearchService::searchKey(query.trimmed());
    const QUrl rootUrl = standardized(root);
    // Used as a stack: if a listing gives folders A then B, B and what lies below it are walked
    // before A. This order decides which matches fall inside the limit, so the search has to visit
    // folders in the same order.
    std::vector<QUrl> pending{rootUrl};
    std::vector<FileEntry> matches;
    std::vector<ScanIssue> issues;
    int scanned = 0;
    int skipped = 0;
    // Sorting comes after the cut. A truncated result therefore holds the first matches met in the
    // walk, put in name order, and not the first by name in the whole tree.
    auto finish = [&](bool truncated) {
        std::stable_sort(matches.begin(), matches.end(), DirectoryService::nameOrder);
        return SearchResult(matches, scanned, skipped, issues, truncated);
    };
    while (!pending.empty()) {
        // A copy, since pop_back destroys the element that back refers to.
        const QUrl folder = pending.back();
        pending.pop_back();
        Result<std::vector<FileEntry>> listed = DirectoryService().entries(folder, showHidden);
        if (!listed.ok()) {
            // Failure to list the root fails the whole search. A folder further down becomes an
            // issue and one more skip; it was already counted as scanned when its parent was
            // listed.
            if (folder == rootUrl)
                return listed.error();
            issues.push_back(ScanIssue{folder, listed.error().text()});
            ++skipped;
            continue;
        }
        for (const FileEntry& entry : *listed) {
            const bool nameMatches = pattern.isEmpty() || SearchService::searchKey(entry.name).contains(pattern);
            // Counted before the match is tested, so the entry that reaches the limit is included
            // in the count and those after it are not.
            ++scanned;
            if (nameMatches && tagsCarried(tags, entry)) {
                matches.push_back(entry);
                // Reaching the limit counts as truncated even when nothing is left to find: three
                // matches are truncated at limit 3 and complete at limit 4. Returning here also
                // means that a link or package that fills the last place is not added to skipped.
                if (matches.size() >= size_t(limit))
                    return finish(true);
            }
            // Entries that are not local, or are still downloading, are skipped and not entered.
            // That applies to plain files as well as folders, and skipping does not stop an entry
            // from being a match.
            const bool settled = entry.availability == FileAvailability::local && !entry.isDownloading;
            if (entry.isPackage || entry.isSymbolicLink || !settled)
                ++skipped;
            else if (entry.isDirectory)
                pending.push_back(entry.url());
        }
    }
    return finish(false);
}

void expectSameResult(const SearchResult& found, const SearchResult& expected, const std::string& label)
{
    EXPECT_EQ(found.scannedCount, expected.scannedCount) << label;
    EXPECT_EQ(found.skippedCount, expected.skippedCount) << label;
    EXPECT_EQ(found.truncated, expected.truncated) << label;
    EXPECT_EQ(found.issues, expected.issues) << label;
    // Fatal because the loop below indexes both lists by the same position.
    ASSERT_EQ(found.entries.size(), expected.entries.size()) << label;
    for (size_t i = 0; i < found.entries.size(); ++i)
        EXPECT_EQ(found.entries[i], expected.entries[i]) << label << " entry " << expected.entries[i].name.toStdString();
}

void setTags(const QString& path, const QStringList& tags)
{
    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(path), tags).ok()) << path.toStdString();
}

// The target is stored as written and resolved from the folder holding the link, so "../only via
// link" inside archive leads to root/only via link. It need not exist, which allows dangling
// links.
void makeLink(const char* target, const QString& path)
{
    ASSERT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0);
}

// Every kind of child the walk meets, folders on several levels, and names that sort
// around the matches, so that a limit can fall between children the search did not read.
void makeEveryKind(const test::TempDir& dir)
{
    const QString root = dir.file("root");
    for (const char* folder : {"Reports", "Reports/2024", "Reports/2024/q1", "archive", "archive/old report",
                               ".hidden report folder", "locked", "unsearchable", "only via link"})
        test::makeDir(root + '/' + QLatin1String(folder));
    for (const char* file : {"report.pdf", "Report 10.txt", "report 9.txt", "notes.txt", "zeta", "a report",
                             "Reports/summary", "Reports/Report final", "Reports/2024/q1/REPORT.csv",
                             "Reports/2024/q1/data.bin", "archive/old report/inner", "archive/Café report",
                             ".hidden report", ".hidden report folder/report inside", "locked/report locked",
                             "unsearchable/report veiled", "unsearchable/plain", "only via link/report far"})
        test::writeFile(root + '/' + QString::fromUtf8(file), "x");
    // The tags differ in case on purpose. notes.txt is tagged Red but has no "report" in its name,
    // so a search for both has to apply both tests.
    setTags(root + "/report.pdf", {"Red", "Work"});
    setTags(root + "/Reports/2024/q1/REPORT.csv", {"red"});
    setTags(root + "/archive", {"Work"});
    setTags(root + "/notes.txt", {"Red"});
    makeLink("Reports", root + "/report folder link");
    makeLink("notes.txt", root + "/notes link");
    makeLink("report.pdf", root + "/report file link");
    makeLink("../only via link", root + "/archive/far link");
    makeLink("missing", root + "/dangling report");
    // Pipes are neither files nor folders. An ordinary open for reading would wait for a writer,
    // so a search that opened one would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/report pipe").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    // Names that are not UTF-8, one that matches and one that does not.
    for (const QByteArray& name : {QByteArray("report \xff bad"), QByteArray("\xfe\xfd")})
        test::writeFile(QFile::decodeName(QFile::encodeName(root) + '/' + name), "x");
    // Permissions are taken away last, because the files inside these folders had to be created
    // first.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/locked").constData(), 0), 0);
    // Read without search permission: an ordinary user can read the names in the folder but cannot
    // look up the children themselves.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/unsearchable").constData(), 0444), 0);
}

} // namespace

TEST(SearchWalk, ReadingOnlyWhatResultsNeedChangesNoResult)
{
    test::TempDir dir;
    makeEveryKind(dir);
    ASSERT_FALSE(HasFatalFailure());
    // The link's only way into "only via link" is never followed: keep it out of the walk.
    ASSERT_EQ(::rename(QFile::encodeName(dir.file("root/only via link")).constData(),
                       QFile::encodeName(dir.file("outside")).constData()),
              0);
    // symlink refuses a path that exists, so the old link goes first. The new target climbs from
    // root/archive past root to the folder now called outside.
    ASSERT_EQ(::unlink(QFile::encodeName(dir.file("root/archive/far link")).constData()), 0);
    makeLink("../../outside", dir.file("root/archive/far link"));

    struct Case {
        const char* query;
        QStringList tags;
    };
    // An empty query lets the limit fall on every child, while "nothing matches" leaves a single
    // round at limit 1, which has to walk the whole tree.
    const Case cases[] = {
        {"report", {}}, {"REPORT", {"red"}}, {"", {}}, {"", {"work"}}, {"  cafe ", {}},
        {"link", {}},   {"pipe", {}},         {"nothing matches", {}}, {"q1", {}},
    };
    for (const auto types : {FolderOutline::EntryTypes::reported, FolderOutline::EntryTypes::ignored}) {
        const SearchService service(types);
        for (const Case& c : cases) {
            for (const bool showHidden : {false, true}) {
                const std::string label = std::string("query \"") + c.query + "\" tags "
                    + c.tags.join(',').toStdString() + (showHidden ? " hidden shown" : "")
                    + (types == FolderOutline::EntryTypes::ignored ? " types ignored" : "");
                // The tree holds far fewer than 1000 entries, so this run is not cut short and its
                // size tells how many limits to try.
                const Result<SearchResult> whole =
                    referenceSearch(dir.url("root"), QString::fromUtf8(c.query), c.tags, showHidden, 1000);
                ASSERT_TRUE(whole.ok()) << label;
                // Every limit up to one past the matches: a cut can fall anywhere in a folder.
                for (int limit = 1; limit <= int(whole->entries.size()) + 1; ++limit) {
                    const Result<SearchResult> expected =
                        referenceSearch(dir.url("root"), QString::fromUtf8(c.query), c.tags, showHidden, limit);
                    const Result<SearchResult> found =
                        service.search(dir.url("root"), QString::fromUtf8(c.query), c.tags, showHidden, limit);
                    ASSERT_TRUE(expected.ok() && found.ok()) << label;
                    expectSameResult(*found, *expected, label + " limit " + std::to_string(limit));
                }
            }
        }
    }
}

TEST(SearchWalk, FolderErrorsAreTheListingsOwn)
{
    test::TempDir dir;
    makeEveryKind(dir);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto types : {FolderOutline::EntryTypes::reported, FolderOutline::EntryTypes::ignored}) {
        const SearchService service(types);
        // A root that cannot be listed fails as its listing does.
        for (const char* root : {"root/locked", "root/unsearchable", "root/missing"}) {
            // The listing is asked at run time what should happen, so the test holds whether or
            // not the current user can read these folders.
            const Result<std::vector<FileEntry>> listed = DirectoryService().entries(dir.url(root), false);
            const Result<SearchResult> found = service.search(dir.url(root), "", {}, false, 100);
            if (listed.ok()) {
                ASSERT_TRUE(found.ok()) << root;
                continue;
            }
            ASSERT_FALSE(found.ok()) << root;
            EXPECT_EQ(found.error().text(), listed.error().text()) << root;
            EXPECT_EQ(found.error().code(), listed.error().code()) << root;
        }
    }
}
