/*
 * Checks how workspace references are described, sorted into sections, counted, filtered and read
 * from disk, and how edits to a workspace are merged onto its stored copy. The card tests build
 * references in memory, so their paths need not exist; the test of checkWorkspaceReferences uses
 * real items in a temporary folder. The edit tests go through a WorkspaceRepository over a new
 * SQLite store, and look both at the workspace an edit returns and at what the store holds
 * afterwards.
 */
#include "common/FileUrl.h"
#include "search/WorkspaceRepository.h"
#include "state/tools/WorkspaceCardReference.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace dozi;

namespace {

// Builds an entry from values alone, without looking at the disk. The name and URL both come from
// the path, and the defaults describe an ordinary local file, so a test names only the fields its
// rule depends on.
FileEntry entry(const QString& path, FileKind kind, bool directory = false, bool package = false,
                FileAvailability availability = FileAvailability::local, bool downloading = false)
{
    return FileEntry(path, fileUrl(path), urlName(fileUrl(path)), directory, package, false, 0, std::nullopt,
                     std::nullopt, kind, availability, {}, true, downloading);
}

// A reference whose lookup succeeded: the entry is set and the error is not. The helper below
// builds the opposite pair, an error text and no entry, and the status and section rules tell the
// two apart by this.
WorkspaceCardReference present(const FileEntry& item) { return {item.url(), item, std::nullopt}; }

WorkspaceCardReference missing(const QString& path)
{
    return {fileUrl(path), std::nullopt, QStringLiteral("No such file or directory")};
}

// sourceLabel takes the home folder and the user name as arguments, so fixed values give the same
// labels on every machine.
const QString user = QStringLiteral("alice");
const QString home = QStringLiteral("/home/alice");

} // namespace

TEST(WorkspaceCardReference, StatusFollowsTheTableInOrder)
{
    // status() takes no user name, so the /media row has to be built for the user who is running
    // the test; a fixed name would pass only on that user's account.
    const QString mine = WorkspaceCardReference::currentUserName();
    struct Row {
        WorkspaceCardReference reference;
        const char* status;
        const char* symbol;
    };
    // The /c/a and /c/c rows are both not downloaded and differ only in the downloading flag, so a
    // running download has to be tested before the availability: the first says "Downloading", the
    // second "Cloud only".
    const std::vector<Row> rows{
        {missing(QStringLiteral("/mnt/Backup/Photos")), "Offline or unavailable", "externaldrive.badge.exclamationmark"},
        {missing(QStringLiteral("/media/") + mine + QStringLiteral("/Stick/a.txt")), "Offline or unavailable",
         "externaldrive.badge.exclamationmark"},
        {missing(QStringLiteral("/home/alice/gone.txt")), "Unavailable reference", "exclamationmark.triangle"},
        // The prefix test is exact: "/mntx" is no mount folder.
        {missing(QStringLiteral("/mntx/a")), "Unavailable reference", "exclamationmark.triangle"},
        {present(entry(QStringLiteral("/c/a"), FileKind::other, false, false, FileAvailability::notDownloaded, true)),
         "Downloading", "arrow.down.circle"},
        {present(entry(QStringLiteral("/c/b"), FileKind::other)), "On this computer", "checkmark.circle"},
        {present(entry(QStringLiteral("/c/c"), FileKind::other, false, false, FileAvailability::notDownloaded)),
         "Cloud only", "icloud"},
        {present(entry(QStringLiteral("/c/d"), FileKind::other, false, false, FileAvailability::unavailable)),
         "Unavailable", "exclamationmark.triangle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference.id().toStdString());
        EXPECT_EQ(row.reference.status(), QString::fromUtf8(row.status));
        EXPECT_EQ(row.reference.statusSymbol(), QString::fromUtf8(row.symbol));
    }
}

TEST(WorkspaceCardReference, SourceLabelRules)
{
    struct Row {
        QString path;
        QString label;
    };
    // The whole of this path is shown as "iCloud Drive", and only the folders below it are added
    // to the label.
    const QString cloud = home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    // The label names the folder that holds the item, so the last path part is dropped first. For
    // Documents/Clients/brief.pdf below home this leaves "Documents › Clients"; for notes.txt
    // directly in home nothing is left below home, so the full home path is shown.
    // CloudStorage/a.txt has no provider folder between the two, so it falls back to the plain
    // rule for paths below home.
    const std::vector<Row> rows{
        {home + QStringLiteral("/notes.txt"), home},
        {home + QStringLiteral("/Documents/Clients/brief.pdf"), QStringLiteral("Documents › Clients")},
        {QStringLiteral("/media/alice/Backup/Photos/a.jpg"), QStringLiteral("Backup › Photos")},
        {QStringLiteral("/run/media/alice/Backup/Photos/a.jpg"), QStringLiteral("Backup › Photos")},
        {QStringLiteral("/mnt/Backup/a.jpg"), QStringLiteral("Backup")},
        // The bare mount folder itself is shown as it is.
        {QStringLiteral("/media/alice/Backup"), QStringLiteral("/media/alice")},
        // Another user's mounts are not ours.
        {QStringLiteral("/media/bob/Stick/a"), QStringLiteral("/media/bob/Stick")},
        {cloud + QStringLiteral("/top.txt"), QStringLiteral("iCloud Drive")},
        {cloud + QStringLiteral("/A/B/deep.txt"), QStringLiteral("iCloud Drive › A › B")},
        {home + QStringLiteral("/Library/CloudStorage/Provider/Work/a.txt"), QStringLiteral("Provider › Work")},
        {home + QStringLiteral("/Library/CloudStorage/a.txt"), QStringLiteral("Library › CloudStorage")},
        {QStringLiteral("/opt/tool"), QStringLiteral("/opt")},
        {QStringLiteral("/top"), QStringLiteral("/")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WorkspaceCardReference::sourceLabel(fileUrl(row.path), home, user), row.label) << row.path.toStdString();
}

TEST(WorkspaceCardReference, SectionsCountsAndFilter)
{
    // Three entries are directories, but two of those are packages. A package is placed by its
    // kind like a file: Bundle.app goes to the pinned files and Notes.pages to the documents,
    // while only Projects counts as a folder.
    const std::vector<WorkspaceCardReference> references{
        present(entry(QStringLiteral("/w/Projects"), FileKind::folder, true)),
        present(entry(QStringLiteral("/w/Report.odt"), FileKind::document)),
        present(entry(QStringLiteral("/w/Bundle.app"), FileKind::installer, true, true)),
        present(entry(QStringLiteral("/w/Notes.pages"), FileKind::document, true, true)),
        present(entry(QStringLiteral("/w/photo.jpg"), FileKind::image, false, false, FileAvailability::notDownloaded)),
        present(entry(QStringLiteral("/w/odd file"), FileKind::other, false, false, FileAvailability::unavailable)),
        missing(QStringLiteral("/w/Gone")),
    };
    // Matched to the references above by position, so an entry added to one list needs its partner
    // at the same place in the other.
    const std::vector<WorkspaceSection> expected{WorkspaceSection::folders,     WorkspaceSection::documents,
                                                 WorkspaceSection::pinnedFiles, WorkspaceSection::documents,
                                                 WorkspaceSection::pinnedFiles, WorkspaceSection::pinnedFiles,
                                                 WorkspaceSection::unavailable};
    for (size_t i = 0; i < references.size(); ++i)
        EXPECT_EQ(workspaceSection(references[i]), expected[i]) << i;
    // Four are local (Projects, Report.odt, Bundle.app, Notes.pages), one is cloud only
    // (photo.jpg) and two are unavailable: "odd file" by its availability and Gone because it has
    // no entry. The section is decided separately, so "odd file" still stands among the pinned
    // files.
    EXPECT_EQ(workspaceAvailability(references), (WorkspaceAvailabilityCounts{4, 1, 2}));

    EXPECT_EQ(filterWorkspaceReferences(references, QString()).size(), references.size());
    EXPECT_EQ(filterWorkspaceReferences(references, QStringLiteral("REPORT")).size(), 1u);
    // No item's name contains "/w", so this matches only if the path is searched as well, for the
    // missing reference too.
    EXPECT_EQ(filterWorkspaceReferences(references, QStringLiteral("/w")).size(), references.size());
    // A lone space is searched for as typed rather than trimmed to an empty query, which would
    // match everything. The error text of /w/Gone contains spaces too, so a single hit also shows
    // that error texts are not searched.
    const auto spaced = filterWorkspaceReferences(references, QStringLiteral(" "));
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced.front().id(), QStringLiteral("/w/odd file"));
    EXPECT_TRUE(filterWorkspaceReferences(references, QStringLiteral("nothing")).empty());
}

TEST(WorkspaceCardReference, CheckReadsInOrderAndStopsOnceSuperseded)
{
    test::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Folder")));
    QFile file(dir.path() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The missing item stands in the middle, so the checks below show that a failed lookup neither
    // ends the pass nor moves the results after it: result i belongs to URL i.
    const std::vector<QUrl> urls{dir.url(QStringLiteral("Folder")), dir.url(QStringLiteral("gone")),
                                 dir.url(QStringLiteral("a.txt"))};
    const auto checked = checkWorkspaceReferences(urls, {});
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->size(), 3u);
    EXPECT_TRUE((*checked)[0].isRealFolder());
    EXPECT_FALSE((*checked)[1].entry);
    EXPECT_TRUE((*checked)[1].error && !(*checked)[1].error->isEmpty());
    EXPECT_EQ((*checked)[2].url, urls[2]);

    // A flag cancelled before the call gives no result at all, which a caller can tell apart from
    // a finished check of an empty list.
    CancellationFlag superseded;
    superseded.cancel();
    EXPECT_FALSE(checkWorkspaceReferences(urls, superseded));
}

// Gives null when the store can't be opened, so callers assert on the pointer before use. They
// declare the folder before the store, so the store is destroyed first.
static std::unique_ptr<SQLiteStore> openReferenceStore(const test::TempDir& dir)
{
    auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
    return opened.ok() ? std::move(opened).value() : nullptr;
}

TEST(WorkspaceReferenceEdits, AppendAndRemoveEditTheStoredCopy)
{
    test::TempDir dir;
    std::unique_ptr<SQLiteStore> store = openReferenceStore(dir);
    ASSERT_TRUE(store);
    WorkspaceRepository repository(*store);
    const QUrl a = fileUrl(QStringLiteral("/w/a")), b = fileUrl(QStringLiteral("/w/b")), c = fileUrl(QStringLiteral("/w/c"));
    // The duplicate is kept by create, which gives the removal below two copies of a to take out.
    auto created = repository.create(QStringLiteral("Client"), {a, b, a}, QStringLiteral("teal"));
    ASSERT_TRUE(created.ok());
    const QUuid id = created->id();

    // Known URLs are not added again; new ones follow in order.
    auto appended = WorkspaceReferenceEdits::append(repository, id, {b, c});
    // Two questions in one result: ok() says whether the store worked, has_value() whether the
    // workspace was still there.
    ASSERT_TRUE(appended.ok() && appended->has_value());
    EXPECT_EQ((**appended).references, (std::vector<QUrl>{a, b, a, c}));
    // Every copy of the URL goes at once.
    auto removed = WorkspaceReferenceEdits::remove(repository, id, a);
    ASSERT_TRUE(removed.ok() && removed->has_value());
    EXPECT_EQ((**removed).references, (std::vector<QUrl>{b, c}));
    // Read back through the repository, since a correct return value alone would not show that the
    // edit was saved.
    auto listed = repository.list();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->front().references, (std::vector<QUrl>{b, c}));

    // Appending to a removed workspace succeeds without a value and must not bring the record
    // back.
    ASSERT_TRUE(repository.remove(id).ok());
    auto gone = WorkspaceReferenceEdits::append(repository, id, {a});
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(repository.list()->empty());
}

// A sheet opened before another window or process changed the workspace saves only what the
// sheet changed: the other change stays, and so does a later version's field.
TEST(WorkspaceReferenceEdits, ASheetSavesOnlyItsOwnChangesOntoTheStoredCopy)
{
    test::TempDir dir;
    std::unique_ptr<SQLiteStore> store = openReferenceStore(dir);
    ASSERT_TRUE(store);
    WorkspaceRepository repository(*store);
    const QUrl a = fileUrl(QStringLiteral("/w/a")), b = fileUrl(QStringLiteral("/w/b")), c = fileUrl(QStringLiteral("/w/c")),
               d = fileUrl(QStringLiteral("/w/d"));
    auto created = repository.create(QStringLiteral("Client"), {a, b}, QStringLiteral("teal"));
    ASSERT_TRUE(created.ok());
    // The state the sheet opened with. saveEdit compares the edited copy with it to find what the
    // sheet changed, so it has to be taken before the changes below.
    const Workspace original = *created;

    // Meanwhile elsewhere: a reference added, the colour changed, a later version's field.
    ASSERT_TRUE(WorkspaceReferenceEdits::append(repository, original.id(), {c}).ok());
    ASSERT_TRUE(repository.update(original.id(), [](Workspace& w) {
        w.color = QStringLiteral("plum");
        w.unknownFields.insert(QStringLiteral("pinned"), true);
    }).ok());

    // The sheet renames, removes a and adds d.
    Workspace edited = original;
    // The colour in this copy is still teal. As it equals the one in the opening state it is no
    // change of the sheet's, and plum has to survive.
    edited.name = QStringLiteral("Client 2");
    // Against the opening {a, b} this means: a removed, d added. Applied to the stored {a, b, c},
    // that gives {b, c, d}; writing the sheet's list as it is would lose c.
    edited.references = {b, d};
    Result<std::optional<Workspace>> saved = WorkspaceReferenceEdits::saveEdit(repository, original, edited);
    ASSERT_TRUE(saved.ok() && saved->has_value());
    EXPECT_EQ((*saved)->name, QStringLiteral("Client 2"));
    EXPECT_EQ((*saved)->color, QStringLiteral("plum"));
    EXPECT_EQ((*saved)->references, (std::vector<QUrl>{b, c, d}));
    // The raw record is searched, so the check covers the bytes written and not just the workspace
    // returned.
    Result<std::optional<QByteArray>> bytes = store->loadBytes(WorkspaceRepository::recordKey(original.id()));
    ASSERT_TRUE(bytes.ok() && bytes->has_value());
    EXPECT_TRUE((*bytes)->contains(R"("pinned":true)")) << (*bytes)->toStdString();

    // A workspace removed meanwhile stays removed: the edit saves nothing, with or without a change.
    ASSERT_TRUE(repository.remove(original.id()).ok());
    for (const Workspace& change : {edited, original}) {
        saved = WorkspaceReferenceEdits::saveEdit(repository, original, change);
        ASSERT_TRUE(saved.ok());
        EXPECT_FALSE(saved->has_value());
        EXPECT_FALSE(store->loadBytes(WorkspaceRepository::recordKey(original.id()))->has_value());
    }
    EXPECT_EQ(repository.list()->size(), 0u);
}
