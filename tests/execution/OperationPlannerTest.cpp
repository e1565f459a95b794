#include "execution/OperationPlanner.h"

#include "Fixtures.h"
#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"
#include "execution/PathKeys.h"
#include "listing/FileTagMetadata.h"
#include "operations/OperationFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

using Case = Error::FileOperationCase;

// Paths are relative to the fixture, or whole URLs when they contain ":".
struct Request {
    Request(OperationKind kind = OperationKind::copy, QStringList sources = {}, std::optional<QString> destination = {},
            std::optional<QString> newName = {}, CollisionPolicy collision = CollisionPolicy::keepBoth,
            QStringList tags = {})
        : kind(kind), sources(std::move(sources)), destination(std::move(destination)), newName(std::move(newName)),
          collision(collision), tags(std::move(tags))
    {
    }
    OperationKind kind;
    QStringList sources;
    std::optional<QString> destination;
    std::optional<QString> newName;
    CollisionPolicy collision;
    QStringList tags;
};

class OperationPlannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeDir(dir.file("A/sub"));
        makeDir(dir.file("AB"));
        makeDir(dir.file("dest"));
        makeDir(dir.file("one"));
        makeDir(dir.file("two"));
        makeDir(dir.file("three"));
        makeDir(dir.file("Photos"));
        writeFile(dir.file("A/inner.txt"), "inner");
        writeFile(dir.file("a.txt"), "a");
        writeFile(dir.file("b.png"), "b");
        writeFile(dir.file("report.pdf"), "r");
        writeFile(dir.file("notes.txt"), "n");
        writeFile(dir.file("dest/a.txt"), "taken");
        writeFile(dir.file("one/x.txt"), "1");
        writeFile(dir.file("two/x.txt"), "2");
        writeFile(dir.file("three/x.txt"), "3");
        writeFile(dir.file("bad.zip"), "this is no archive at all");
        ASSERT_EQ(::symlink("A/sub", dir.file("into-A").toUtf8().constData()), 0);
        run("/usr/bin/bsdtar", {"-c", "--format", "zip", "-f", dir.file("Archive.ZIP"), "-C", dir.path(), "notes.txt"});
    }

    QUrl url(const QString& relative) const
    {
        return relative.contains(':') ? QUrl(relative) : fileUrl(dir.file(relative));
    }

    Result<FileOperationPlan> plan(const Request& r) const
    {
        QList<QUrl> sources;
        for (const QString& s : r.sources)
            sources.append(url(s));
        std::optional<QUrl> destination;
        if (r.destination)
            destination = url(*r.destination);
        return OperationPlanner::plan(QUuid::createUuid(), r.kind, sources, destination, r.newName, r.collision, r.tags);
    }

    FileOperationPlan planned(const Request& r) const
    {
        Result<FileOperationPlan> result = plan(r);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text().toStdString());
        return result.ok() ? *result : FileOperationPlan();
    }

    QStringList destinations(const FileOperationPlan& p) const
    {
        QStringList names;
        for (const FileOperationItem& item : p.items)
            names.append(item.destination ? urlPath(*item.destination).mid(dir.path().size() + 1) : QStringLiteral("-"));
        return names;
    }

    TempDir dir;
};

// Each refusal, with a request that would also break a later check, so the order shows.
TEST_F(OperationPlannerTest, RefusalsInCheckOrder)
{
    const QString nameRule = QStringLiteral("Names must contain 1–255 bytes and cannot contain a slash, colon or null character.");
    struct Row {
        const char* what;
        Request request;
        std::optional<Case> expectedCase; // nothing: a POSIX error
        QString text;
    };
    const QString damaged = SafeArchiveService().validate(url("bad.zip")).error().text();
    const std::vector<Row> rows = {
        {"source not below the root", {OperationKind::copy, {"file:///", "a.txt", "a.txt"}, "dest"}, Case::invalid,
         "Choose a local file or folder below the volume root."},
        {"the same file twice, before the kind's checks", {OperationKind::newFolder, {"a.txt", "one/../a.txt"}, "dest"},
         Case::invalid, "A file was selected more than once."},
        {"new folder with sources", {OperationKind::newFolder, {"a.txt", "A", "A/inner.txt"}}, Case::invalid,
         "New Folder does not accept source files."},
        {"no sources", {OperationKind::copy, {}, "missing"}, Case::invalid, "Select at least one file."},
        {"no sources, trash", {OperationKind::trash, {}}, Case::invalid, "Select at least one file."},
        {"extract of a non-archive", {OperationKind::extractZIP, {"Archive.ZIP", "notes.txt", "A", "A/inner.txt"}},
         Case::unsupported, "Only ZIP archives can be extracted."},
        {"rename without a name", {OperationKind::rename, {"A", "A/inner.txt"}}, Case::invalid, "Enter a new name."},
        {"folder with its contents", {OperationKind::copy, {"A", "A/inner.txt"}, "missing"}, Case::invalid,
         "Select a folder or its contents, rather than both in the same operation."},
        {"contents with their folder", {OperationKind::trash, {"A/sub", "a.txt", "A"}}, Case::invalid,
         "Select a folder or its contents, rather than both in the same operation."},
        {"destination not a file URL", {OperationKind::trash, {"a.txt"}, "https://example.com/x"}, Case::invalid,
         "The destination must be a local or mounted folder."},
        {"destination missing", {OperationKind::copy, {"a.txt"}, "missing"}, std::nullopt, ""},
        {"destination a file, even for trash", {OperationKind::trash, {"a.txt"}, "notes.txt"}, Case::invalid,
         "The destination is not a folder."},
        {"new folder without a location", {OperationKind::newFolder, {}, std::nullopt, "x/y"}, Case::invalid,
         "Choose a location for the new folder."},
        {"new folder name", {OperationKind::newFolder, {}, "dest", "x:y"}, Case::invalid, nameRule},
        {"empty new folder name", {OperationKind::newFolder, {}, "dest", ""}, Case::invalid, nameRule},
        {"fingerprint before the destination check", {OperationKind::copy, {"gone.txt"}}, std::nullopt, ""},
        {"copy without destination", {OperationKind::copy, {"a.txt", "b.png"}}, Case::invalid,
         "Choose a destination folder."},
        {"move without destination", {OperationKind::move, {"a.txt"}}, Case::invalid, "Choose a destination folder."},
        {"empty rename", {OperationKind::rename, {"a.txt"}, std::nullopt, ""}, Case::invalid, nameRule},
        {"rename to ..", {OperationKind::rename, {"a.txt"}, std::nullopt, ".."}, Case::invalid, nameRule},
        {"damaged archive", {OperationKind::extractZIP, {"bad.zip"}}, Case::invalid, damaged},
        {"move where it is", {OperationKind::move, {"a.txt"}, "."}, Case::invalid, "a.txt is already at that location."},
        {"rename to its name", {OperationKind::rename, {"a.txt"}, std::nullopt, "a.txt"}, Case::invalid,
         "a.txt is already at that location."},
        {"folder into itself", {OperationKind::copy, {"A"}, "A"}, Case::invalid,
         "A folder cannot be placed inside itself, including through a symbolic link."},
        {"folder into its subfolder", {OperationKind::move, {"A"}, "A/sub"}, Case::invalid,
         "A folder cannot be placed inside itself, including through a symbolic link."},
        {"folder through a link into it", {OperationKind::copy, {"A"}, "into-A"}, Case::invalid,
         "A folder cannot be placed inside itself, including through a symbolic link."},
        {"taken under fail", {OperationKind::copy, {"a.txt"}, "dest", std::nullopt, CollisionPolicy::fail}, Case::collision,
         "a.txt already exists. Choose Keep Both or Skip."},
        {"duplicate onto itself under fail", {OperationKind::duplicate, {"report.pdf"}, std::nullopt, std::nullopt,
                                              CollisionPolicy::fail},
         Case::collision, "report.pdf already exists. Choose Keep Both or Skip."},
        {"earlier item under fail", {OperationKind::copy, {"one/x.txt", "two/x.txt"}, "dest", std::nullopt,
                                     CollisionPolicy::fail},
         Case::collision, "x.txt already exists. Choose Keep Both or Skip."},
    };
    ASSERT_FALSE(damaged.isEmpty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Result<FileOperationPlan> result = plan(row.request);
        ASSERT_FALSE(result.ok());
        if (row.expectedCase) {
            EXPECT_TRUE(result.error().isFileOperation(*row.expectedCase)) << result.error().text().toStdString();
            EXPECT_EQ(result.error().text(), row.text);
        } else {
            EXPECT_TRUE(result.error().isPosix(ENOENT)) << result.error().text().toStdString();
        }
    }
}

TEST_F(OperationPlannerTest, ReadOnlyDestinationIsUnavailable)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    makeDir(mount.file("inside"));
    ASSERT_TRUE(mount.makeReadOnly());
    const Result<FileOperationPlan> result =
        plan({OperationKind::copy, {"a.txt"}, "file://" + mount.file("inside")});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isFileOperation(Case::unavailable));
    EXPECT_EQ(result.error().text(), "The destination folder is read-only or access has not been granted.");
}

TEST_F(OperationPlannerTest, ItemsCarrySourcesFingerprintsAndParentIdentities)
{
    const FileOperationPlan p = planned({OperationKind::copy, {"a.txt", "A"}, "dest/../dest", std::nullopt,
                                         CollisionPolicy::skip, {"b", "a", "b"}});
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.kind, OperationKind::copy);
    EXPECT_EQ(p.collision, CollisionPolicy::skip);
    EXPECT_EQ(p.tags, (QStringList{"a", "b"})) << "tags are normalised for every kind";
    EXPECT_TRUE(p.warnings.isEmpty());
    EXPECT_EQ(destinations(p), (QStringList{"dest/a.txt", "dest/A"}));
    EXPECT_EQ(p.items[0].skipReason, "A file named a.txt already exists.");
    EXPECT_FALSE(p.items[1].skipReason);
    for (const FileOperationItem& item : p.items) {
        EXPECT_EQ(item.destinationParentIdentity, *OperationFiles::identity(url("dest")));
        EXPECT_EQ(item.fingerprint, *OperationFiles::fingerprint(*item.source));
        EXPECT_FALSE(item.originalTags);
        EXPECT_FALSE(item.id.isNull());
    }
    EXPECT_NE(p.items[0].id, p.items[1].id);

    // A link in a source's folder is resolved; the item itself is kept.
    writeFile(dir.file("A/sub/deep.txt"), "deep");
    const FileOperationPlan viaLink = planned({OperationKind::trash, {"into-A/deep.txt", "into-A"}});
    EXPECT_EQ(*viaLink.items[0].source, url("A/sub/deep.txt"));
    EXPECT_EQ(*viaLink.items[1].source, url("into-A"));
    EXPECT_FALSE(viaLink.items[0].destination);
    EXPECT_FALSE(viaLink.items[0].destinationParentIdentity);
    EXPECT_EQ(viaLink.items[1].fingerprint->kind, "symbolicLink");

    // Sibling folders whose names share a prefix are no folder-and-contents pair.
    EXPECT_TRUE(plan({OperationKind::trash, {"A", "AB"}}).ok());
}

TEST_F(OperationPlannerTest, NewFolderDestinations)
{
    const FileOperationPlan untitled = planned({OperationKind::newFolder, {}, "dest"});
    ASSERT_EQ(untitled.items.size(), 1u);
    EXPECT_EQ(destinations(untitled), QStringList{"dest/Untitled Folder"});
    EXPECT_FALSE(untitled.items[0].source);
    EXPECT_FALSE(untitled.items[0].fingerprint);
    EXPECT_EQ(untitled.items[0].destinationParentIdentity, *OperationFiles::identity(url("dest")));

    makeDir(dir.file("dest/Reports"));
    const FileOperationPlan named = planned({OperationKind::newFolder, {}, "dest", "Reports"});
    EXPECT_EQ(destinations(named), QStringList{"dest/Reports 2"});
    EXPECT_EQ(named.warnings, QStringList{"Keep both: Reports will be saved as Reports 2."});
}

TEST_F(OperationPlannerTest, KeepBothNumbersThroughTheTakenNameSet)
{
    // Duplicate and copy into the source's own folder collide with the source itself.
    const FileOperationPlan duplicate = planned({OperationKind::duplicate, {"report.pdf"}});
    EXPECT_EQ(destinations(duplicate), QStringList{"report 2.pdf"});
    EXPECT_EQ(duplicate.warnings, QStringList{"Keep both: report.pdf will be saved as report 2.pdf."});
    const FileOperationPlan skipped =
        planned({OperationKind::duplicate, {"report.pdf"}, std::nullopt, std::nullopt, CollisionPolicy::skip});
    EXPECT_EQ(destinations(skipped), QStringList{"report.pdf"});
    EXPECT_EQ(skipped.items[0].skipReason, "A file named report.pdf already exists.");
    EXPECT_EQ(destinations(planned({OperationKind::copy, {"report.pdf"}, "."})), QStringList{"report 2.pdf"});
    EXPECT_EQ(destinations(planned({OperationKind::copy, {"Photos"}, "."})), QStringList{"Photos 2"});

    // Three sources with one name: the second collides with the first though nothing is on
    // disk; "x 2.txt" is taken on disk, so it gets 3; the third passes 2 (disk) and 3 (set).
    writeFile(dir.file("dest/x 2.txt"), "on disk");
    const FileOperationPlan three = planned({OperationKind::copy, {"one/x.txt", "two/x.txt", "three/x.txt"}, "dest"});
    EXPECT_EQ(destinations(three), (QStringList{"dest/x.txt", "dest/x 3.txt", "dest/x 4.txt"}));
    EXPECT_EQ(three.warnings, (QStringList{"Keep both: x.txt will be saved as x 3.txt.",
                                           "Keep both: x.txt will be saved as x 4.txt."}));
    EXPECT_TRUE(three.requiresReview());

    // Names compare by their composed, lowercased form.
    writeFile(dir.file("one/Cafe\u0301.TXT"), "1");
    writeFile(dir.file("two/café.txt"), "2");
    const FileOperationPlan folded = planned({OperationKind::copy, {"one/Cafe\u0301.TXT", "two/café.txt"}, "dest"});
    EXPECT_EQ(destinations(folded), (QStringList{"dest/Cafe\u0301.TXT", "dest/café 2.txt"}));

    // A skipped destination still reserves its name.
    const FileOperationPlan skips =
        planned({OperationKind::copy, {"a.txt", "one/x.txt", "two/x.txt"}, "dest", std::nullopt, CollisionPolicy::skip});
    EXPECT_EQ(skips.items[2].skipReason, "A file named x.txt already exists.");

    // availableName on its own: a reserved key is passed over like a name on disk.
    PathKeys::Reserved reserved;
    reserved.insert(url("dest/X 3.TXT"));
    EXPECT_EQ(urlName(OperationPlanner::availableName(url("dest/x.txt"), reserved)), "x 4.txt");
    EXPECT_EQ(urlName(OperationPlanner::availableName(url(".profile"), {})), ".profile 2");
    EXPECT_EQ(urlName(OperationPlanner::availableName(url("a.tar.gz"), {})), "a.tar 2.gz");
}

// A list handed over is let go once normalised: every later step works from the plan's own
// sources, as a rename template numbering by the selection's size and keep-both show.
TEST_F(OperationPlannerTest, AHandedOverSourceListPlansAsAKeptOne)
{
    for (const Request& request : {Request{OperationKind::copy, {"one/x.txt", "two/x.txt", "a.txt"}, "dest"},
                                   Request{OperationKind::rename, {"a.txt", "b.png"}, std::nullopt, "{name}-{n}.{ext}"}}) {
        QList<QUrl> sources;
        for (const QString& s : request.sources)
            sources.append(url(s));
        const QList<QUrl> kept(sources.begin(), sources.end());  // a list of its own
        const std::optional<QUrl> destination =
            request.destination ? std::optional<QUrl>(url(*request.destination)) : std::nullopt;
        const Result<FileOperationPlan> handed = OperationPlanner::plan(
            QUuid::createUuid(), request.kind, std::move(sources), destination, request.newName, request.collision, {});
        ASSERT_TRUE(handed.ok()) << handed.error().text().toStdString();
        EXPECT_EQ(destinations(*handed), destinations(planned(request)));
        ASSERT_EQ(handed->items.size(), size_t(kept.size()));
        for (qsizetype i = 0; i < kept.size(); ++i)
            EXPECT_EQ(*handed->items[size_t(i)].source, kept[i]);
    }
}

TEST_F(OperationPlannerTest, RenameTemplatesAndCaseOnlyRenames)
{
    const QString pattern = QStringLiteral("{name}-{n}.{ext}");
    const FileOperationPlan two = planned({OperationKind::rename, {"a.txt", "b.png"}, std::nullopt, pattern});
    EXPECT_EQ(destinations(two), (QStringList{"a-1.txt", "b-2.png"}));
    EXPECT_TRUE(two.requiresReview());
    const FileOperationPlan one = planned({OperationKind::rename, {"a.txt"}, std::nullopt, pattern});
    EXPECT_EQ(destinations(one), QStringList{pattern}) << "one item takes the name literally";
    EXPECT_FALSE(one.requiresReview());

    // Replacements run in order on the running text: "{ext}" brought in by "{name}" is replaced.
    writeFile(dir.file("one/x{ext}.md"), "");
    EXPECT_EQ(OperationPlanner::expandTemplate("{name}", "x{ext}.md", 3), "xmd");
    EXPECT_EQ(OperationPlanner::expandTemplate("{N}{n}{n}-{ext}", "noext", 12), "{N}1212-");
    EXPECT_EQ(OperationPlanner::expandTemplate("{name}.{ext}", ".hidden", 1), ".hidden.");

    // Letter case only: free on a case-sensitive folder.
    EXPECT_EQ(destinations(planned({OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt"})), QStringList{"A.txt"});
    // A hard link that differs only in case is another entry: it collides.
    ASSERT_EQ(::link(dir.file("a.txt").toUtf8().constData(), dir.file("A.txt").toUtf8().constData()), 0);
    const Result<FileOperationPlan> link =
        plan({OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt", CollisionPolicy::fail});
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().text(), "A.txt already exists. Choose Keep Both or Skip.");
    // Where the folder folds case the new spelling reaches the item itself, which is no clash.
    {
        const PathKeys::ScopedCaseRule foldingFolder([](const QUrl&, const QString&) { return true; });
        EXPECT_EQ(destinations(planned({OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt", CollisionPolicy::fail})),
                  QStringList{"A.txt"});
    }
    // Renaming onto another existing item collides.
    EXPECT_EQ(destinations(planned({OperationKind::rename, {"a.txt"}, std::nullopt, "b.png"})), QStringList{"b 2.png"});
}

TEST_F(OperationPlannerTest, ArchivesAliasesAndWarnings)
{
    const FileOperationPlan extract = planned({OperationKind::extractZIP, {"Archive.ZIP"}});
    EXPECT_EQ(destinations(extract), QStringList{"Archive"});

    const FileOperationPlan compress = planned({OperationKind::compressZIP, {"Photos", "a.txt"}, "dest"});
    EXPECT_EQ(destinations(compress), (QStringList{"dest/Photos.zip", "dest/a.txt.zip"}));
    EXPECT_EQ(compress.warnings, QStringList{"Each selected item will be saved in its own ZIP archive."});
    EXPECT_TRUE(planned({OperationKind::compressZIP, {"Photos"}}).warnings.isEmpty());

    EXPECT_EQ(destinations(planned({OperationKind::alias, {"a.txt"}})), QStringList{"a.txt link"});
    EXPECT_EQ(destinations(planned({OperationKind::alias, {"a.txt"}, "dest"})), QStringList{"dest/a.txt link"});

    const FileOperationPlan sameVolume = planned({OperationKind::move, {"a.txt", "b.png"}, "dest"});
    EXPECT_EQ(sameVolume.warnings, QStringList{"Keep both: a.txt will be saved as a 2.txt."});
}

TEST_F(OperationPlannerTest, MoveAcrossVolumesWarnsOnce)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    const FileOperationPlan p = planned({OperationKind::move, {"a.txt", "b.png"}, "file://" + mount.path()});
    EXPECT_EQ(p.warnings, QStringList{
        "This move crosses volumes. After verification, originals will be kept in the system Trash for recovery."});
    EXPECT_TRUE(p.requiresReview());
    // Skipped items take part too.
    writeFile(mount.file("a.txt"), "there");
    const FileOperationPlan skipped =
        planned({OperationKind::move, {"a.txt"}, "file://" + mount.path(), std::nullopt, CollisionPolicy::skip});
    EXPECT_EQ(skipped.warnings.size(), 1);
}

TEST_F(OperationPlannerTest, TagsAreNormalisedAndTheOldTagsKept)
{
    ASSERT_TRUE(FileTagMetadata::setNames(url("a.txt"), {"Work", "Home"}).ok());
    const FileOperationPlan p =
        planned({OperationKind::tags, {"a.txt", "b.png"}, std::nullopt, std::nullopt, CollisionPolicy::keepBoth,
                 {"b", "a", "b", "Zed", "caf\u00e9", "cafe\u0301", " a"}});
    EXPECT_EQ(p.tags, (QStringList{" a", "Zed", "a", "b", "caf\u00e9"}));
    EXPECT_EQ(p.items[0].originalTags, (QStringList{"Work", "Home"}));
    EXPECT_EQ(p.items[1].originalTags, QStringList{});
    EXPECT_FALSE(p.items[0].destination);
    EXPECT_FALSE(p.items[0].destinationParentIdentity);
}

} // namespace

// Names the planner derives (keep-both numbers, ".zip", " link") fit the folder's 255 bytes:
// the base is cut at a character boundary, never inside a multi-byte character. A name the user
// gives is never cut.
TEST_F(OperationPlannerTest, DerivedNamesFitTheNameLimit)
{
    const auto utf8 = [](const QUrl& url) { return urlNameBytes(url); };
    struct Row {
        const char* what;
        QByteArray name;          // the source's name
        OperationKind kind;
        bool taken;               // the destination is taken, so keep-both numbers it
        QByteArray expectedTail;  // how the derived name ends
    };
    const QByteArray e = QStringLiteral("é").toUtf8(); // two bytes
    const std::vector<Row> rows = {
        {"250 bytes numbered", QByteArray(246, 'n') + ".bin", OperationKind::duplicate, true, " 2.bin"},
        {"255 bytes numbered", QByteArray(251, 'n') + ".bin", OperationKind::duplicate, true, " 2.bin"},
        {"255 bytes of two-byte characters at the cut", e.repeated(125) + "n.bin", OperationKind::duplicate, true,
         " 2.bin"},
        {"folder of 255 bytes", QByteArray(255, 'f'), OperationKind::duplicate, true, " 2"},
        {"253 bytes compressed", QByteArray(253, 'z'), OperationKind::compressZIP, false, ".zip"},
        {"254 bytes of two-byte characters compressed", e.repeated(127), OperationKind::compressZIP, false, ".zip"},
        {"252 bytes compressed next to its archive", QByteArray(252, 'z'), OperationKind::compressZIP, true, " 2.zip"},
        {"251 bytes linked", QByteArray(251, 'a'), OperationKind::alias, false, " link"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        removeTree(dir.file("names"));
        makeDir(dir.file("names"));
        const QString source = dir.file("names/") + QString::fromUtf8(row.name);
        if (row.name.startsWith('f'))
            makeDir(source);
        else
            writeFile(source, "x");
        if (row.taken && row.kind == OperationKind::compressZIP)
            writeFile(dir.file("names/") + QString::fromUtf8(utf8(OperationPlanner::plan(QUuid::createUuid(), row.kind,
                                                                                          {fileUrl(source)}, {}, {},
                                                                                          CollisionPolicy::keepBoth, {})
                                                                       ->items[0]
                                                                       .destination.value())),
                      "an archive");
        const Result<FileOperationPlan> planned = OperationPlanner::plan(
            QUuid::createUuid(), row.kind, {fileUrl(source)}, {}, {}, CollisionPolicy::keepBoth, {});
        ASSERT_TRUE(planned.ok()) << planned.error().text().toStdString();
        const QByteArray name = utf8(*planned->items[0].destination);
        EXPECT_LE(name.size(), 255) << name.constData();
        EXPECT_TRUE(isValidUtf8(name)) << "cut at a character boundary";
        EXPECT_TRUE(name.endsWith(row.expectedTail)) << name.constData();
        EXPECT_TRUE(row.name.startsWith(name.left(name.size() - row.expectedTail.size())));
        // The name is usable: something can be made under it.
        writeFile(urlPath(*planned->items[0].destination), "fits");
    }

    // A new name of the user's that is too long is refused before any work, never cut.
    writeFile(dir.file("short.txt"), "s");
    const Result<FileOperationPlan> tooLong = plan({OperationKind::rename, {"short.txt"}, {}, QString(256, 'r')});
    ASSERT_FALSE(tooLong.ok());
    EXPECT_TRUE(tooLong.error().isFileOperation(Case::invalid));
}
