/*
 * Runs SearchService over real folder trees and checks the matches, their order, the counters and
 * the errors; it also sends ScanIssue and SavedSearch records through JSON and back. Most tests
 * build a tree, call the local search helper and compare names of the result with a list. The
 * entries are the matches, while scannedCount covers what the walk examined, matching or not. The
 * last test puts mounts that have stopped answering into the tree and searches from a second
 * thread, so that a hang becomes a timeout.
 */
#include "listing/FileTagMetadata.h"
#include "search/SavedSearch.h"
#include "search/SearchService.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

using namespace dozi;

namespace {

// Keeps the order of the result, so comparing with a list checks the sorting as well as the
// matches.
QStringList names(const SearchResult& result)
{
    QStringList list;
    for (const FileEntry& entry : result.entries)
        list << entry.name;
    return list;
}

void setTags(const test::TempDir& dir, const QString& relative, const QStringList& tags)
{
    const Status set = FileTagMetadata::setNames(dir.url(relative), tags);
    ASSERT_TRUE(set.ok()) << set.error().text().toStdString();
}

// The target is stored as given: a relative one is resolved from the link's own folder, and it
// need not exist.
void makeLink(const test::TempDir& dir, const char* target, const QString& relative)
{
    ASSERT_EQ(::symlink(target, QFile::encodeName(dir.file(relative)).constData()), 0);
}

// The defaults leave hidden entries out and set a limit far above the size of these trees. Here
// limit comes before showHidden, the other way round than in SearchService::search.
Result<SearchResult> search(const QUrl& root, const QString& query, const QStringList& tags = {}, int limit = 1000,
                            bool showHidden = false)
{
    return SearchService().search(root, query, tags, showHidden, limit);
}

} // namespace

TEST(SearchService, MatchesNamesWithoutCaseOrDiacritics)
{
    test::TempDir dir;
    // The names hold é both as one character and as e with a combining accent. In the last one, @
    // and [ are the direct neighbours of A to Z in ASCII.
    for (const char* name :
         {"Café.txt", "cafe-notes.md", "CAFE", "tea.txt", "Straße.txt", "Cafe\xcc\x81 decomposed", "at@Z[x"})
        test::writeFile(dir.file(QString::fromUtf8(name)), "x");
    test::makeDir(dir.file("sub/deep"));
    test::writeFile(dir.file("sub/deep/CAFÉ LATTE"), "x");
    test::writeFile(dir.file(".cafe-hidden"), "x");

    struct Case { QString query; QStringList expected; };
    const QStringList everyCafe{"CAFE", QString::fromUtf8("Cafe\xcc\x81 decomposed"), "CAFÉ LATTE", "Café.txt",
                                "cafe-notes.md"};
    // Folding case by setting bit 0x20 would turn @ (0x40) into ` (0x60) and [ (0x5b) into {
    // (0x7b), and the last two queries would match wrongly. STRASSE needs a folding that turns the
    // single ß into two letters.
    const Case cases[] = {
        {"cafe", everyCafe},
        {"CAFE", everyCafe},
        {"Café", everyCafe},
        {"Cafe\u0301", everyCafe},
        {" \n cafe\t\n", everyCafe},       // trimmed at both ends
        {"cafe notes", {}},                // never split into words
        {"fé.T", {"Café.txt"}},
        {"STRASSE", {"Straße.txt"}},
        {"latte", {"CAFÉ LATTE"}},
        {"nothing here", {}},
        {"MD", {"cafe-notes.md"}},         // at the very end
        {"cafe-notes.md.", {}},            // longer than the name
        {"TXT", {"Café.txt", "Straße.txt", "tea.txt"}},
        {"AT@z[", {"at@Z[x"}},
        {"at`", {}},                       // only letters have a case
        {"z{", {}},
    };
    for (const Case& c : cases) {
        auto result = search(dir.url(), c.query);
        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        QStringList found = names(*result);
        QStringList expected = c.expected;
        // This test is about which names match, so both lists are sorted to leave the result's
        // order out of it.
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected) << c.query.toStdString();
        EXPECT_FALSE(result->truncated);
        // Seven files at the top, sub, deep and the file inside make 10. The hidden file is not
        // counted, and the number is the same for each query.
        EXPECT_EQ(result->scannedCount, 10) << c.query.toStdString();
    }

    auto hidden = search(dir.url(), "cafe-h", {}, 10, true);
    ASSERT_TRUE(hidden.ok());
    EXPECT_EQ(names(*hidden), QStringList{".cafe-hidden"});
}

TEST(SearchService, EveryRequestedTagMustBeCarried)
{
    test::TempDir dir;
    for (const char* name : {"both", "red-only", "none"})
        test::writeFile(dir.file(QLatin1String(name)), "x");
    test::makeDir(dir.file("tagged folder"));
    setTags(dir, "both", {"red", "Work", "Blue"});
    setTags(dir, "red-only", {"red"});
    setTags(dir, "tagged folder", {"WORK", "RED"});

    struct Case { QString query; QStringList tags; QStringList expected; };
    // Tags are compared without case, so \"Red\" and \"work\" find the folder tagged WORK and RED.
    // An empty query accepts any name and an empty tag list sets no condition; the folder comes
    // first as in a listing.
    const Case cases[] = {
        {"", {"Red", "work"}, {"tagged folder", "both"}},
        {"bo", {"Red", "work"}, {"both"}},
        {"", {"red"}, {"tagged folder", "both", "red-only"}},
        {"", {" red"}, {}},                 // requested tags are not trimmed
        {"", {"Red", "Green"}, {}},
        {"", {}, {"tagged folder", "both", "none", "red-only"}},
    };
    for (const Case& c : cases) {
        auto result = search(dir.url(), c.query, c.tags);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(names(*result), c.expected) << c.tags.join(',').toStdString();
    }
}

TEST(SearchService, LimitsCutTheWalkShortAndSayItWasTruncated)
{
    test::TempDir dir;
    test::makeDir(dir.file("a"));
    test::makeDir(dir.file("b"));
    test::writeFile(dir.file("a/x-a"), "x");
    test::writeFile(dir.file("b/x-b"), "x");
    test::writeFile(dir.file("x-root"), "x");

    // No room for a match means nothing is examined, yet the result is a success marked as
    // truncated and not an error.
    for (int limit : {0, -3}) {
        auto none = search(dir.url(), "", {}, limit);
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none->entries.empty());
        EXPECT_EQ(none->scannedCount, 0);
        EXPECT_EQ(none->skippedCount, 0);
        EXPECT_TRUE(none->truncated);
    }
    // The root is checked before the limit.
    auto badRoot = search(dir.url("x-root"), "", {}, 0);
    ASSERT_FALSE(badRoot.ok());
    EXPECT_EQ(badRoot.error().code(), 262);

    // Depth first: the root lists a, b, x-root; b was pushed last, so it is listed next.
    auto cut = search(dir.url(), "x", {}, 2);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(names(*cut), (QStringList{"x-b", "x-root"}));
    EXPECT_EQ(cut->scannedCount, 4);
    EXPECT_TRUE(cut->truncated);

    // Reaching the limit with the very last entry of the tree still counts as truncated.
    auto exact = search(dir.url(), "", {}, 5);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->entries.size(), 5u);
    EXPECT_TRUE(exact->truncated);
    auto roomy = search(dir.url(), "", {}, 6);
    ASSERT_TRUE(roomy.ok());
    EXPECT_EQ(roomy->entries.size(), 5u);
    EXPECT_FALSE(roomy->truncated);
    EXPECT_EQ(roomy->scannedCount, 5);
}

TEST(SearchService, SortsMatchesInTheListingOrder)
{
    test::TempDir dir;
    test::makeDir(dir.file("zeta match"));
    test::makeDir(dir.file("deep/er"));
    test::writeFile(dir.file("match 10"), "x");
    test::writeFile(dir.file("deep/er/match 2"), "x");
    test::writeFile(dir.file("deep/alpha match"), "x");
    // Differs from the file above in case alone, so the test needs a file system that tells the
    // two apart.
    test::writeFile(dir.file("deep/er/Match 2"), "x");

    auto result = search(dir.url(), "match");
    ASSERT_TRUE(result.ok());
    // Folders first, then names with numbers by value and case ignored, then paths.
    EXPECT_EQ(names(*result), (QStringList{"zeta match", "alpha match", "Match 2", "match 2", "match 10"}));
    // Checks neighbours with the comparison function itself. Writing i + 1 < size keeps the
    // unsigned arithmetic from wrapping on an empty result.
    for (size_t i = 0; i + 1 < result->entries.size(); ++i)
        EXPECT_TRUE(DirectoryService::nameOrder(result->entries[i], result->entries[i + 1])) << i;
}

TEST(SearchService, LinksAreSkippedButCanMatchAndBadRootsFail)
{
    test::TempDir dir;
    test::makeDir(dir.file("root/real"));
    test::writeFile(dir.file("root/real/inside"), "x");
    makeLink(dir, "real", "root/real link");
    makeLink(dir, "missing", "root/dangling link");
    test::writeFile(dir.file("file"), "x");
    makeLink(dir, "root", "root link");

    // The path leads back to root through \".\" and \"..\", and the search has to accept it like
    // the plain one.
    auto all = search(dir.url("root/./real/.."), "");
    ASSERT_TRUE(all.ok());
    // The links are examined and listed, never entered: "inside" is met once.
    EXPECT_EQ(names(*all), (QStringList{"real", "dangling link", "inside", "real link"}));
    // The four are real, inside and the two links. The links also make up skippedCount, so an
    // entry can be skipped and still be among the matches.
    EXPECT_EQ(all->scannedCount, 4);
    EXPECT_EQ(all->skippedCount, 2);
    EXPECT_TRUE(all->issues.empty());

    auto trailing = search(QUrl::fromLocalFile(dir.file("root/")), "link");
    ASSERT_TRUE(trailing.ok());
    EXPECT_EQ(names(*trailing), (QStringList{"dangling link", "real link"}));

    // The link points to a folder that is itself a valid root, but as the root of a search it is
    // refused just like a file.
    for (const char* bad : {"file", "root link"}) {
        auto refused = search(dir.url(QLatin1String(bad)), "");
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().domain(), Error::Domain::fileRead);
        EXPECT_EQ(refused.error().code(), 262);
        EXPECT_EQ(refused.error().text(), "Choose a physical folder as the search location.");
    }
    auto missing = search(dir.url("absent"), "");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));

    CancellationFlag cancelled;
    // Set before the search starts, so the result has to be the cancellation error and not an
    // empty success.
    cancelled.cancel();
    auto stopped = SearchService().search(dir.url("root"), "", {}, false, 10, cancelled);
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().isCancelled());
}

TEST(SearchRecords, ScanIssuesAndSavedSearchesRoundTrip)
{
    const ScanIssue issue{QUrl("file:///a/b%20c"), "Permission denied"};
    // The id joins the decoded path and the message, so %20 shows up as a space; the JSON below
    // keeps the encoded form.
    EXPECT_EQ(issue.id(), "/a/b cPermission denied");
    auto issueBack = ScanIssue::fromJson(issue.toJson());
    ASSERT_TRUE(issueBack.ok());
    EXPECT_EQ(*issueBack, issue);
    EXPECT_EQ(issue.toJson().value("url").toString(), "file:///a/b%20c");
    // An issue without its message is rejected instead of being filled with an empty one.
    EXPECT_FALSE(ScanIssue::fromJson(QJsonObject{{"url", "file:///a"}}).ok());

    const SavedSearch saved{QUuid::createUuid(), "Caf\u00e9", QUrl("file:///home"), "report", {"Red"}, true};
    auto savedBack = SavedSearch::fromJson(saved.toJson());
    ASSERT_TRUE(savedBack.ok());
    EXPECT_EQ(*savedBack, saved);
    SavedSearch decomposed = saved;
    // Same visible name, but with e and a combining accent instead of a single é. Since the two
    // records compare equal, their hashes must agree too, or a hash container would store them as
    // different keys.
    decomposed.name = "Cafe\u0301";
    EXPECT_EQ(decomposed, saved);
    EXPECT_EQ(qHash(decomposed), qHash(saved));
    // A record lacking any one of these keys is refused; even showHidden gets no silent default.
    for (const char* key : {"id", "name", "root", "query", "tags", "showHidden"}) {
        QJsonObject missing = saved.toJson();
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(SavedSearch::fromJson(missing).ok()) << key;
    }
}

// A search stays on the file systems it starts on: a mount point in the tree is matched by its
// name and never entered nor looked up, so a mount whose server died holds no search, and a
// mount that answers is not searched either.
TEST(SearchService, MountPointsInTheTreeAreMatchedByNameAndNeverEntered)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    test::TempDir dir;
    test::makeDir(dir.file("root/sub"));
    test::writeFile(dir.file("root/sub/nas notes.txt"), "x");
    // Goes after the mounts: a search that waits on one ends when the mount goes.
    std::future<Result<SearchResult>> searched;
    // This mount keeps answering, so it shows that a mount is left out for being a mount and not
    // for being slow.
    test::HangingMount live(dir.file("root/live"), test::HangingMount::Options{});
    ASSERT_TRUE(live.ok()) << live.error()->toStdString();
    test::HangingMount dead(dir.file("root/sub/nas"), test::HangingMount::Options{});
    ASSERT_TRUE(dead.ok()) << dead.error()->toStdString();
    dead.die();
    // One whose name the search does not want is neither looked up nor walked into.
    test::HangingMount unwanted(dir.file("root/other"), test::HangingMount::Options{});
    ASSERT_TRUE(unwanted.ok()) << unwanted.error()->toStdString();
    unwanted.die();
    // The future of std::async waits for its thread when destroyed. Locals go in reverse order, so
    // if the assertion below leaves the test early, the mounts disappear first and release a stuck
    // search.
    searched = std::async(std::launch::async, [&dir] { return search(dir.url("root"), "nas"); });
    ASSERT_EQ(searched.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the search waited on the mount";
    const Result<SearchResult> found = searched.get();
    ASSERT_TRUE(found.ok()) << found.error().text().toStdString();
    // sub is still walked although its name does not match; that is how both the dead mount's name
    // and the file beside it are found.
    EXPECT_EQ(names(*found), (QStringList{"nas", "nas notes.txt"}));
    // The first match is the dead mount: it counts as a folder one can open although it was not
    // looked up.
    EXPECT_TRUE(found->entries.front().isNavigable());
    // An empty query wants every name, so the three mounts are listed too, with nothing from
    // inside them.
    auto everything = search(dir.url("root"), "");
    ASSERT_TRUE(everything.ok());
    EXPECT_EQ(names(*everything), (QStringList{"live", "nas", "other", "sub", "nas notes.txt"}));
}
