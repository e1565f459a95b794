// Names are bytes: a name that is not UTF-8, and two names that differ only in Unicode
// composition, are items like any other for every service that lists, reads, changes or
// compares them.
#include "../engine/OperationFixture.h"

#include "creative/AssetLensService.h"
#include "creative/FolderCheckpointService.h"
#include "listing/DirectoryService.h"
#include "presentation/ThumbnailGenerator.h"
#include "smartreview/SmartReviewService.h"
#include "search/SearchService.h"
#include "space/DuplicateScanner.h"
#include "space/SpaceReviewService.h"

#include <QBuffer>
#include <QImage>

#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace dozi::test {
namespace {

using Bytes = QByteArray;

// In UTF-8 the byte e9 opens a three-byte sequence, so the "-" after it makes the name invalid,
// and ff occurs in no valid UTF-8 text.
const Bytes strayFolder = "caf\xe9-\xff";
// Here e9 lacks its continuation bytes too, as "." follows it.
const Bytes strayFile = "dup\xe9.bin";
// Both names show as "café.txt": c3 a9 is the single character U+00E9, while the other spells it
// as "e" followed by cc 81, the combining accent U+0301.
const Bytes composed = "caf\xc3\xa9.txt";
const Bytes decomposed = "cafe\xcc\x81.txt";

// Writes a whole file through the system call, so no text conversion touches the name. An existing
// file is emptied first, which lets a test rewrite or restore one with the same call. The function
// must return void because the ASSERT macros return from it; they end `put` alone, not the test
// that called it.
void put(const Bytes& path, const Bytes& contents)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toPercentEncoding("/").toStdString();
    // The contents are a few thousand bytes at most, so one write is expected to take them all; a
    // short count fails the check.
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

// Gives the file's bytes, or the marker "<missing>" when it cannot be opened, so that a lost file
// reads differently from an empty one. None of the contents written by these tests equals the
// marker.
Bytes contentsOf(const Bytes& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    Bytes all;
    char buffer[4096];
    ssize_t n;
    // `read` returns 0 at the end of the file and -1 on an error; either ends the loop with what
    // was read so far.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    ::close(fd);
    return all;
}

// Looks at the name itself: `lstat` does not follow a symbolic link, so a link counts as present
// even when its target is gone.
bool present(const Bytes& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Encodes a real image in memory, 4 pixels wide and 3 high; the Asset Lens row expects exactly
// these two numbers.
Bytes pngImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    // A QImage created with a size holds uninitialised pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A home with a reviewed folder holding a folder whose name is not UTF-8 (with files inside),
// a file whose name is not UTF-8 beside its byte-identical copy, and a composed and a
// decomposed "café.txt" with different contents.
class ByteNames : public OperationTest {
protected:
    // Runs the base set-up first, then points the four variables at one new home folder, and only
    // then builds the tree under its Downloads. The `mkdir` and `put` calls take bytes, so the
    // stray names reach the disk unchanged.
    void SetUp() override
    {
        OperationTest::SetUp();
        home = dir.file(QStringLiteral("home"));
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DOZI_DATA_DIRECTORY"})
            qputenv(variable, QFile::encodeName(home));
        makeDir(home);
        root = QFile::encodeName(home) + "/Downloads";
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(at(strayFolder).constData(), 0755), 0);
        put(at(strayFolder + "/note.txt"), "twelve bytes");
        put(at(strayFolder + "/inner\xfe.bin"), Bytes(2000, 'i'));
        put(at(strayFolder + "/picture.png"), pngImage());
        // These two files share size and contents. The other text and filler files are 12, 2000, 8
        // and 11 bytes long, so this pair is the one duplicate group a scan should find.
        put(at(strayFile), Bytes(3000, 'd'));
        put(at("dup copy.bin"), Bytes(3000, 'd'));
        put(at(composed), "composed");
        put(at(decomposed), "decomposed!");
        // The seven regular files, by their path below `root`; the folder itself is left out,
        // which is why the scanned count further down adds one. The set compares bytes, so the
        // twins stay separate members.
        files = {strayFolder + "/note.txt", strayFolder + "/inner\xfe.bin", strayFolder + "/picture.png",
                 strayFile, "dup copy.bin", composed, decomposed};
    }

    Bytes at(const Bytes& relative) const { return root + '/' + relative; }
    QUrl urlAt(const Bytes& relative) const { return fileUrlFromBytes(at(relative)); }
    QUrl rootUrl() const { return fileUrlFromBytes(root); }

    // The item's path below the reviewed folder, as the file system has it.
    Bytes relative(const QUrl& url) const
    {
        const Bytes path = pathBytes(url);
        // An ASSERT would not compile in a method that returns a value, so a path outside `root`
        // fails the test here but still yields a cut string.
        EXPECT_TRUE(path.startsWith(root + '/')) << displayPath(path).toStdString();
        // The extra 1 drops the slash, so the path of the copy becomes plain "dup copy.bin".
        return path.mid(root.size() + 1);
    }

    // Turns entries into byte paths that can be compared with `files`. Folders are left out unless
    // asked for, and an entry returned twice counts once, since the result is a set.
    std::set<Bytes> relatives(const std::vector<FileEntry>& entries, bool withFolders = false) const
    {
        std::set<Bytes> found;
        for (const FileEntry& entry : entries)
            if (withFolders || !entry.isDirectory)
                found.insert(relative(entry.url()));
        return found;
    }

    // Every file of the tree as the recursive listing sees it.
    std::vector<FileEntry> listedFiles() const
    {
        std::vector<FileEntry> found;
        std::vector<QUrl> folders{rootUrl()};
        // Walks the tree with an explicit stack: each pass lists one folder and pushes the
        // subfolders it finds, so the last one found is visited first. The order does not matter
        // to the listing row, which compares sets.
        while (!folders.empty()) {
            const QUrl folder = folders.back();
            folders.pop_back();
            Result<std::vector<FileEntry>> listed = DirectoryService().entries(folder, false);
            // A folder that cannot be listed fails the test but does not stop the walk, so the
            // remaining folders are still gathered.
            EXPECT_TRUE(listed.ok()) << displayPath(folder).toStdString();
            if (!listed.ok())
                continue;
            for (const FileEntry& entry : *listed) {
                if (entry.isDirectory)
                    folders.push_back(entry.url());
                else
                    found.push_back(entry);
            }
        }
        return found;
    }

    QString home;
    Bytes root;
    std::set<Bytes> files;
};

// Joins the paths in their display form for failure messages, as the raw bytes may not print.
std::string shown(const std::set<Bytes>& paths)
{
    std::string text;
    for (const Bytes& path : paths)
        text += displayPath(path).toStdString() + " | ";
    return text;
}

// Each reading service, run on the tree, names every item the tree holds by its bytes.
TEST_F(ByteNames, EveryServiceSeesEveryItem)
{
    // Taken once, so that both review scans measure against the same moment.
    const Date now = Date::now();
    // Pairs a service's name with a function that runs it and returns the file paths it saw. The
    // functions run in the loop at the end, not while the table is built, so a failure inside one
    // is reported under its row's trace.
    struct Row {
        const char* service;
        std::function<std::set<Bytes>()> seen;
    };
    const std::vector<Row> rows = {
        {"listing",
         [&] {
             const std::vector<FileEntry> listed = listedFiles();
             for (const FileEntry& entry : listed) {
                 // The URL is turned back into bytes and handed to the file system: `lstat` finds
                 // the item only if no byte of its name was lost on the way, and its size must
                 // match the listed one.
                 struct stat st {};
                 EXPECT_EQ(::lstat(pathBytes(entry.url()).constData(), &st), 0);
                 EXPECT_EQ(entry.size, qint64(st.st_size)) << entry.name.toStdString();
                 EXPECT_EQ(entry.availability, FileAvailability::local);
                 EXPECT_TRUE(entry.modifiedAt.has_value());
             }
             return relatives(listed);
         }},
        {"search",
         [&] {
             // Folders among the hits are dropped by `relatives`, so the row is compared on files
             // alone.
             Result<SearchResult> found = SearchService().search(rootUrl(), QString(), {}, false, 1000);
             EXPECT_TRUE(found.ok());
             EXPECT_TRUE(found->issues.empty());
             return relatives(found->entries);
         }},
        {"duplicates",
         [&] {
             Result<DuplicateScanResult> scanned = DuplicateScanner().scan(rootUrl(), false);
             EXPECT_TRUE(scanned.ok());
             EXPECT_TRUE(scanned->issues.empty());
             EXPECT_EQ(scanned->scannedCount, int(files.size() + 1)); // and the folder
             // The only group: the stray-named file and its copy.
             EXPECT_EQ(scanned->groups.size(), 1u);
             std::set<Bytes> grouped;
             for (const DuplicateSet& group : scanned->groups) {
                 // Two copies of 3000 bytes: one has to stay, so 3000 can be reclaimed, not 6000.
                 EXPECT_EQ(group.reclaimableSize(), 3000);
                 std::vector<FileEntry> entries;
                 for (const DuplicateMember& member : group.members)
                     entries.push_back(member.entry());
                 for (const Bytes& path : relatives(entries))
                     grouped.insert(path);
             }
             // The proof for this row lies here and in the checks above, since the row hands back
             // `files` itself.
             EXPECT_EQ(grouped, (std::set<Bytes>{strayFile, "dup copy.bin"}));
             // Every file was read or stood alone by its size.
             return files;
         }},
        {"Space Review",
         [&] {
             // With these options all seven files, even the one of 8 bytes, are expected as large
             // files, so this one category can show the whole tree.
             const SpaceReviewOptions options(1, 30, false, false, {}, 1000);
             Result<SpaceReviewResult> scanned = SpaceReviewService(fileUrl(home)).scan(rootUrl(), options, now);
             EXPECT_TRUE(scanned.ok()) << (scanned.ok() ? "" : scanned.error().text().toStdString());
             // ASSERT cannot be used in a lambda that returns a value, so a failed scan leaves by
             // hand with an empty set; going on would read a result that is not there.
             if (!scanned.ok())
                 return std::set<Bytes>();
             EXPECT_TRUE(scanned->issues.empty());
             std::vector<FileEntry> large;
             for (const SpaceReviewCandidate& candidate : scanned->candidates) {
                 EXPECT_EQ(candidate.category, SpaceReviewCategory::largeFiles);
                 EXPECT_EQ(candidate.logicalBytes, candidate.entry.size);
                 large.push_back(candidate.entry);
             }
             return relatives(large);
         }},
        {"Smart Review",
         [&] {
             // One scan is expected to give both the duplicate group and every file as a
             // large-file candidate.
             const SmartReviewOptions options(false, true, {}, {}, {}, {}, {}, 1, 2000, 600, 1LL << 30, 1LL << 28);
             const SmartReviewService review(fileUrl(home));
             Result<SmartReviewResult> scanned = review.scan(rootUrl(), options, now);
             EXPECT_TRUE(scanned.ok()) << (scanned.ok() ? "" : scanned.error().text().toStdString());
             if (!scanned.ok())
                 return std::set<Bytes>();
             EXPECT_TRUE(scanned->issues.empty());
             EXPECT_EQ(scanned->duplicateGroups.size(), 1u);
             for (const DuplicateGroup& group : scanned->duplicateGroups)
                 EXPECT_EQ(relatives(group.entries), (std::set<Bytes>{strayFile, "dup copy.bin"}));
             // Each large file is proved again by itself, then all of them at once; the copy
             // is kept from the duplicates.
             std::map<QString, QString> keepers;
             // Choosing "dup copy.bin" as the keeper leaves the stray-named file as the copy that
             // may go to the Trash, which puts the difficult name through validation. Matching on
             // `name` works because this name is plain ASCII.
             QString keeper;
             for (const DuplicateGroup& group : scanned->duplicateGroups)
                 for (const FileEntry& entry : group.entries)
                     if (entry.name == QStringLiteral("dup copy.bin")) {
                         keepers[group.id()] = entry.id();
                         keeper = entry.id();
                     }
             std::vector<FileEntry> large;
             std::set<QString> everyOne;
             for (const SmartReviewCandidate& candidate : scanned->candidates()) {
                 if (candidate.category != SmartReviewCategory::largeFiles)
                     continue;
                 large.push_back(candidate.entry);
                 // The keeper must survive, so it is recorded as seen but neither proved alone nor
                 // added to `everyOne`: seven large files, six ids.
                 if (candidate.entry.id() == keeper)
                     continue;
                 // Each id is validated alone first, so that a failure points at one name. The
                 // `keepers` go in every time, because the stray-named file is a large file and a
                 // member of the duplicate group at once.
                 Result<std::vector<FileEntry>> proved =
                     review.validatedTrashEntries(*scanned, {candidate.id()}, keepers);
                 EXPECT_TRUE(proved.ok()) << candidate.entry.name.toStdString() << ": "
                                          << (proved.ok() ? "" : proved.error().text().toStdString());
                 if (proved.ok() && proved->size() == 1) {
                     // Compared by bytes, since the twins can look the same as text.
                     EXPECT_EQ(pathBytes(proved->front().url()), pathBytes(candidate.entry.url()));
                 }
                 everyOne.insert(candidate.id());
             }
             Result<std::vector<FileEntry>> all = review.validatedTrashEntries(*scanned, everyOne, keepers);
             EXPECT_TRUE(all.ok()) << (all.ok() ? "" : all.error().text().toStdString());
             if (all.ok()) {
                 // Seven large files less the keeper leave the six paths that must come back when
                 // all the ids are validated together.
                 std::set<Bytes> expected = relatives(large);
                 expected.erase("dup copy.bin");
                 EXPECT_EQ(relatives(*all), expected);
             }
             return relatives(large);
         }},
        {"checkpoint capture",
         [&] {
             FolderCheckpointService checkpoints(*store);
             Result<FolderCheckpoint> captured =
                 checkpoints.capture(rootUrl(), QStringLiteral("Before"), CheckpointLimits(1000, 1 << 20, 1 << 30, 600));
             EXPECT_TRUE(captured.ok()) << (captured.ok() ? "" : captured.error().text().toStdString());
             if (!captured.ok())
                 return std::set<Bytes>();
             EXPECT_TRUE(captured->omissions.empty());
             std::set<Bytes> recorded;
             for (const CheckpointEntry& entry : captured->entries) {
                 // A file must carry a digest and a folder must not.
                 EXPECT_EQ(entry.digest.has_value(), !entry.isDirectory) << entry.path.toStdString();
                 if (!entry.isDirectory)
                     recorded.insert(entry.pathBytes());
             }
             // What the store gives back is the same record, bytes and all.
             Result<std::vector<FolderCheckpoint>> stored = checkpoints.list(rootUrl());
             // This row makes the test's one capture, so exactly one record must come back. The
             // conditions run left to right, so `front` is read only once the list is known to
             // hold an item.
             EXPECT_TRUE(stored.ok() && stored->size() == 1 && stored->front() == *captured);
             return recorded;
         }},
        {"Asset Lens and thumbnails",
         [&] {
             // The PNG is the tree's one image, and the stray bytes of its path are in the folder
             // part.
             const QUrl picture = urlAt(strayFolder + "/picture.png");
             Result<AssetLensResult> inspected = AssetLensService().inspect({picture}, 10, 1 << 20);
             EXPECT_TRUE(inspected.ok());
             EXPECT_TRUE(inspected->issues.empty());
             std::set<Bytes> seen;
             for (const AssetInspection& asset : inspected->assets) {
                 EXPECT_EQ(asset.pixelWidth, 4);
                 EXPECT_EQ(asset.pixelHeight, 3);
                 seen.insert(relative(asset.url));
             }
             // The thumbnail maker takes the path as bytes rather than as a URL, so this covers a
             // second way in.
             EXPECT_FALSE(ThumbnailGenerator::thumbnail(pathBytes(picture), 64).isNull());
             return seen;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.service);
        std::set<Bytes> expected = files;
        // The service name is a C string, so it is made a `std::string` to compare the text and
        // not the pointers. This row was given one picture and can report no other file.
        if (std::string(row.service) == "Asset Lens and thumbnails")
            expected = {strayFolder + "/picture.png"};
        const std::set<Bytes> seen = row.seen();
        EXPECT_EQ(seen, expected) << "seen: " << shown(seen) << "\nexpected: " << shown(expected);
    }
}

// A change to either of two names that compose alike is a change; so is a removal.
TEST_F(ByteNames, CheckpointComparisonTellsTwinsApart)
{
    FolderCheckpointService checkpoints(*store);
    const CheckpointLimits limits(1000, 1 << 20, 1 << 30, 600);
    // The one baseline of the test: every later comparison is made against it, so each pass has to
    // leave the folder as it found it.
    Result<FolderCheckpoint> before = checkpoints.capture(rootUrl(), QStringLiteral("Before"), limits);
    ASSERT_TRUE(before.ok());
    {
        Result<CheckpointComparison> same = checkpoints.compare(*before);
        ASSERT_TRUE(same.ok());
        EXPECT_TRUE(same->changes.empty());
        // The seven files count as verified; the folder does not.
        EXPECT_EQ(same->verifiedUnchangedCount, qint64(files.size()));
    }
    for (const Bytes& twin : {composed, decomposed, strayFile}) {
        SCOPED_TRACE(displayPath(twin).toStdString());
        const Bytes original = contentsOf(at(twin));
        Bytes rewritten = original;
        // Only the first byte changes: "composed" becomes "Xomposed" and stays 8 bytes long, so a
        // comparison by size alone would miss it. The 'Y' is for a file that already begins with
        // 'X', where writing 'X' would change nothing.
        rewritten[0] = rewritten[0] == 'X' ? 'Y' : 'X';
        put(at(twin), rewritten);
        Result<CheckpointComparison> changed = checkpoints.compare(*before);
        ASSERT_TRUE(changed.ok());
        // Exactly one change is allowed, so a mix-up of the twins would show as a missing or an
        // extra one.
        ASSERT_EQ(changed->changes.size(), 1u);
        EXPECT_EQ(changed->changes[0].path, displayPath(twin));
        EXPECT_EQ(changed->changes[0].kind, CheckpointChangeKind::modified);
        // Seven files less the rewritten one leave 6.
        EXPECT_EQ(changed->verifiedUnchangedCount, qint64(files.size()) - 1);

        ASSERT_EQ(::unlink(at(twin).constData()), 0);
        Result<CheckpointComparison> removed = checkpoints.compare(*before);
        ASSERT_TRUE(removed.ok());
        ASSERT_EQ(removed->changes.size(), 1u);
        EXPECT_EQ(removed->changes[0].path, displayPath(twin));
        EXPECT_EQ(removed->changes[0].kind, CheckpointChangeKind::removed);
        // Restores the file, since the next pass again expects a single change. What is written is
        // a new file with the old contents, which the comparison has to accept as unchanged.
        put(at(twin), original);
    }
}

// Copy, rename, move, Trash and undo keep every byte of every name and of every file.
TEST_F(ByteNames, TheEngineWorksOnTheBytes)
{
    const QString destination = path(QStringLiteral("dest"));
    makeDir(destination);
    const Bytes dest = QFile::encodeName(destination);
    // Builds a plan from byte paths, so that no source name passes through text. `folder` stays
    // empty for kinds that work in place, such as rename or Trash. A refused plan fails the test
    // and gives an empty plan, because the lambda has to return something.
    const auto plan = [&](OperationKind kind, const std::vector<Bytes>& sources, std::optional<Bytes> folder,
                          std::optional<QString> name = std::nullopt) {
        QList<QUrl> urls;
        for (const Bytes& source : sources)
            urls.append(fileUrlFromBytes(source));
        std::optional<QUrl> to;
        if (folder)
            to = fileUrlFromBytes(*folder);
        // `keepBoth` settles a name that is already taken by choosing another; the move back into
        // `root` below depends on it.
        Result<FileOperationPlan> made = engine->plan(kind, urls, to, name, CollisionPolicy::keepBoth, {});
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().text().toStdString());
        return made.ok() ? *made : FileOperationPlan();
    };
    // Carries out a plan and expects it to complete. The receipt goes back to the caller, as its
    // id is what undo needs.
    const auto run = [&](const FileOperationPlan& made) {
        const OperationReceipt receipt = executed(made);
        EXPECT_EQ(receipt.status, OperationStatus::completed);
        return receipt;
    };

    // Copy: the folder, the stray-named file and both twins, with every byte. Twins go in two
    // plans: within one plan, destinations that compose alike are kept apart by a new name,
    // as a file system that folds them would need.
    run(plan(OperationKind::copy, {at(strayFolder), at(strayFile), at(composed)}, dest));
    run(plan(OperationKind::copy, {at(decomposed)}, dest));
    for (const Bytes& file : files) {
        // This file was in neither copy plan, so `dest` has no counterpart; the other six are
        // compared with their originals.
        if (file == "dup copy.bin")
            continue;
        EXPECT_EQ(contentsOf(dest + '/' + file), contentsOf(at(file))) << displayPath(file).toStdString();
    }

    // Rename the copy of the stray-named file, then move the copied folder back beside the
    // original under a kept-apart name.
    run(plan(OperationKind::rename, {dest + '/' + strayFile}, std::nullopt, QStringLiteral("renamed.bin")));
    EXPECT_EQ(contentsOf(dest + "/renamed.bin"), Bytes(3000, 'd'));
    EXPECT_FALSE(present(dest + '/' + strayFile));
    // A new name carrying stray bytes (as renaming in place hands it over) lands with those bytes;
    // undo gives the old name back.
    const OperationReceipt kept =
        run(plan(OperationKind::rename, {dest + "/renamed.bin"}, std::nullopt, nameCarryingBytes("kept\xff.bin")));
    EXPECT_EQ(contentsOf(dest + "/kept\xff.bin"), Bytes(3000, 'd'));
    // Undo goes by the receipt's id, so it reverses this rename and leaves the earlier one in
    // place.
    ASSERT_TRUE(engine->undo(kept.id).ok());
    EXPECT_EQ(contentsOf(dest + "/renamed.bin"), Bytes(3000, 'd'));
    const OperationReceipt moved = run(plan(OperationKind::move, {dest + '/' + strayFolder}, root));
    // This check and the next are ASSERTs, because the code after them reads the first item and
    // its destination.
    ASSERT_EQ(moved.items.size(), 1u);
    ASSERT_TRUE(moved.items.front().destination);
    const Bytes movedTo = pathBytes(*moved.items.front().destination);
    // `root` still holds the original folder, so the old name is taken. The new one is read from
    // the receipt rather than assumed.
    EXPECT_NE(movedTo, at(strayFolder));
    EXPECT_EQ(contentsOf(movedTo + "/note.txt"), "twelve bytes");
    EXPECT_EQ(contentsOf(at(strayFolder) + "/note.txt"), "twelve bytes") << "the original is untouched";

    // Compress the folder: its archive is named by the folder's bytes, the plan says Dozi will
    // not extract it, and undo takes the archive away.
    const FileOperationPlan compress = plan(OperationKind::compressZIP, {at(strayFolder)}, std::nullopt);
    // The whole list is compared, so a second warning would fail the test as well.
    EXPECT_EQ(compress.warnings,
              QStringList{QStringLiteral("The name of “%1” is not valid UTF-8. The archive will keep its bytes as they "
                                         "are, which Dozi will not extract.")
                              .arg(displayPath(at(strayFolder)))});
    const OperationReceipt compressed = run(compress);
    // The archive stands beside the folder, under the folder's own bytes with ".zip" added.
    EXPECT_TRUE(present(at(strayFolder + ".zip")));
    ASSERT_TRUE(engine->undo(compressed.id).ok());
    EXPECT_FALSE(present(at(strayFolder + ".zip")));

    // Trash a twin and the stray-named file; undo brings both back under the same bytes.
    const OperationReceipt trashed = run(plan(OperationKind::trash, {at(decomposed), at(strayFile)}, std::nullopt));
    EXPECT_FALSE(present(at(decomposed)));
    EXPECT_FALSE(present(at(strayFile)));
    EXPECT_EQ(contentsOf(at(composed)), "composed") << "the other twin stays";
    Result<OperationReceipt> undone = engine->undo(trashed.id);
    ASSERT_TRUE(undone.ok()) << undone.error().text().toStdString();
    EXPECT_EQ(contentsOf(at(decomposed)), "decomposed!");
    EXPECT_EQ(contentsOf(at(strayFile)), Bytes(3000, 'd'));
}

// An item whose name is not UTF-8 is named in an error with its stray bytes escaped.
TEST_F(ByteNames, ErrorsNameTheItemEscaped)
{
    // Folder and file both carry stray bytes, so the escaping has to cover the whole path: e9, ff
    // and fe appear as %E9, %FF and %FE, while the ordinary letters stay readable.
    const Result<FileEntry> missing = DirectoryService::entry(urlAt(strayFolder + "/gone\xfe"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().text().contains(QStringLiteral("caf%E9-%FF/gone%FE"))) << missing.error().text().toStdString();
}

} // namespace
} // namespace dozi::test
