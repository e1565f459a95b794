/*
 * Runs whole scans over small file trees and checks which candidates land in which section, with
 * what proof, reason and availability. The fixture supplies a Downloads folder as the scan root,
 * one fixed scan date and a fake metadata index. A test writes its files, sets ages or index
 * values for them, and then scans; where an exact age matters, the scan date is often moved
 * instead of the file's. Some tests change the tree or the clock from a callback while the scan is
 * running, to show how results degrade without the scan failing.
 */
#include "ReviewTestSupport.h"

#include "common/ByteCount.h"
#include "listing/DirectoryService.h"
#include "space/ScanObserver.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace dozi;
using namespace dozi::test;
using C = SmartReviewCategory;
using A = SmartReviewAvailability;

namespace {

// In seconds, the unit in which dates are shifted below; 180 days are 15552000.
constexpr double day = 86400;

Date daysBefore(Date now, double days) { return Date{now.sinceReference - days * day}; }

// Puts the arguments into the constructor's positional order, with no project folders. Hashing is
// limited to 1 GiB in total and 256 MiB per file, and the large-file limit is a mere 1000 bytes so
// that tiny test files can cross it.
SmartReviewOptions options(bool downloads, bool duplicates, std::vector<QUrl> applications = {},
                           std::vector<QUrl> caches = {}, std::vector<QUrl> mail = {}, std::vector<QUrl> leftovers = {},
                           int maxEntries = 100000, qint64 largeFileBytes = 1000)
{
    return SmartReviewOptions(downloads, duplicates, std::move(applications), std::move(caches), std::move(mail),
                              std::move(leftovers), {}, largeFileBytes, maxEntries, 60, 1LL << 30, 256LL << 20);
}

// Index values by path; everything else is unknown.
struct FakeIndex {
    // The key must equal the full path that urlPath gives, such as root + "/tool.deb". The values
    // are, in order, the application identifier, the version and the last-used date.
    std::map<QString, SmartReviewMetadataValues> values;
    // The returned function keeps a pointer to this index. The index must therefore outlive the
    // service using it, and values added after the service was made are still seen.
    SmartReviewService::Indexed lookup() const
    {
        return [this](const QUrl& url) {
            const auto found = values.find(urlPath(url));
            return found == values.end() ? SmartReviewMetadataValues{} : found->second;
        };
    }
};

// Base of the tests below. Its short scan(options) builds a new service for each call, so
// consecutive scans in one test share the files, the index and the clock, but no service object.
class Scanning : public ReviewHome {
protected:
    void SetUp() override
    {
        // Must run first: at() builds on the home path that the base sets.
        ReviewHome::SetUp();
        root = at("Downloads");
        makeDir(root);
        // Read once, so that ages set with age() and the date given to scan() refer to the same
        // moment.
        now = Date::now();
    }
    // Wires in the fixture's own index, so a test only has to fill index.values before scanning.
    ExposedReview reviewer(SmartReviewService::Observed observed = nullptr,
                           std::optional<std::vector<SmartReviewLocation>> locations = std::nullopt) const
    {
        return service(std::move(observed), std::move(locations), index.lookup());
    }
    // The date parameter hides the path helper at() inside this method.
    Result<SmartReviewResult> scan(const SmartReviewOptions& o, Date at, const ExposedReview& review) const
    {
        return review.scan(fileUrl(root), o, at);
    }
    Result<SmartReviewResult> scan(const SmartReviewOptions& o) const { return scan(o, now, reviewer()); }
    // The date an age test reads for a file: its birth time, else its modification date.
    Date datedOf(const QString& path) const
    {
        const FileEntry entry = DirectoryService::entry(fileUrl(path)).value();
        // A birth time cannot be set through the usual file calls, so tests of an exact age read
        // this date and shift the scan date from it.
        return entry.addedAt ? *entry.addedAt : *entry.modifiedAt;
    }
    // Changes the modification date and nothing else. Dropping any fraction of a second moves the
    // file to a slightly earlier date, so it does not end up younger than asked.
    void age(const QString& path, double days) const
    {
        setModified(path, qint64(daysBefore(now, days).unixSeconds()));
    }

    QString root;
    Date now;
    FakeIndex index;
};

// The reference points into the given result, which must stay alive while the section is used.
const SmartReviewSection& sectionOf(const SmartReviewResult& result, C category)
{
    for (const SmartReviewSection& section : result.sections) {
        if (section.category == category)
            return section;
    }
    // Static, so that the returned reference remains valid after the function ends.
    static const SmartReviewSection none{C::duplicates, {}, A::notRequested, {}, {}};
    // Records a failure without stopping the test, which goes on with the empty section.
    ADD_FAILURE() << "no section";
    return none;
}

// Keeps the order of the candidates, so a comparison with a list also checks how the section is
// sorted.
QStringList namesOf(const SmartReviewSection& section)
{
    QStringList names;
    for (const SmartReviewCandidate& candidate : section.candidates)
        names << candidate.entry.name;
    return names;
}

} // namespace

// With both switches off and no extra roots, three categories are still checked. Old downloads and
// the five that need a switch or a root report notRequested, which makes up the nine.
TEST_F(Scanning, DefaultsGiveNineSectionsInOrder)
{
    put(root + "/big.bin", QByteArray(2000, 'b'));
    const auto result = scan(options(false, false));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    // Fatal on a mismatch, because the loop below indexes nine sections.
    ASSERT_EQ(result->sections.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(result->sections[i].category, SmartReviewCategory::allCases()[i]);
    for (const C category : {C::largeFiles, C::installedInstallers, C::oldScreenRecordings})
        EXPECT_EQ(sectionOf(*result, category).availability, A::checked);
    EXPECT_EQ(namesOf(sectionOf(*result, C::largeFiles)), QStringList{"big.bin"});
    EXPECT_EQ(sectionOf(*result, C::largeFiles).summary,
              QStringLiteral("Complete local regular files above %1; links and incomplete downloads excluded.")
                  .arg(formattedByteCount(1000)));
    // Old downloads has a text of its own, since a switch turns it on and not a list of folders.
    const SmartReviewSection& downloads = sectionOf(*result, C::oldDownloads);
    EXPECT_EQ(downloads.availability, A::notRequested);
    EXPECT_EQ(downloads.summary, QStringLiteral("Enable Downloads review for the selected folder."));
    // These five must explain themselves in the summary and offer no candidates.
    for (const C category : {C::duplicates, C::developerCaches, C::mailAttachmentCopies, C::unusedApplications,
                             C::appLeftovers}) {
        const SmartReviewSection& section = sectionOf(*result, category);
        EXPECT_EQ(section.availability, A::notRequested);
        // No download-copy location is known here: the Mail card says so, never naming a Mail store.
        EXPECT_EQ(section.summary, category == C::mailAttachmentCopies
                                       ? SmartReviewService::noMailLocationsText
                                       : QStringLiteral("This category has not been requested."));
        EXPECT_TRUE(section.candidates.empty());
    }
    EXPECT_FALSE(result->truncated);
    EXPECT_EQ(result->root, fileUrl(root));
}

// Covers both sides of each limit: 1000 bytes counts as large and 999 does not, 180 days counts as
// an old recording and 179 does not.
TEST_F(Scanning, FileCategoryBoundaries)
{
    put(root + "/exact.bin", QByteArray(1000, 'e'));
    put(root + "/below.bin", QByteArray(999, 'b'));
    // The upper-case ending checks that extensions are matched without regard to case.
    put(root + "/Setup.DMG", QByteArray(2000, 's'));
    put(root + "/tool.deb", QByteArray(10, 't'));
    put(root + "/Screencast from 2024-01-01.webm", QByteArray(10, 'v'));
    // Above the size limit, yet expected in neither the large files nor the old downloads, because
    // the name marks an incomplete download.
    put(root + "/video.part", QByteArray(5000, 'p'));
    // An identifier alone is no match: no launcher is inspected in this test, so the proof stays
    // unverified.
    index.values[root + "/tool.deb"] = {QStringLiteral("org.example.Tool"), std::nullopt, std::nullopt};

    // The screencast exactly 180 days old, then a day newer.
    const Date recording = datedOf(root + "/Screencast from 2024-01-01.webm");
    // The scan date is put 180 days after the file's own date, which makes the age exact without
    // touching the file.
    const auto exactly = scan(options(true, false), Date{recording.sinceReference + 180 * day}, reviewer());
    ASSERT_TRUE(exactly.ok());
    // Larger files come first, 2000 bytes before 1000.
    EXPECT_EQ(namesOf(sectionOf(*exactly, C::largeFiles)), (QStringList{"Setup.DMG", "exact.bin"}));
    // The size limit does not apply to installers: tool.deb has 10 bytes and is listed all the
    // same.
    EXPECT_EQ(namesOf(sectionOf(*exactly, C::installedInstallers)), (QStringList{"Setup.DMG", "tool.deb"}));
    for (const SmartReviewCandidate& candidate : sectionOf(*exactly, C::installedInstallers).candidates) {
        EXPECT_EQ(candidate.proof, SmartReviewProof::unverified);
        EXPECT_TRUE(candidate.reason.startsWith(QStringLiteral("Installer or disk image found.")));
    }
    const SmartReviewSection& recordings = sectionOf(*exactly, C::oldScreenRecordings);
    ASSERT_EQ(namesOf(recordings), QStringList{"Screencast from 2024-01-01.webm"});
    // Not every file system reports a birth time, so the wording expected in the reason depends on
    // what this one gives.
    const bool added = DirectoryService::entry(fileUrl(root + "/Screencast from 2024-01-01.webm"))->addedAt.has_value();
    EXPECT_EQ(recordings.candidates[0].reason,
              QStringLiteral("Screen-recording name and %1 date are over six months old. The content and continued "
                             "usefulness are not inferred.")
                  .arg(added ? "added" : "modification"));
    // One day less takes the recording out, which shows that the limit includes day 180 itself.
    const auto newer = scan(options(true, false), Date{recording.sinceReference + 179 * day}, reviewer());
    ASSERT_TRUE(newer.ok());
    EXPECT_TRUE(sectionOf(*newer, C::oldScreenRecordings).candidates.empty());

    // A download exactly 90 days old.
    const Date download = datedOf(root + "/exact.bin");
    // The other files were written after exact.bin and may be a moment short of 90 days. That is
    // why membership is checked here and not the whole list.
    const auto ninety = scan(options(true, false), Date{download.sinceReference + 90 * day}, reviewer());
    ASSERT_TRUE(ninety.ok());
    const SmartReviewSection& downloads = sectionOf(*ninety, C::oldDownloads);
    EXPECT_TRUE(namesOf(downloads).contains(QStringLiteral("exact.bin")));
    EXPECT_FALSE(namesOf(downloads).contains(QStringLiteral("video.part")));
    EXPECT_EQ(downloads.availability, A::checked);
    // The flag was read from the screencast; it holds for these files too, as they lie in the same
    // folder.
    for (const SmartReviewCandidate& candidate : downloads.candidates)
        EXPECT_TRUE(candidate.reason.startsWith(added ? QStringLiteral("The added date shows")
                                                      : QStringLiteral("Added date unavailable")));
}

// The identifier and version from the index are compared with those of a launcher in a requested
// folder. Agreement raises the installer from unverified to metadataMatch.
TEST_F(Scanning, InstallerMatchedByAnInspectedLauncher)
{
    const QString applications = at(".local/share/applications");
    // The file name supplies the identifier org.example.Tool and the X-AppImage-Version key the
    // version 2.0.
    put(applications + "/org.example.Tool.desktop", "[Desktop Entry]\nName=Tool\nX-AppImage-Version=2.0\n");
    put(root + "/tool.deb", QByteArray(10, 't'));
    // The ten bytes of tool.deb are no real package, so these index values are what the match
    // rests on.
    index.values[root + "/tool.deb"] = {QStringLiteral("org.example.Tool"), QStringLiteral("2.0"), std::nullopt};
    const auto result = scan(options(false, false, {fileUrl(applications)}));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    const SmartReviewSection& installers = sectionOf(*result, C::installedInstallers);
    ASSERT_EQ(installers.candidates.size(), 1u);
    EXPECT_EQ(installers.candidates[0].proof, SmartReviewProof::metadataMatch);
    EXPECT_TRUE(installers.candidates[0].reason.startsWith(
        QStringLiteral("Indexed application identifier org.example.Tool, version 2.0, matches")));
    // The launcher has no last use in any index: offered as unverified.
    const SmartReviewSection& apps = sectionOf(*result, C::unusedApplications);
    EXPECT_EQ(apps.availability, A::checked);
    ASSERT_EQ(apps.candidates.size(), 1u);
    EXPECT_EQ(apps.candidates[0].proof, SmartReviewProof::unverified);
    EXPECT_TRUE(apps.candidates[0].reason.startsWith(QStringLiteral("Last-used metadata is unavailable.")));
    // With a single launcher the noun is singular; other tests expect "launchers" for two and
    // three.
    EXPECT_EQ(apps.summary, QStringLiteral("Checked 1 application launcher in the selected locations. Usage requires "
                                           "actual indexed last-use metadata; system apps are inventory only."));
}

// First checks grouping by content, then a file that changes between the walk and its own hashing.
TEST_F(Scanning, Duplicates)
{
    put(root + "/a", QByteArray(300, 'x'));
    put(root + "/b", QByteArray(300, 'x'));
    // Same size as a and b but other bytes, so comparing sizes alone would wrongly put it in their
    // group.
    put(root + "/c", QByteArray(300, 'y'));
    // A hard link is the same file under a second name and frees no space. The group of 300 bytes
    // must therefore count two entries, although three names hold the same bytes.
    ASSERT_EQ(::link(encoded(root + "/a").constData(), encoded(root + "/a-link").constData()), 0);
    put(root + "/sub/big1", QByteArray(1000, 'z'));
    put(root + "/sub/big2", QByteArray(1000, 'z'));
    const auto result = scan(options(false, true));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->duplicateGroups.size(), 2u);
    // Ids as text: "1000:" before "300:".
    EXPECT_EQ(result->duplicateGroups[0].size, 1000);
    EXPECT_EQ(result->duplicateGroups[1].size, 300);
    EXPECT_EQ(result->duplicateGroups[1].entries.size(), 2u);
    const SmartReviewSection& section = sectionOf(*result, C::duplicates);
    EXPECT_EQ(section.availability, A::checked);
    // Two groups of two entries each.
    EXPECT_EQ(section.candidates.size(), 4u);
    for (const SmartReviewCandidate& candidate : section.candidates) {
        EXPECT_EQ(candidate.proof, SmartReviewProof::contentMatch);
        EXPECT_TRUE(candidate.duplicateGroupID.has_value());
        EXPECT_FALSE(candidate.defaultSelected);
    }
    EXPECT_TRUE(section.summary.startsWith(QStringLiteral("2 verified content groups.")));

    // One member changed before it is hashed: an issue, no group, the section partial.
    ::unlink(encoded(root + "/a-link").constData());
    ::unlink(encoded(root + "/c").constData());
    ::unlink(encoded(root + "/sub/big2").constData());
    // Rewrites the partner of whichever file is read first, so the test does not depend on the
    // order of hashing. The new length of 301 no longer fits the 300 seen by the walk.
    class Changer : public ScanObserver {
    public:
        QString folder;
        bool done = false;
        void blockHashed(const QUrl& file, qint64) override
        {
            if (done)
                return;
            // Set before the write, so that the change happens once and a later block cannot
            // rewrite the first file as well.
            done = true;
            const QString other = urlName(file) == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
            put(folder + "/" + other, QByteArray(301, 'x'));
        }
    } changer;
    changer.folder = root;
    // Declared after the observer it refers to, and so destroyed before it.
    const ScanObserver::Scoped scoped(changer);
    const auto changed = scan(options(false, true));
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(changed->duplicateGroups.empty());
    // After the three unlinks a and b are the one pair of equal size left, so a single refused
    // file leaves no group.
    ASSERT_EQ(changed->issues.size(), 1u);
    EXPECT_EQ(changed->issues[0].message, QStringLiteral("The file changed or became non-local before hashing."));
    EXPECT_EQ(sectionOf(*changed, C::duplicates).availability, A::partial);
    // The issue is reported on the whole result and not repeated in the section, which shows it
    // through its partial state.
    EXPECT_TRUE(sectionOf(*changed, C::duplicates).issues.empty());
}

// A swapped folder must be noticed even when names, sizes and bytes are the same as before.
TEST_F(Scanning, DuplicatesInAFolderReplacedWhileHashed)
{
    // One bucket, hashed in walk order: keep/a, keep/d, sub/b, sub/c. Once sub/b has been read,
    // "sub" is replaced by a folder holding the same names and bytes: neither file of "sub" is
    // taken for a duplicate, though its folder was pinned and checked before.
    put(root + "/keep/a", QByteArray(300, 'x'));
    // Each file in "sub" has a twin in "keep": x pairs keep/a with sub/b, and y pairs keep/d with
    // sub/c. Were either file of the new folder accepted, a group would appear.
    put(root + "/keep/d", QByteArray(300, 'y'));
    put(root + "/sub/b", QByteArray(300, 'x'));
    put(root + "/sub/c", QByteArray(300, 'y'));
    class Replacer : public ScanObserver {
    public:
        QString folder;
        bool done = false;
        void blockHashed(const QUrl& file, qint64) override
        {
            // Waits for b, so that "sub" has already been opened and read from when it is
            // replaced.
            if (done || urlName(file) != QLatin1String("b"))
                return;
            done = true;
            // Renaming keeps the old folder alive under another name, so the new "sub" is a
            // different folder at the same path. A failed assertion leaves this callback and not
            // the test.
            ASSERT_EQ(::rename(encoded(folder + "/sub").constData(), encoded(folder + "/sub-old").constData()), 0);
            put(folder + "/sub/b", QByteArray(300, 'x'));
            put(folder + "/sub/c", QByteArray(300, 'y'));
        }
    } replacer;
    replacer.folder = root;
    const ScanObserver::Scoped scoped(replacer);
    const auto result = scan(options(false, true));
    ASSERT_TRUE(result.ok());
    // Without this check the expectations below might be met or missed for reasons that have
    // nothing to do with the swap.
    ASSERT_TRUE(replacer.done);
    EXPECT_TRUE(result->duplicateGroups.empty());
    QStringList refused;
    for (const ScanIssue& issue : result->issues) {
        EXPECT_EQ(issue.message, CreativePinnedDirectory::containingFolderChangedText());
        // Cuts off the root and the slash after it, leaving a path such as sub/b.
        refused << urlPath(issue.url).mid(root.size() + 1);
    }
    // Both are refused, including sub/b, whose bytes were read before the swap.
    EXPECT_EQ(refused, (QStringList{"sub/b", "sub/c"}));
    EXPECT_EQ(sectionOf(*result, C::duplicates).availability, A::partial);
}

// A passed deadline still yields a result marked as truncated, while cancellation and a refused
// root yield errors.
TEST_F(Scanning, LimitsAndCancellation)
{
    // Six files of equal size but different content: size alone cannot tell them apart, so each is
    // a candidate for hashing.
    for (int i = 0; i < 6; ++i)
        put(root + QStringLiteral("/f%1.bin").arg(i), QByteArray(2000, char('a' + i)));
    // A clock that moves a step on every reading: the deadline passes in the middle.
    const ExposedReview stepping = reviewer([&](const QUrl&) { clock->advance(20); });
    const auto cut = scan(options(true, true), now, stepping);
    ASSERT_TRUE(cut.ok());
    EXPECT_TRUE(cut->truncated);
    // No section may claim to be fully checked after a cut, and each must still say something in
    // its summary.
    for (const SmartReviewSection& section : cut->sections) {
        EXPECT_NE(section.availability, A::checked) << section.category.rawValue().toStdString();
        EXPECT_FALSE(section.summary.isEmpty());
    }

    CancellationFlag cancelled;
    // Set before the scan starts, so the outcome does not depend on timing.
    cancelled.cancel();
    const auto none = reviewer().scan(fileUrl(root), options(true, true), now, cancelled);
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.error().isCancelled());

    // The home folder itself is not accepted as a scan root, although Downloads inside it is.
    const auto refused = reviewer().scan(fileUrl(home), options(false, false), now);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().isFileOperation(Error::FileOperationCase::invalid));
}

// Launchers in all requested folders are counted, but a long-unused one is offered only from the
// user's own folder.
TEST_F(Scanning, ApplicationRoots)
{
    const QString mine = at(".local/share/applications");
    // Beside the home folder, not inside it, which makes it stand for a system location.
    const QString system = dir.path() + "/system-apps";
    put(mine + "/org.example.Old.desktop", "[Desktop Entry]\nName=Old\n");
    put(mine + "/org.example.Recent.desktop", "[Desktop Entry]\nName=Recent\n");
    put(system + "/org.example.Sys.desktop", "[Desktop Entry]\nName=Sys\n");
    // Exactly 180 days without use is enough to be offered; the 179 days of the next launcher are
    // not.
    index.values[mine + "/org.example.Old.desktop"] = {QStringLiteral("org.example.Old"), std::nullopt,
                                                       daysBefore(now, 180)};
    index.values[mine + "/org.example.Recent.desktop"] = {QStringLiteral("org.example.Recent"), std::nullopt,
                                                          daysBefore(now, 179)};
    // Unused for far longer than the limit, yet not offered because of where it lies.
    index.values[system + "/org.example.Sys.desktop"] = {QStringLiteral("org.example.Sys"), std::nullopt,
                                                         daysBefore(now, 400)};
    const auto result = scan(options(false, false, {fileUrl(mine), fileUrl(system)}));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    const SmartReviewSection& apps = sectionOf(*result, C::unusedApplications);
    EXPECT_EQ(apps.availability, A::checked);
    EXPECT_EQ(namesOf(apps), QStringList{"org.example.Old.desktop"});
    EXPECT_EQ(apps.candidates[0].proof, SmartReviewProof::metadataMatch);
    // The count covers Old, Recent and Sys, not just the one offered.
    EXPECT_TRUE(apps.summary.startsWith(QStringLiteral("Checked 3 application launchers")));

    // A launcher without a usable id, and a link in the root: partial.
    put(mine + "/bad_name.desktop", "[Desktop Entry]\nName=Bad\n");
    // One launcher that cannot be identified makes the section partial but does not fail the scan.
    const auto noID = scan(options(false, false, {fileUrl(mine)}));
    ASSERT_TRUE(noID.ok());
    EXPECT_EQ(sectionOf(*noID, C::unusedApplications).availability, A::partial);
    ::unlink(encoded(mine + "/bad_name.desktop").constData());
    // The badly named launcher is gone by now, so the partial state below comes from the link.
    ASSERT_EQ(::symlink("org.example.Old.desktop", encoded(mine + "/link.desktop").constData()), 0);
    const auto linked = scan(options(false, false, {fileUrl(mine)}));
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(sectionOf(*linked, C::unusedApplications).availability, A::partial);

    // A refused application root fails the scan.
    EXPECT_FALSE(scan(options(false, false, {fileUrl(home)})).ok());
}

// Offers an old tree directly under the cache folder as one candidate, and a loose old file as
// another. A recent file, a node_modules folder or a link within a tree keeps that whole tree out.
TEST_F(Scanning, DeveloperCaches)
{
    const QString cache = at(".npm/_cacache");
    put(cache + "/old-tree/a", QByteArray(100, 'a'));
    put(cache + "/old-tree/inner/b", QByteArray(50, 'b'));
    put(cache + "/recent-tree/a", QByteArray(10, 'r'));
    put(cache + "/deps/node_modules/x", QByteArray(10, 'x'));
    put(cache + "/linked/real", QByteArray(10, 'l'));
    ASSERT_EQ(::symlink("real", encoded(cache + "/linked/link").constData()), 0);
    put(cache + "/loose.bin", QByteArray(7, 'l'));
    // Ages are set after the last file and link exist, because creating an entry renews the
    // modification date of its folder.
    for (const char* item : {"old-tree/a", "old-tree/inner/b", "old-tree/inner", "old-tree", "recent-tree",
                             "deps/node_modules/x", "deps/node_modules", "deps", "linked/real", "linked"})
        age(cache + "/" + QLatin1String(item), 40);
    // The folder recent-tree is dated 40 days back, but this one file at 29 days is enough to hold
    // it back.
    age(cache + "/recent-tree/a", 29);
    // At 31 days the loose file is old enough, so the limit lies between the two.
    age(cache + "/loose.bin", 31);

    const QUrl outside = fileUrl(at("Documents"));
    makeDir(at("Documents"));
    // The refused folder stands first in the list and must not keep the valid one after it from
    // being reviewed.
    const auto result = scan(options(false, false, {}, {outside, fileUrl(cache)}));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    const SmartReviewSection& caches = sectionOf(*result, C::developerCaches);
    EXPECT_EQ(caches.availability, A::checked);
    // Ordered by size: old-tree with 150 bytes, then loose.bin with 7.
    EXPECT_EQ(namesOf(caches), (QStringList{"old-tree", "loose.bin"}));
    // The sum over the whole tree, 100 bytes in a and 50 in inner/b.
    EXPECT_EQ(caches.candidates[0].logicalBytes, 150);
    EXPECT_EQ(caches.candidates[0].proof, SmartReviewProof::regenerableCache);
    ASSERT_EQ(caches.issues.size(), 1u);
    EXPECT_EQ(caches.issues[0].message, QStringLiteral("This path is outside the strict developer-cache allowlist."));
    EXPECT_TRUE(caches.summary.startsWith(QStringLiteral("Only fully inspected, old trees")));

    // With no valid root left the section is unavailable and its summary carries the refusal. The
    // scan itself succeeds, unlike one with a refused application root.
    const auto unlisted = scan(options(false, false, {}, {outside}));
    ASSERT_TRUE(unlisted.ok());
    EXPECT_EQ(sectionOf(*unlisted, C::developerCaches).availability, A::unavailable);
    EXPECT_EQ(sectionOf(*unlisted, C::developerCaches).summary,
              QStringLiteral("This path is outside the strict developer-cache allowlist."));
    EXPECT_TRUE(unlisted->issues.empty());

    // The entry budget cuts the cache walk: partial and nothing offered.
    const auto cut = scan(options(false, false, {}, {fileUrl(cache)}, {}, {}, 4));
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(sectionOf(*cut, C::developerCaches).availability, A::partial);
    EXPECT_TRUE(sectionOf(*cut, C::developerCaches).candidates.empty());
}

// A cache tree whose name is not UTF-8 and one whose name merely shows alike ("%E9" written
// out) are two candidates, each with its own bytes.
TEST_F(Scanning, DeveloperCacheTreesThatShowAlikeStayApart)
{
    // Kept as bytes, because a lone E9 byte is not valid UTF-8 and would not survive conversion to
    // a QString and back.
    const QByteArray cache = encoded(at(".npm/_cacache"));
    put(at(".npm/_cacache/caf%E9/a"), QByteArray(100, 'a'));
    // Made with system calls on the raw name, as the helpers that take a QString could not express
    // it.
    ASSERT_EQ(::mkdir((cache + "/caf\xe9").constData(), 0755), 0);
    const int fd = ::open((cache + "/caf\xe9/b").constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, QByteArray(30, 'b').constData(), 30), 30);
    ::close(fd);
    // Forty days, as in the test above, is past the cache age limit.
    const qint64 old = qint64(daysBefore(now, 40).unixSeconds());
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    // Folders are dated as well as files, and after everything in them was created.
    for (const QByteArray& item : {QByteArray("caf%E9/a"), QByteArray("caf%E9"), QByteArray("caf\xe9/b"), QByteArray("caf\xe9")})
        ASSERT_EQ(::utimensat(AT_FDCWD, (cache + '/' + item).constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    const auto result = scan(options(false, false, {}, {fileUrlFromBytes(cache)}));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    const SmartReviewSection& caches = sectionOf(*result, C::developerCaches);
    ASSERT_EQ(caches.candidates.size(), 2u);
    // Keyed by the raw name, so two trees merged into one would show up as a missing key or a
    // wrong sum such as 130.
    std::map<QByteArray, qint64> bytes;
    for (const SmartReviewCandidate& candidate : caches.candidates)
        bytes[urlNameBytes(candidate.entry.url())] = candidate.logicalBytes;
    EXPECT_EQ(bytes, (std::map<QByteArray, qint64>{{"caf%E9", 100}, {"caf\xe9", 30}}));
}

// Three scans of leftovers and mail copies follow the same rule: what can be confirmed from a
// listed location or a launcher list is stated, the rest is refused or marked unverified.
TEST_F(Scanning, MailCopiesAndLeftovers)
{
    const QString mail = at("Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    put(mail + "/one/report.pdf", QByteArray(30, 'r'));
    put(mail + "/two/deep/photo.jpg", QByteArray(40, 'p'));
    std::vector<SmartReviewLocation> locations = SmartReviewService::locations(fileUrl(home));
    // Adding the folder to the service's list of locations is what admits it; naming it in the
    // options is not enough, as the refused scan below shows.
    locations.push_back({C::mailAttachmentCopies, QStringLiteral("Mail attachment downloads"), fileUrl(mail)});
    const auto mailed = scan(options(false, false, {}, {}, {fileUrl(mail)}), now, reviewer(nullptr, locations));
    ASSERT_TRUE(mailed.ok()) << mailed.error().text().toStdString();
    const SmartReviewSection& copies = sectionOf(*mailed, C::mailAttachmentCopies);
    EXPECT_EQ(copies.availability, A::checked);
    // Files are offered one by one from any depth, here the 40-byte photo before the 30-byte
    // report.
    EXPECT_EQ(namesOf(copies), (QStringList{"photo.jpg", "report.pdf"}));
    // Without the location in the list the root is refused.
    const auto refused = scan(options(false, false, {}, {}, {fileUrl(mail)}));
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(sectionOf(*refused, C::mailAttachmentCopies).availability, A::unavailable);
    EXPECT_EQ(sectionOf(*refused, C::mailAttachmentCopies).summary,
              QStringLiteral("Only a listed mail download-copy location is reviewed; no mail program’s data is read."));

    const QString config = at(".config");
    const QString applications = at(".local/share/applications");
    // The launcher's file name makes com.example.App an installed application.
    put(applications + "/com.example.App.desktop", "[Desktop Entry]\nName=App\n");
    put(config + "/com.example.Gone.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>com.example.Gone</string></dict></plist>");
    // Without its ending the name is com.example.App, which has a launcher; com.example.Other has
    // none and is offered.
    makeDir(config + "/com.example.App.savedState");
    makeDir(config + "/com.example.Other.savedState");
    makeDir(config + "/org.example.Tool");
    // Holds no application identifier and must not be guessed at.
    makeDir(config + "/plain-folder");
    const auto left = scan(options(false, false, {fileUrl(applications)}, {}, {}, {fileUrl(config)}));
    ASSERT_TRUE(left.ok()) << left.error().text().toStdString();
    const SmartReviewSection& leftovers = sectionOf(*left, C::appLeftovers);
    EXPECT_EQ(leftovers.availability, A::checked);
    // The saved state of the installed app is owned; a bare three-part name loses its last part.
    EXPECT_EQ(namesOf(leftovers), (QStringList{"com.example.Gone.plist", "com.example.Other.savedState"}));
    const SmartReviewCandidate& plist = leftovers.candidates[0];
    // The identifier is read from inside the plist, which is stronger evidence than a file name.
    EXPECT_EQ(plist.proof, SmartReviewProof::metadataMatch);
    EXPECT_TRUE(plist.reason.startsWith(QStringLiteral("The plist explicitly identifies com.example.Gone,")));
    EXPECT_EQ(plist.logicalBytes, plist.entry.size);
    // The size of a folder is not measured here, so zero bytes goes with sizeIsComplete being
    // false and does not mean an empty folder.
    EXPECT_EQ(leftovers.candidates[1].logicalBytes, 0);
    EXPECT_FALSE(leftovers.candidates[1].sizeIsComplete);

    // Without an application folder there is no launcher list to compare with. Nothing can then be
    // shown to lack its application, so the section is partial and its candidates are unverified.
    const auto unchecked = scan(options(false, false, {}, {}, {}, {fileUrl(config)}));
    ASSERT_TRUE(unchecked.ok());
    const SmartReviewSection& guessed = sectionOf(*unchecked, C::appLeftovers);
    EXPECT_EQ(guessed.availability, A::partial);
    for (const SmartReviewCandidate& candidate : guessed.candidates) {
        EXPECT_EQ(candidate.proof, SmartReviewProof::unverified);
        EXPECT_TRUE(candidate.reason.startsWith(QStringLiteral("The name suggests application identifier ")));
    }
}

// Recognition rests on the name: the files hold ten filler bytes, and notes.txt with the same
// content stays out.
TEST_F(Scanning, LinuxPackagesAreInstallers)
{
    for (const char* name : {"tool.deb", "Tool.AppImage", "org.example.Tool.flatpakref", "notes.txt"})
        put(root + "/" + name, QByteArray(10, 'p'));
    // The text file is written last, so a scan date one day after it lies after the dates of all
    // four.
    const auto result = scan(options(false, false), Date{datedOf(root + "/notes.txt").sinceReference + day}, reviewer());
    ASSERT_TRUE(result.ok());
    QStringList names = namesOf(sectionOf(*result, C::installedInstallers));
    // Sorting is case-sensitive, which puts the capital T first.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Tool.AppImage", "org.example.Tool.flatpakref", "tool.deb"}));
}

// At 5000 bytes and 100 days the image passes the size limit and the 90-day download limit, so one
// file appears in three sections. The duplicate check is on too, but a single file has no partner.
TEST_F(Scanning, OldLargeDiskImageInThreeSections)
{
    put(root + "/Old.dmg", QByteArray(5000, 'd'));
    const Date dated = datedOf(root + "/Old.dmg");
    const auto result = scan(options(true, true), Date{dated.sinceReference + 100 * day}, reviewer());
    ASSERT_TRUE(result.ok());
    for (const C category : {C::largeFiles, C::installedInstallers, C::oldDownloads})
        EXPECT_EQ(namesOf(sectionOf(*result, category)), QStringList{"Old.dmg"});
    // Goes through the candidates of the whole result. Wherever the file is listed, it must not be
    // preselected, and its relative path must fit the scan root.
    for (const SmartReviewCandidate& candidate : result->candidates()) {
        EXPECT_FALSE(candidate.defaultSelected);
        EXPECT_EQ(candidate.scopeRoot, fileUrl(root));
        EXPECT_EQ(candidate.relativePath, QStringLiteral("Old.dmg"));
    }
}
