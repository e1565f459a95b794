/*
 * Exercises how the review walk lists a folder tree and how a walked item is found again later.
 * Through ExposedReview, walk() collects entries, excluded paths and issues while counting in the
 * caller's Budget, tracked() checks a candidate against the disk, and validateScope() decides
 * whether a folder may be scanned at all. Trouble met by the walk appears as an issue in a
 * successful result with `complete` false, not as an error. Races are made repeatable by a hook
 * passed to service(), which runs in the middle of the walk and changes files or the clock at a
 * chosen item.
 */
#include "ReviewTestSupport.h"

#include "listing/DirectoryService.h"
#include "platform/FileIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// Expected when the budget is already spent as the walk starts; `budgetDuring` is for one that
// runs out after items have been taken.
const QString budgetBefore = QStringLiteral("Entry/time budget reached; remaining items are unverified.");
const QString budgetDuring = QStringLiteral("Entry/time budget reached; remaining paths are unknown.");
// walk() reports this as an issue and still succeeds, whereas `scopeText` is the error of
// validateScope().
const QString notPhysical = QStringLiteral("Choose a complete physical local folder.");
const QString scopeText =
    QStringLiteral("Choose a specific physical folder. Entire disks, home folders and private mail and app data are "
                   "excluded.");

// Gives each test an empty folder `root` below the test's home; items placed beside it with at()
// stay out of the walk.
class Walking : public ReviewHome {
protected:
    void SetUp() override
    {
        ReviewHome::SetUp();
        root = at("root");
        makeDir(root);
    }
    // The budget belongs to the caller and is changed by the walk, so a test can read `visited`,
    // `skipped` and `halted` afterwards. An empty `path` means `root`.
    Result<ExposedReview::Walk> walk(const ExposedReview& review, ExposedReview::Budget& budget,
                                     std::vector<QUrl> projects = {}, const QString& path = {}) const
    {
        return review.walk(fileUrl(path.isEmpty() ? root : path), reviewOptions(std::move(projects)), budget, {});
    }
    // Spends a budget of its own that the caller does not see, for tests that look only at the
    // result. Its 100000 entries and 60 seconds are far beyond these small trees.
    Result<ExposedReview::Walk> walk(std::vector<QUrl> projects = {}) const
    {
        ExposedReview::Budget budget = service().makeBudget(100000, 60);
        return walk(service(), budget, std::move(projects));
    }

    QString root;
};

// Marks an item held back by policy with `!`, so `proc!` means listed but not entered. Sorted
// because the order in which a folder yields its names is not fixed.
QStringList paths(const ExposedReview::Walk& walk)
{
    QStringList out;
    for (const auto& item : walk.entries)
        out << item.path + (item.policyExcluded ? QStringLiteral("!") : QString());
    out.sort();
    return out;
}

// Left in the order of the walk. Only the URL's name is shown, so an issue at the root folder
// reads `root: ` and then the message.
QStringList issueTexts(const ExposedReview::Walk& walk)
{
    QStringList out;
    for (const ScanIssue& issue : walk.issues)
        out << urlName(issue.url) + QStringLiteral(": ") + issue.message;
    return out;
}

} // namespace

TEST_F(Walking, TreeWithHeldBackItems)
{
    put(root + "/a.txt", "a");
    put(root + "/.hidden/h.txt", "h");
    put(root + "/node_modules/dep.js", "d");
    // Differs from node_modules only in its first letter, and is entered: the rule respects case.
    put(root + "/Node_modules/in.js", "i");
    put(root + "/video.mp4.crdownload", "partial");
    put(root + "/project/src.c", "s");
    // The link and the pipe do not become entries; they appear only among the excluded paths.
    ASSERT_EQ(::symlink("a.txt", encoded(root + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo(encoded(root + "/fifo").constData(), 0600), 0);

    ExposedReview::Budget budget = service().makeBudget(100000, 60);
    const auto result = walk(service(), budget, {fileUrl(root + "/project")});
    ASSERT_TRUE(result.ok());
    // Items are held back in two ways. node_modules and project carry the mark and nothing below
    // them appears; the partial download is an entry without the mark, but its path is among the
    // excluded ones.
    EXPECT_EQ(paths(*result), (QStringList{".hidden", ".hidden/h.txt", "Node_modules", "Node_modules/in.js", "a.txt",
                                           "node_modules!", "project!", "video.mp4.crdownload"}));
    QStringList excluded = result->excludedPaths;
    excluded.sort();
    EXPECT_EQ(excluded, (QStringList{"fifo", "link", "node_modules", "project", "video.mp4.crdownload"}));
    // Holding items back by rule is neither an issue nor a gap in the walk.
    EXPECT_TRUE(result->issues.empty());
    EXPECT_TRUE(result->complete);
    // Eight names in the root plus h.txt and in.js make 10; dep.js and src.c are not counted,
    // since their folders are not entered. The five skipped are the five excluded paths above.
    EXPECT_EQ(budget.visited, 10);
    EXPECT_EQ(budget.skipped, 5);
    EXPECT_FALSE(budget.halted);

    // An active project equal to the root: every top-level item held back, nothing deeper.
    const auto project = walk({fileUrl(root)});
    ASSERT_TRUE(project.ok());
    for (const auto& item : project->entries) {
        EXPECT_TRUE(item.policyExcluded) << item.path.toStdString();
        // A slash in the path would mean that a folder below the root was entered.
        EXPECT_FALSE(item.path.contains(u'/'));
    }
}

TEST_F(Walking, RootsAndBudgets)
{
    // An empty folder is a full success. The refusals below have no entries either, but are
    // incomplete and carry an issue.
    const auto empty = walk();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->entries.empty() && empty->issues.empty() && empty->excludedPaths.isEmpty());
    EXPECT_TRUE(empty->complete);

    put(at("file.txt"), "x");
    // Leads to a valid folder, so only the link itself can be the reason for the refusal.
    ASSERT_EQ(::symlink(encoded(root).constData(), encoded(at("rootlink")).constData()), 0);
    for (const QString& path : {at("file.txt"), at("rootlink")}) {
        ExposedReview::Budget budget = service().makeBudget(100, 60);
        const auto refused = walk(service(), budget, {}, path);
        ASSERT_TRUE(refused.ok());
        EXPECT_EQ(issueTexts(*refused), QStringList{urlName(fileUrl(path)) + QStringLiteral(": ") + notPhysical});
        EXPECT_TRUE(refused->entries.empty());
        EXPECT_FALSE(refused->complete);
    }

    put(root + "/one", "1");
    put(root + "/two", "2");
    ExposedReview::Budget spent = service().makeBudget(5, 60);
    // Starts with the count already at its maximum of 5, as if earlier work had used up the same
    // budget.
    spent.visited = 5;
    const auto before = walk(service(), spent);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(issueTexts(*before), QStringList{QStringLiteral("root: ") + budgetBefore});
    EXPECT_TRUE(spent.halted);

    // Exactly `maximum` entries: the check before the next name still halts.
    ExposedReview::Budget exact = service().makeBudget(2, 60);
    // There is no third name, yet the result is incomplete: a walk that fills its budget exactly
    // is not told apart from one that was cut.
    const auto cut = walk(service(), exact);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->entries.size(), 2u);
    EXPECT_EQ(issueTexts(*cut), QStringList{QStringLiteral("root: ") + budgetDuring});
    EXPECT_FALSE(cut->complete);
    EXPECT_TRUE(exact.halted);

    // The deadline, moved by the hook while the walk runs.
    ExposedReview::Budget timed = service().makeBudget(100, 10);
    // The first item moves the clock 11 seconds on, past the 10 allowed. That item is still kept
    // and the walk stops before the next one, hence one entry.
    const auto late = walk(service([&](const QUrl&) { clock->advance(11); }), timed);
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(late->entries.size(), 1u);
    EXPECT_TRUE(timed.halted);
}

TEST_F(Walking, DepthLimit)
{
    // 65 nested folders made with mkdirat: d1 is 0 levels below the root's listing.
    int fd = ::open(encoded(root).constData(), O_PATH | O_DIRECTORY);
    for (int level = 1; level <= 65; ++level) {
        const QByteArray name = "d" + QByteArray::number(level);
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0700), 0);
        // Opened before its parent is closed, because it is found relative to it. At most two
        // descriptors of the chain are open at a time, however deep it gets.
        const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    const auto result = walk();
    ASSERT_TRUE(result.ok());
    // Listings open: the root's and those of d1..d63; d64 is seen but not entered.
    EXPECT_EQ(result->entries.size(), 64u);
    // Unlike an item held back by rule, a folder at the limit is an issue as well as an excluded
    // path, and leaves the walk incomplete.
    ASSERT_EQ(result->issues.size(), 1u);
    EXPECT_EQ(urlName(result->issues[0].url), QStringLiteral("d64"));
    EXPECT_EQ(result->issues[0].message, QStringLiteral("Directory depth limit reached."));
    EXPECT_FALSE(result->complete);
    EXPECT_TRUE(result->excludedPaths.last().endsWith(QStringLiteral("/d64")));
}

TEST_F(Walking, ItemsChangedWhileWalked)
{
    put(root + "/sub/a", "a");
    put(root + "/sub/b", "b");
    put(root + "/z", "z");
    // An item swapped between its stat record and its entry abandons its folder.
    bool swapped = false;
    const auto swapping = service([&](const QUrl& url) {
        if (urlName(url) == QLatin1String("a") && !swapped) {
            // The hook runs for more than one item, so the flag limits the swap to a single time.
            swapped = true;
            put(root + "/sub/a.new", "A");
            ::rename(encoded(root + "/sub/a.new").constData(), encoded(root + "/sub/a").constData());
        }
    });
    ExposedReview::Budget budget = swapping.makeBudget(1000, 60);
    const auto result = walk(swapping, budget);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(swapped);
    ASSERT_EQ(result->issues.size(), 1u);
    EXPECT_EQ(result->issues[0].url, fileUrl(root + "/sub"));
    EXPECT_EQ(result->issues[0].message, QStringLiteral("The item changed during metadata inspection."));
    EXPECT_FALSE(result->complete);
    // Only `sub` is given up; its sibling is still listed, whichever of the two came first.
    EXPECT_TRUE(paths(*result).contains(QStringLiteral("z")));

    // An ancestor replaced by a link: the folder being listed is abandoned.
    put(at("other/sub/a"), "a");
    put(at("other/sub/b"), "b");
    bool replaced = false;
    const auto replacing = service([&](const QUrl& url) {
        if (urlName(url) == QLatin1String("a") && !replaced) {
            replaced = true;
            ::rename(encoded(root + "/sub").constData(), encoded(at("moved")).constData());
            ::symlink(encoded(at("other/sub")).constData(), encoded(root + "/sub").constData());
        }
    });
    ExposedReview::Budget second = replacing.makeBudget(1000, 60);
    const auto linked = walk(replacing, second);
    ASSERT_TRUE(linked.ok());
    ASSERT_EQ(linked->issues.size(), 1u);
    EXPECT_EQ(linked->issues[0].url, fileUrl(root + "/sub"));
    EXPECT_EQ(linked->issues[0].message, CreativePinnedDirectory::containingFolderChangedText());
}

TEST_F(Walking, FolderSwappedAfterItsParentWasListed)
{
    // "sub" is taken before "z"; when "z" is taken, "sub" is replaced. Its listing may have been
    // read ahead before or after the swap: either way nothing is tracked under the old path.
    struct Case {
        const char* name;
        bool link;
    };
    // Both kinds of replacement are tried: a real folder with other contents, and a link to one.
    for (const Case c : {Case{"folder", false}, Case{"link", true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a tree of its own, as the swap leaves the tree altered.
        const QString tree = at(QStringLiteral("swap-%1").arg(QLatin1String(c.name)));
        const QString other = tree + QStringLiteral("-other");
        put(tree + "/sub/a", "a");
        put(tree + "/sub/deeper/b", "b");
        put(tree + "/z", "z");
        // `x` and `y` exist only in the replacement, `a` and `deeper` only in the original, so the
        // final list shows whether anything from either was tracked.
        put(other + "/x", "x");
        makeDir(other + "/y");
        bool swapped = false;
        const auto swapping = service([&](const QUrl& url) {
            if (urlName(url) != QLatin1String("z") || swapped)
                return;
            swapped = true;
            // In one step: "sub" is never missing, which would be a race of its own.
            QString replacement = other;
            if (c.link) {
                replacement = tree + QStringLiteral("-link");
                ASSERT_EQ(::symlink(encoded(other).constData(), encoded(replacement).constData()), 0);
            }
            // RENAME_EXCHANGE trades the two names at once; a plain rename cannot put a folder
            // over one that is not empty.
            ASSERT_EQ(::renameat2(AT_FDCWD, encoded(replacement).constData(), AT_FDCWD,
                                  encoded(tree + "/sub").constData(), RENAME_EXCHANGE),
                      0);
        });
        ExposedReview::Budget budget = swapping.makeBudget(1000, 60);
        const auto result = walk(swapping, budget, {}, tree);
        ASSERT_TRUE(result.ok());
        ASSERT_TRUE(swapped);
        // `sub` itself stays, for it was taken before the swap, but nothing below it may appear.
        EXPECT_EQ(paths(*result), (QStringList{"sub", "z"}));
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].url, fileUrl(tree + "/sub"));
        // For a link only the URL of the issue is checked, not its text.
        if (!c.link) {
            EXPECT_EQ(result->issues[0].message, CreativePinnedDirectory::containingFolderChangedText());
        }
        EXPECT_FALSE(result->complete);
    }
}

TEST_F(Walking, ProcMountIsHeldBack)
{
    makeDir(root + "/proc");
    put(root + "/file", "x");
    const ScopedMount mount(QStringLiteral("proc"), root + "/proc", "proc", 0);
    // Mounting normally needs privileges, so a refusal skips the test instead of failing it.
    if (!mount.mounted())
        GTEST_SKIP() << "mounting proc was refused";
    ExposedReview::Budget budget = service().makeBudget(1000, 60);
    const auto result = walk(service(), budget);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(paths(*result), (QStringList{"file", "proc!"}));
    // `file` and `proc` make 2. Entering the mount would have added the items of procfs to the
    // count.
    EXPECT_EQ(budget.visited, 2);
}

TEST_F(Walking, TrackedAndParent)
{
    put(root + "/one/two/three.txt", "3");
    put(root + "/top.txt", "t");
    const auto result = walk();
    ASSERT_TRUE(result.ok());
    const auto find = [&](const QString& path) {
        for (const auto& item : result->entries) {
            if (item.path == path)
                return item;
        }
        ADD_FAILURE() << path.toStdString();
        return result->entries.front();
    };
    const auto top = find(QStringLiteral("top.txt"));
    const auto deep = find(QStringLiteral("one/two/three.txt"));
    // For an item directly in the root the parent is the anchor itself; deeper down it is the
    // folder that holds the item, here `two`.
    EXPECT_EQ(ExposedReview::parent(top).value(), top.anchor);
    EXPECT_EQ(ExposedReview::parent(deep).value()->name(), QByteArray("two"));

    // Turns a walked item into a candidate that tracked() can look up. `scopeIdentity` ties it to
    // the root folder as it was when walked, not just to its path.
    const auto candidate = [&](const ExposedReview::Tracked& item) {
        SmartReviewCandidate c = candidateOf(item.entry, SmartReviewCategory::largeFiles, 1);
        c.scopeRoot = item.scope;
        c.scopeIdentity = identityText(item.anchor->identity());
        c.relativePath = item.path;
        return c;
    };
    const ExposedReview review = service();
    const auto same = review.tracked(candidate(deep));
    ASSERT_TRUE(same.ok()) << same.error().text().toStdString();
    EXPECT_EQ(same->entry.id(), deep.entry.id());

    const QString fileChanged = QStringLiteral("A reviewed file changed.");
    setModified(root + "/one/two/three.txt", 1000000000);
    EXPECT_EQ(review.tracked(candidate(deep)).error().text(), fileChanged);
    // The same name and the same single byte, but another file: the rename puts a new inode under
    // the reviewed path.
    put(root + "/top.new", "t");
    ::rename(encoded(root + "/top.new").constData(), encoded(root + "/top.txt").constData());
    EXPECT_EQ(review.tracked(candidate(top)).error().text(), fileChanged);

    ::rename(encoded(root).constData(), encoded(at("old-root")).constData());
    put(root + "/top.txt", "t");
    // `root` is now a new folder at the old path. top.txt is no longer the reviewed file either,
    // yet the answer names the folder, so the root is checked before the item.
    EXPECT_EQ(review.tracked(candidate(top)).error().text(), QStringLiteral("A reviewed containing folder changed."));
}

TEST_F(Walking, ScopeRefusals)
{
    makeDir(at("Library/Mail/V10"));
    makeDir(at("Library/Mail Downloads"));
    const QString mail = at("Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    makeDir(mail);
    makeDir(at("Downloads/real"));
    makeDir(at(".cache"));
    ASSERT_EQ(::symlink(encoded(at("Downloads")).constData(), encoded(at("link")).constData()), 0);
    std::vector<SmartReviewLocation> locations = SmartReviewService::locations(fileUrl(home));
    // Adds the mail folder to the locations that `review` knows; `plain` is built without this
    // addition.
    locations.push_back({SmartReviewCategory::mailAttachmentCopies, QStringLiteral("Mail"), fileUrl(mail)});
    const ExposedReview review = service(nullptr, locations);
    const ExposedReview plain = service();
    const std::optional<SmartReviewCategory> none;
    const SmartReviewCategory mailRole = SmartReviewCategory::mailAttachmentCopies;

    // `by` chooses the service, since the answer also depends on the locations it was built with.
    struct Case {
        QUrl url;
        std::optional<SmartReviewCategory> role;
        bool refused;
        const ExposedReview* by;
    };
    // The mail container passes only when the caller gives the mail role and the service lists
    // that location; either alone is refused. `Library/Mail Downloads` passes beside the refused
    // `Library/Mail`, so a shared beginning of the name does not count. A link at the end or in
    // the middle of the path refuses it, as does a `.` part, while a missing folder passes:
    // existence is not required here.
    const Case cases[] = {
        {fileUrl(QStringLiteral("/")), none, true, &review},
        {fileUrl(QStringLiteral("/Users")), none, true, &review},
        {fileUrl(QStringLiteral("/Volumes")), none, true, &review},
        {fileUrl(home), mailRole, true, &review},
        {fileUrl(at("Library")), none, true, &review},
        {fileUrl(at("Library/Mail")), none, true, &review},
        {fileUrl(at("Library/Mail/V10")), none, true, &review},
        {fileUrl(at("Library/Mail Downloads")), none, false, &review},
        {fileUrl(mail), none, true, &review},
        {fileUrl(mail), mailRole, false, &review},
        {fileUrl(mail), mailRole, true, &plain},
        {fileUrl(at("link")), none, true, &review},
        {fileUrl(at("link/real")), none, true, &review},
        {QUrl::fromLocalFile(at("Downloads/./real")), none, true, &review},
        {fileUrl(at("Downloads/missing")), none, false, &review},
        {fileUrl(QStringLiteral("/home")), none, true, &review},
        {fileUrl(QStringLiteral("/proc/self")), none, true, &review},
        {fileUrl(at(".ssh")), none, true, &review},
        {fileUrl(at(".local")), none, true, &review},
        {fileUrl(at(".cache")), none, false, &review},
        {fileUrl(QStringLiteral("/usr/share")), none, false, &review},
    };
    for (const Case& c : cases) {
        const Status status = c.by->validateScope(c.url, c.role);
        // EXPECT with the URL lets the remaining cases run and tells which one failed.
        EXPECT_EQ(!status.ok(), c.refused) << c.url.toString().toStdString();
        if (!status.ok()) {
            EXPECT_EQ(status.error().text(), scopeText);
        }
    }
}
