/*
 * Checks how TidyPlanner::plan turns a list of files into a plan with two lists: proposals, which
 * move a file into a folder named for its kind, and exclusions, which leave it in place with a
 * reason. Each test builds entries with listedEntry, passes them with a destination to the planner
 * and compares the returned plan. Some tests also put real files, folders and links in the
 * temporary directory, because the planner weighs what is on disk as well as what the entry says.
 * The last test takes a plan through JSON and back.
 */
#include "DownloadsTestSupport.h"

#include "common/JsonRecord.h"
#include "downloads/TidyPlanner.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// The tests compare these sentences in full, so a change of wording in the planner has to be made
// here too.
const QString linkSentence = QStringLiteral("Symbolic links stay in place.");
const QString folderSentence = QStringLiteral("Folders stay in place.");
// Expected for both notDownloaded and unavailable entries.
const QString cloudSentence = QStringLiteral("This file has not been downloaded.");
// Expected both for names with a partial-download suffix and for entries flagged isDownloading,
// whatever their name.
const QString downloadSentence = QStringLiteral("An active or incomplete download stays in place.");
const QString readOnlySentence = QStringLiteral("This file is read-only.");

// gtest builds a new fixture object for each test, so files made under temp by one test do not
// reach the next.
struct TidyPlannerTest : ::testing::Test {
    TempDir temp;
    QUrl downloads() const { return temp.url(QStringLiteral("Downloads")); }
    // The relative part may hold a folder: "Images/photo.jpg" gives Downloads/Images/photo.jpg,
    // which is how expected targets are written below.
    QUrl in(const QString& relative) const { return temp.url(QStringLiteral("Downloads/") + relative); }
};

TEST_F(TidyPlannerTest, ExclusionsComeInTheTableOrder)
{
    // An empty listing gives a plan equal to a default one, with no error or placeholder entry.
    EXPECT_EQ(TidyPlanner::plan({}, downloads()), TidyPlan());
    using Adjust = std::function<void(FileEntry&)>;
    const Adjust link = [](FileEntry& e) { e.isSymbolicLink = true; };
    const Adjust readOnly = [](FileEntry& e) { e.isWritable = false; };
    struct Row {
        const char* name;
        FileKind kind;
        Adjust adjust;
        QString reason; // empty: planned
    };
    // Several rows meet two rules at once, and the reason they expect shows which rule wins.
    // link.pdf is both a link and read-only and must report the link; movie.part is read-only and
    // must report the download. Suffixes match without regard to case, and just the last one
    // counts, so backup.tar.part is a download. The last two rows guard against loose matching:
    // "part" has no suffix and "partition.img" merely starts with the word, so both are planned.
    const std::vector<Row> rows = {
        {"folder link", FileKind::folder, [](FileEntry& e) { e.isSymbolicLink = true; }, linkSentence},
        {"link.pdf", FileKind::document, [&](FileEntry& e) { link(e); e.isWritable = false; }, linkSentence},
        {"Sub", FileKind::folder, {}, folderSentence},
        {"Tool.app", FileKind::installer, [](FileEntry& e) { e.isDirectory = e.isPackage = true; }, folderSentence},
        {"cloud.pdf", FileKind::document,
         [](FileEntry& e) { e.availability = FileAvailability::notDownloaded; e.isWritable = false; }, cloudSentence},
        {"lost.pdf", FileKind::document, [](FileEntry& e) { e.availability = FileAvailability::unavailable; },
         cloudSentence},
        {"movie.part", FileKind::other, readOnly, downloadSentence},
        {"growing.zip", FileKind::archive, [](FileEntry& e) { e.isDownloading = true; e.isWritable = false; },
         downloadSentence},
        {"Report.TMP", FileKind::other, {}, downloadSentence},
        {"setup.CRDOWNLOAD", FileKind::other, {}, downloadSentence},
        {"backup.tar.part", FileKind::other, {}, downloadSentence},
        {"x.partial", FileKind::other, {}, downloadSentence},
        {"y.download", FileKind::other, {}, downloadSentence},
        {"locked.pdf", FileKind::document, readOnly, readOnlySentence},
        {"part", FileKind::other, {}, {}},
        {"partition.img", FileKind::other, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a plan of its own, so no row can collide with another or change its order.
        const TidyPlan plan =
            TidyPlanner::plan({listedEntry(in(QString::fromUtf8(row.name)), row.kind, row.adjust)}, downloads());
        if (row.reason.isEmpty()) {
            ASSERT_EQ(plan.proposals.size(), 1u);
            EXPECT_TRUE(plan.exclusions.empty());
        } else {
            // ASSERT rather than EXPECT, because the next checks read element 0, which does not
            // exist in an empty list.
            ASSERT_EQ(plan.exclusions.size(), 1u);
            EXPECT_TRUE(plan.proposals.empty());
            EXPECT_EQ(plan.exclusions[0].reason, row.reason);
            EXPECT_EQ(plan.exclusions[0].source, in(QString::fromUtf8(row.name)));
        }
    }
}

// The listing said "file"; what is there now decides. A listed file replaced by a folder or
// a link before the plan is made stays in place for the rule its present type meets.
TEST_F(TidyPlannerTest, AListedFileSwappedForAFolderOrALinkStays)
{
    makeDir(temp.file(QStringLiteral("Downloads")));
    writeFile(temp.file(QStringLiteral("Downloads/still.pdf")), "p");
    makeDir(temp.file(QStringLiteral("Downloads/now-a-folder.pdf")));
    writeFile(temp.file(QStringLiteral("elsewhere.pdf")), "e");
    // The link points at a real, ordinary file. A check that followed links would see a plain file
    // and propose it, so this case passes only if the link itself is examined.
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("elsewhere.pdf")), temp.file(QStringLiteral("Downloads/now-a-link.pdf"))));
    std::vector<FileEntry> listed;
    // All four are listed as plain documents, so any difference in the result comes from the disk.
    // gone.pdf is never created.
    for (const char* name : {"still.pdf", "now-a-folder.pdf", "now-a-link.pdf", "gone.pdf"})
        listed.push_back(listedEntry(in(QString::fromUtf8(name)), FileKind::document));

    const TidyPlan plan = TidyPlanner::plan(listed, downloads());

    QStringList proposed;
    for (const TidyProposal& proposal : plan.proposals)
        proposed << urlName(proposal.source);
    // A file that is gone is left to the engine, which refuses a missing source.
    EXPECT_EQ(proposed, (QStringList{QStringLiteral("gone.pdf"), QStringLiteral("still.pdf")}));
    // The folder and the link get different reasons, although the listing described them in the
    // same way.
    ASSERT_EQ(plan.exclusions.size(), 2u);
    EXPECT_EQ(plan.exclusions[0], (TidyExclusion{in(QStringLiteral("now-a-folder.pdf")), folderSentence}));
    EXPECT_EQ(plan.exclusions[1], (TidyExclusion{in(QStringLiteral("now-a-link.pdf")), linkSentence}));
}

TEST_F(TidyPlannerTest, TargetsAreKindFoldersUnderTheDestination)
{
    struct Row {
        QUrl source;
        FileKind kind;
        QString target; // relative to Downloads; empty: already filed
    };
    // The listed URL is kept as it is; targets are standardised.
    const QUrl unstandard = QUrl::fromLocalFile(temp.path() + QStringLiteral("/Downloads/./sub/../clip.mp4"));
    // The second photo.jpg row already lies in Downloads/Images, so its computed target equals its
    // source and it is excluded instead of being moved onto itself. The other rows cover one file
    // of each kind that has a folder here.
    const std::vector<Row> rows = {
        {in(QStringLiteral("photo.jpg")), FileKind::image, QStringLiteral("Images/photo.jpg")},
        {in(QStringLiteral("Images/photo.jpg")), FileKind::image, {}},
        {unstandard, FileKind::video, QStringLiteral("Video/clip.mp4")},
        {in(QStringLiteral("song.mp3")), FileKind::audio, QStringLiteral("Audio/song.mp3")},
        {in(QStringLiteral("blob.xyz")), FileKind::other, QStringLiteral("Other/blob.xyz")},
        {in(QStringLiteral("a.zip")), FileKind::archive, QStringLiteral("Archives/a.zip")},
        {in(QStringLiteral("b.iso")), FileKind::installer, QStringLiteral("Installers/b.iso")},
        {in(QStringLiteral("c.pdf")), FileKind::document, QStringLiteral("Documents/c.pdf")},
    };
    // The destination as given may carry a trailing slash and dot segments.
    const QUrl destination = QUrl::fromLocalFile(temp.path() + QStringLiteral("/Downloads/x/../"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source.toString().toStdString());
        const TidyPlan plan = TidyPlanner::plan({listedEntry(row.source, row.kind)}, destination);
        if (row.target.isEmpty()) {
            ASSERT_EQ(plan.exclusions.size(), 1u);
            EXPECT_EQ(plan.exclusions[0].reason, QStringLiteral("Already in its destination."));
            // An already filed row has no proposal, so the checks below would not apply.
            continue;
        }
        ASSERT_EQ(plan.proposals.size(), 1u);
        // For clip.mp4 this compares against the URL with its dot segments still in it, while the
        // destination must come out as plain Downloads/Video/clip.mp4.
        EXPECT_EQ(plan.proposals[0].source, row.source);
        EXPECT_EQ(plan.proposals[0].destination, in(row.target));
        EXPECT_EQ(plan.proposals[0].kind, row.kind);
        // Each plan holds one entry and no file was made at the target, so neither cause of a
        // collision is present.
        EXPECT_FALSE(plan.proposals[0].hasCollision);
    }
    // Folders are excluded from plans, yet their kind still has a folder name, which is checked
    // directly since no proposal would show it.
    EXPECT_EQ(TidyPlanner::kindFolderName(FileKind::folder), QStringLiteral("Folders"));
}

TEST_F(TidyPlannerTest, OnlyLaterClaimsAndTakenPlacesCollide)
{
    const QUrl a = temp.url(QStringLiteral("a"));
    const QUrl b = temp.url(QStringLiteral("b"));
    // The two names look the same but differ in code points: nfc holds a single accented letter,
    // nfd a plain e followed by a combining accent. The planner must treat them as one target.
    const QString nfc = QString::fromUtf8("caf\u00e9.jpg");
    const QString nfd = QString::fromUtf8("cafe\u0301.jpg");
    // Given in reverse: the plan's own order decides which claim is first.
    const TidyPlan plan = TidyPlanner::plan(
        {listedEntry(childUrl(b, QStringLiteral("Photo.JPG")), FileKind::image),
         listedEntry(childUrl(a, QStringLiteral("photo.jpg")), FileKind::image),
         listedEntry(childUrl(b, nfd), FileKind::image), listedEntry(childUrl(a, nfc), FileKind::image)},
        downloads());
    ASSERT_EQ(plan.proposals.size(), 4u);
    // Targets are grouped by a composed, lower-case name, so Photo.JPG and photo.jpg share the key
    // "photo.jpg" and the two accented names share another. Marks are added in plan order, so each
    // group must read false, then true: the first claim is free and the second collides.
    std::map<QString, std::vector<bool>> byTarget;
    for (const TidyProposal& proposal : plan.proposals)
        byTarget[urlName(proposal.destination).normalized(QString::NormalizationForm_C).toLower()].push_back(
            proposal.hasCollision);
    for (const auto& [target, marks] : byTarget) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(marks, (std::vector<bool>{false, true}));
    }
    // Sources in folder a come before those in b in the plan, although b was listed first, so the
    // b entries are the later claims.
    for (const TidyProposal& proposal : plan.proposals)
        EXPECT_EQ(proposal.hasCollision, proposal.source.toString().contains(QStringLiteral("/b/")));

    // Anything at the target, a dangling link included, marks every proposal for it.
    makeDir(temp.file(QStringLiteral("Downloads/Images")));
    makeDir(temp.file(QStringLiteral("Downloads/Documents")));
    writeFile(temp.file(QStringLiteral("Downloads/Images/pic.png")), "x");
    // The link's target "nowhere" is never created. An existence test that follows links would
    // call notes.txt free, so the planner has to notice the link itself.
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("nowhere")), temp.file(QStringLiteral("Downloads/Documents/notes.txt"))));
    const TidyPlan taken = TidyPlanner::plan(
        {listedEntry(childUrl(a, QStringLiteral("pic.png")), FileKind::image),
         listedEntry(childUrl(b, QStringLiteral("pic.png")), FileKind::image),
         listedEntry(childUrl(a, QStringLiteral("notes.txt")), FileKind::document),
         listedEntry(childUrl(a, QStringLiteral("free.txt")), FileKind::document)},
        downloads());
    ASSERT_EQ(taken.proposals.size(), 4u);
    // Both pic.png proposals are marked, even the first claim, because the place was taken before
    // either. notes.txt is marked for the link, and free.txt alone has an open target.
    for (const TidyProposal& proposal : taken.proposals)
        EXPECT_EQ(proposal.hasCollision, urlName(proposal.source) != QStringLiteral("free.txt"))
            << proposal.source.toString().toStdString();
}

TEST_F(TidyPlannerTest, JsonRoundTripRequiresEveryKey)
{
    // One file and one folder give one proposal and one exclusion, so both lists pass through JSON
    // with content in them.
    const TidyPlan plan = TidyPlanner::plan({listedEntry(in(QStringLiteral("photo.jpg")), FileKind::image),
                                             listedEntry(in(QStringLiteral("Sub")), FileKind::folder)},
                                            downloads());
    ASSERT_EQ(plan.proposals.size(), 1u);
    ASSERT_EQ(plan.exclusions.size(), 1u);
    const QJsonObject json = plan.toJson();
    Result<TidyPlan> back = TidyPlan::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, plan);
    // The kind is stored as a word, so reordering the enum must not change the saved form.
    EXPECT_EQ(json[QStringLiteral("proposals")].toArray()[0].toObject()[QStringLiteral("kind")].toString(),
              QStringLiteral("image"));

    // Hashing must agree with equality: two equal proposals collapse into one set element, while a
    // copy that differs only in hasCollision must not be found.
    const QSet<TidyProposal> proposals{plan.proposals[0], plan.proposals[0]};
    TidyProposal other = plan.proposals[0];
    other.hasCollision = true;
    EXPECT_EQ(proposals.size(), 1u);
    EXPECT_FALSE(proposals.contains(other));
    EXPECT_EQ(QSet<TidyExclusion>({plan.exclusions[0], plan.exclusions[0]}).size(), 1u);

    for (const char* key : {"proposals", "exclusions"}) {
        // Each pass starts again from the complete object, so exactly one key is absent and a
        // failure points to that key.
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(TidyPlan::fromJson(missing).ok()) << key;
    }
    // hasCollision is required like the rest, so a record without it is refused rather than read
    // as free of collisions.
    for (const char* key : {"source", "destination", "kind", "hasCollision"}) {
        QJsonObject missing = plan.proposals[0].toJson();
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(TidyProposal::fromJson(missing).ok()) << key;
    }
    for (const char* key : {"source", "reason"}) {
        QJsonObject missing = plan.exclusions[0].toJson();
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(TidyExclusion::fromJson(missing).ok()) << key;
    }
}

} // namespace
} // namespace dozi::test
