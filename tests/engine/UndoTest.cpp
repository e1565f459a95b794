// Undo: each result reversed only while it is exactly as recorded; nothing deleted, nothing
// replaced; the receipt always says where things are.
#include "OperationFixture.h"

#include "listing/FileTagMetadata.h"

#include <atomic>
#include <future>

namespace dozi::test {
namespace {

// Runs engine->undo against real files and checks the returned receipt, the journal writes, the
// files and the Trash together. The tests get a receipt either by executing a planned operation or
// by storing a hand-made one, then change the disk, request a stop or keep the engine busy, and
// undo by the receipt's id. Undo walks the items from last to first and judges them one by one, so
// one receipt can end with reversed and preserved items side by side. Observers on the engine and
// on file inspection let a test act between two steps; they stay installed until cleared or out of
// scope, so tests remove them before later work they would disturb.
class UndoTest : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        makeDir(path("dest"));
        // Each file's text contains its own name, so comparing contents later shows that the right
        // file came back, not merely that some file lies at the path.
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(path(QString::fromLatin1(name)), QByteArray("contents of ") + name);
    }

    // For undos that are expected to be accepted. A refusal fails the test but does not stop it:
    // the caller goes on with a default-constructed receipt. Tests that expect a refusal call
    // engine->undo themselves.
    OperationReceipt undone(const QUuid& id)
    {
        Result<OperationReceipt> done = engine->undo(id);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().text().toStdString());
        return done.ok() ? *done : OperationReceipt();
    }

    // A copy of a, b and c from `folder` into `folder`/dest.
    OperationReceipt copyOfThree(const QString& folder = {})
    {
        // With no folder the base stays empty, so the names are plain "a.txt" and the files made
        // by SetUp are used. With "one" the base is "one/", which gives "one/a.txt" and
        // "one/dest". A test that needs several copies passes a different folder each time, so no
        // copy meets the results of another.
        const QString base = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        if (!folder.isEmpty()) {
            makeDir(path(base + "dest"));
            for (const char* name : {"a.txt", "b.txt", "c.txt"})
                writeFile(path(base + QString::fromLatin1(name)), QByteArray("contents of ") + name);
        }
        // The order of the names fixes the item indexes the tests rely on: a is items[0], b is
        // items[1], c is items[2].
        const OperationReceipt done = executed(
            planned(OperationKind::copy, {base + "a.txt", base + "b.txt", base + "c.txt"}, base + "dest"));
        EXPECT_EQ(done.status, OperationStatus::completed);
        return done;
    }

    // A receipt as an earlier run left it, for one rename item whose result is `result`.
    OperationReceipt recordedRename(const QString& source, const QString& result)
    {
        OperationReceipt receipt;
        receipt.id = QUuid::createUuid();
        receipt.kind = OperationKind::rename;
        receipt.status = OperationStatus::completed;
        receipt.startedAt = Date::now();
        receipt.completedAt = Date::now();
        OperationItemResult item;
        item.id = QUuid::createUuid();
        item.source = url(source);
        item.destination = url(result);
        item.status = OperationItemStatus::succeeded;
        // Taken from the result as it lies on disk, so the file must exist before this helper is
        // called. Because the recorded fingerprint matches the real file, undo accepts the result
        // as unchanged and goes on to the checks the test is about.
        item.after = *OperationFiles::fingerprint(url(result));
        item.before = item.after;
        receipt.items.push_back(item);
        // Stored through the probe instead of being executed, so nothing moves on disk. Undo later
        // finds the receipt by its id, and a test may change the returned receipt and persist it
        // again under the same id.
        EXPECT_TRUE(probe->persist(receipt).ok());
        return receipt;
    }

    // A preserved item keeps the status succeeded, which is what lets a later undo try it again;
    // only the error tells why it was kept. An item without an error fails here too.
    static void expectPreserved(const OperationItemResult& item, const QString& reason)
    {
        EXPECT_EQ(item.status, OperationItemStatus::succeeded);
        EXPECT_EQ(item.error, reason);
    }
};

// These texts are compared word for word, so a change of wording in the engine must be repeated
// here. changedText, occupiedText and itemStoppedText are expected in an item's error;
// preservedMessage, completedMessage and stoppedMessage in the receipt's message.
const QString changedText = QStringLiteral("The result changed or is unavailable. Undo preserved it.");
const QString occupiedText =
    QStringLiteral("The original location is occupied or unavailable. Undo preserved the result.");
const QString preservedMessage =
    QStringLiteral("Some items changed or their original locations are occupied. Those items were preserved.");
const QString completedMessage = QStringLiteral("Undo completed after revalidating the affected items.");
const QString stoppedMessage = QStringLiteral("Undo stopped at a safe checkpoint. Unfinished items were preserved.");
const QString itemStoppedText = QStringLiteral("Undo stopped at a safe checkpoint. This item was preserved.");

TEST_F(UndoTest, ACopyOfThreeWithTheMiddleOneEditedEndsPartial)
{
    const OperationReceipt copy = copyOfThree();
    writeFile(path("dest/b.txt"), "edited");
    // Opened after the copy has finished, so the stream holds the undo's writes alone and they can
    // be counted exactly.
    auto stream = engine->updates();
    const OperationReceipt first = undone(copy.id);

    EXPECT_EQ(first.status, OperationStatus::partial);
    EXPECT_EQ(first.message, preservedMessage);
    EXPECT_TRUE(first.completedAt);
    expectPreserved(first.items[1], changedText);
    // Undoing a copy deletes nothing: the copy moves to the Trash with its info file, and
    // recoveryURL tells where it went. The source was never touched, so it serves as the expected
    // content.
    for (size_t i : {0, 2}) {
        const OperationItemResult& item = first.items[i];
        EXPECT_EQ(item.status, OperationItemStatus::undone);
        EXPECT_FALSE(item.error);
        ASSERT_TRUE(item.recoveryURL);
        EXPECT_EQ(readFile(urlPath(*item.recoveryURL)), readFile(urlPath(*item.source)));
        EXPECT_TRUE(exists(infoFileFor(*item.recoveryURL)));
        EXPECT_FALSE(exists(*item.destination));
    }
    EXPECT_EQ(readFile(path("dest/b.txt")), QByteArray("edited"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(exists(path(QString::fromLatin1(name))));

    // Last item first: running, c's place in the Trash (before it moves), c, b, a's place,
    // a, final.
    const std::vector<OperationReceipt> writes = drain(*stream);
    // One running write, two for c, one for b, two for a and one final: 1 + 2 + 1 + 2 + 1 = 7. b
    // takes a single write because it fails revalidation before a place in the Trash is chosen for
    // it.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0].status, OperationStatus::running);
    EXPECT_EQ(writes[0].message, QStringLiteral("Undo is in progress."));
    // Until the undo ends, the receipt still carries the time at which the copy was completed.
    EXPECT_EQ(writes[0].completedAt, copy.completedAt);
    EXPECT_EQ(writes[1].items[2].status, OperationItemStatus::succeeded);
    // The place in the Trash is journalled as stagingURL before the move and is the same URL that
    // later becomes recoveryURL. If the run ended between the two writes, the receipt would still
    // name the place where the item may lie. Once the item is undone, the field is cleared.
    EXPECT_EQ(writes[1].items[2].stagingURL, first.items[2].recoveryURL);
    EXPECT_EQ(writes[2].items[2].status, OperationItemStatus::undone);
    EXPECT_FALSE(writes[2].items[2].stagingURL);
    EXPECT_EQ(writes[2].items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(writes[3].items[1].error, changedText);
    EXPECT_EQ(writes[3].items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(writes[4].items[0].stagingURL, first.items[0].recoveryURL);
    EXPECT_EQ(writes[5].items[0].status, OperationItemStatus::undone);
    // The receipt handed to the caller equals the last one written, so the journal and the caller
    // never disagree about the outcome.
    EXPECT_EQ(writes[6], first);

    // Again: only the preserved item is tried.
    const OperationReceipt second = undone(copy.id);
    // Running, b's refusal and the final write. Items already undone are passed over without a
    // write and, as checked below, keep their whole record, recoveryURL included.
    EXPECT_EQ(drain(*stream).size(), 3u);
    EXPECT_EQ(second.status, OperationStatus::partial);
    EXPECT_EQ(second.items[0], first.items[0]);
    EXPECT_EQ(second.items[2], first.items[2]);
    expectPreserved(second.items[1], changedText);
}

TEST_F(UndoTest, ResultsThatChangedOrVanished)
{
    // A new folder that was filled is kept; an untouched one goes to the Trash.
    const OperationReceipt filled =
        executed(planned(OperationKind::newFolder, {}, QStringLiteral("dest"), QStringLiteral("Filled")));
    // Written after the receipt was recorded, so the folder no longer matches its fingerprint.
    // Moving it to the Trash would take along a file the operation did not create.
    writeFile(path("dest/Filled/inside.txt"), "x");
    const OperationReceipt empty =
        executed(planned(OperationKind::newFolder, {}, QStringLiteral("dest"), QStringLiteral("Empty")));
    expectPreserved(undone(filled.id).items[0], changedText);
    const OperationReceipt emptied = undone(empty.id);
    EXPECT_EQ(emptied.status, OperationStatus::undone);
    EXPECT_EQ(emptied.message, completedMessage);
    ASSERT_TRUE(emptied.items[0].recoveryURL);
    EXPECT_TRUE(QFileInfo(urlPath(*emptied.items[0].recoveryURL)).isDir());
    EXPECT_FALSE(exists(path("dest/Empty")));

    // A copy the user deleted: its fingerprint failure is the reason.
    const OperationReceipt copy = executed(planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest")));
    ASSERT_EQ(::unlink(QFile::encodeName(path("dest/a.txt")).constData()), 0);
    // The expected reason is produced by fingerprinting the missing path the same way, not by a
    // fixed text. This has to come after the unlink, since before it the fingerprint would succeed
    // and there would be no error to read.
    const QString gone = OperationFiles::fingerprint(url("dest/a.txt")).error().text();
    const OperationReceipt after = undone(copy.id);
    // Even when the only item is preserved, the receipt ends partial, not failed.
    EXPECT_EQ(after.status, OperationStatus::partial);
    expectPreserved(after.items[0], gone);
}

TEST_F(UndoTest, AVerifiedCopyKeptAfterCancellationGoesOnlyWhileBothAreUnchanged)
{
    const auto retainedCopy = [&](const QString& name) {
        class CancelAt : public OperationFiles::Observer {
        public:
            CancelAt(QString target, FileOperationEngine& engine) : target_(std::move(target)), engine_(engine) {}
            void inspected(const QByteArray& p) override
            {
                if (QString::fromUtf8(p) == target_)
                    engine_.cancel();
            }
            QString target_;
            FileOperationEngine& engine_;
        } cancelAt(path("dest/" + name), *engine);
        // The copy is cancelled at the moment its finished result is inspected, which leaves both
        // files in place and gives copiedOriginalRetained. The observer is uninstalled when the
        // lambda returns; were it still there, the later undo could be cancelled too when it
        // inspects the same path.
        OperationFiles::ScopedObserver observing(cancelAt);
        const OperationReceipt done = executed(planned(OperationKind::copy, {name}, QStringLiteral("dest")));
        EXPECT_EQ(done.items[0].status, OperationItemStatus::copiedOriginalRetained);
        return done;
    };
    const OperationReceipt kept = retainedCopy(QStringLiteral("a.txt"));
    const OperationReceipt touched = retainedCopy(QStringLiteral("b.txt"));
    // Only the original is changed; dest/b.txt stays as recorded. The refusal below can therefore
    // come only from the check of the retained original.
    writeFile(path("b.txt"), "changed original");

    const OperationReceipt first = undone(kept.id);
    EXPECT_EQ(first.status, OperationStatus::undone);
    EXPECT_EQ(first.items[0].status, OperationItemStatus::undone);
    ASSERT_TRUE(first.items[0].recoveryURL);
    EXPECT_EQ(readFile(urlPath(*first.items[0].recoveryURL)), QByteArray("contents of a.txt"));
    EXPECT_FALSE(exists(path("dest/a.txt")));
    EXPECT_TRUE(exists(path("a.txt")));

    const OperationReceipt second = undone(touched.id);
    EXPECT_EQ(second.status, OperationStatus::partial);
    // The item keeps its own status instead of succeeded, which is why expectPreserved cannot be
    // used here.
    EXPECT_EQ(second.items[0].status, OperationItemStatus::copiedOriginalRetained);
    EXPECT_EQ(second.items[0].error,
              QStringLiteral("The retained original changed or is unavailable. Both copies were preserved."));
    EXPECT_TRUE(exists(path("dest/b.txt")));
}

TEST_F(UndoTest, AMoveToTrashComesBackAndLeavesNoTrashEntry)
{
    // Two separate folders, so that one can be removed while the other stays. Once two.txt is in
    // the Trash, y is empty and rmdir succeeds.
    makeDir(path("x"));
    makeDir(path("y"));
    writeFile(path("x/one.txt"), "one");
    writeFile(path("y/two.txt"), "two");
    const OperationReceipt trashed = executed(planned(OperationKind::trash, {"x/one.txt", "y/two.txt"}));
    ASSERT_EQ(trashed.status, OperationStatus::completed);
    EXPECT_EQ(trashEntries(QStringLiteral("info")),
              (QStringList{QStringLiteral("one.txt.trashinfo"), QStringLiteral("two.txt.trashinfo")}));
    // The second item's folder is gone: it stays in the Trash.
    ASSERT_EQ(::rmdir(QFile::encodeName(path("y")).constData()), 0);

    const OperationReceipt first = undone(trashed.id);
    EXPECT_EQ(first.status, OperationStatus::partial);
    EXPECT_EQ(first.message, preservedMessage);
    EXPECT_EQ(first.items[0].status, OperationItemStatus::undone);
    // Cleared because the item has left the Trash; a kept URL would point at nothing.
    EXPECT_FALSE(first.items[0].recoveryURL);
    expectPreserved(first.items[1], occupiedText);
    EXPECT_EQ(readFile(path("x/one.txt")), QByteArray("one"));
    EXPECT_EQ(trashEntries(), QStringList{QStringLiteral("two.txt")});
    EXPECT_EQ(trashEntries(QStringLiteral("info")), QStringList{QStringLiteral("two.txt.trashinfo")});

    // With the folder back, the second undo has only the remaining item to reverse, and the
    // receipt goes from partial to undone.
    makeDir(path("y"));
    const OperationReceipt second = undone(trashed.id);
    EXPECT_EQ(second.status, OperationStatus::undone);
    EXPECT_EQ(second.message, completedMessage);
    EXPECT_EQ(readFile(path("y/two.txt")), QByteArray("two"));
    EXPECT_TRUE(trashEntries().isEmpty());
    EXPECT_TRUE(trashEntries(QStringLiteral("info")).isEmpty());
}

TEST_F(UndoTest, AMoveAcrossVolumesBringsTheOriginalBackFromTheTrash)
{
    // A second file system is needed because a rename cannot cross volumes: the move becomes a
    // copy into dest, with the original put in the Trash of its own volume. This gives undo two
    // things to check and move, the copy and the trashed original.
    ScratchMount other;
    DOZI_REQUIRE_SCRATCH_MOUNT(other);
    writeFile(other.file("far.txt"), "far away");
    writeFile(other.file("kept.txt"), "kept");
    const OperationReceipt moved =
        executed(planned(OperationKind::move, {other.file("far.txt"), other.file("kept.txt")}, QStringLiteral("dest")));
    ASSERT_EQ(moved.status, OperationStatus::completed);
    ASSERT_TRUE(moved.items[0].recoveryURL);
    // Kept aside now, because undo gives the item a new recoveryURL and the old place must still
    // be checked afterwards.
    const QUrl recovery = *moved.items[0].recoveryURL;
    EXPECT_TRUE(urlPath(recovery).startsWith(other.path() + "/.Trash-")) << urlPath(recovery).toStdString();
    EXPECT_TRUE(exists(infoFileFor(recovery)));
    // The second original changed in the Trash: its copy stays.
    writeFile(urlPath(*moved.items[1].recoveryURL), "changed in the trash");

    const OperationReceipt back = undone(moved.id);
    EXPECT_EQ(back.status, OperationStatus::partial);
    expectPreserved(back.items[1], QStringLiteral("The recovery copy changed or is no longer in Trash."));
    EXPECT_EQ(readFile(path("dest/kept.txt")), QByteArray("kept"));
    // The two halves stand or fall together: when the original cannot be brought back from the
    // Trash, the copy in dest is not taken away either.
    EXPECT_FALSE(exists(other.file("kept.txt")));

    const OperationItemResult& item = back.items[0];
    EXPECT_EQ(item.status, OperationItemStatus::undone);
    EXPECT_EQ(readFile(other.file("far.txt")), QByteArray("far away"));
    EXPECT_FALSE(exists(recovery));
    EXPECT_FALSE(exists(infoFileFor(recovery)));
    EXPECT_FALSE(exists(path("dest/far.txt")));
    // The copy went to the Trash and the item now points at it there.
    ASSERT_TRUE(item.recoveryURL);
    // The field changes its meaning on undo: before, it named the trashed original; now it names
    // the trashed copy.
    EXPECT_NE(*item.recoveryURL, recovery);
    EXPECT_EQ(readFile(urlPath(*item.recoveryURL)), QByteArray("far away"));

    // A result that now lies on another volume than its source's folder is not carried back.
    writeFile(other.file("there.txt"), "there");
    makeDir(path("home"));
    // The folder home exists and home/there.txt is free, and the fingerprint is fresh, so neither
    // an occupied place nor a changed result can be the reason. Only the difference in volume is
    // left to refuse the undo.
    OperationReceipt across = recordedRename(QStringLiteral("home/there.txt"), other.file("there.txt"));
    across.kind = OperationKind::move;
    ASSERT_TRUE(probe->persist(across).ok());
    expectPreserved(undone(across.id).items[0], QStringLiteral("Restoring this item now requires a transfer between "
                                                               "volumes. Restore it from Trash or move it manually."));
    EXPECT_TRUE(exists(other.file("there.txt")));
}

TEST_F(UndoTest, AnOccupiedOriginalLocationKeepsTheResult)
{
    const OperationReceipt moved = executed(planned(OperationKind::move, {"a.txt", "b.txt"}, QStringLiteral("dest")));
    ASSERT_EQ(moved.status, OperationStatus::completed);
    EXPECT_FALSE(moved.items[0].recoveryURL);  // one volume: a rename, no Trash
    // A different file now sits at the source path of the first item. It blocks that item alone;
    // b.txt still goes back.
    writeFile(path("a.txt"), "a newcomer");

    const OperationReceipt back = undone(moved.id);
    EXPECT_EQ(back.status, OperationStatus::partial);
    EXPECT_EQ(back.message, preservedMessage);
    expectPreserved(back.items[0], occupiedText);
    EXPECT_EQ(back.items[1].status, OperationItemStatus::undone);
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("a newcomer"));
    EXPECT_EQ(readFile(path("dest/a.txt")), QByteArray("contents of a.txt"));
    EXPECT_EQ(readFile(path("b.txt")), QByteArray("contents of b.txt"));
    EXPECT_FALSE(exists(path("dest/b.txt")));
    // Neither the newcomer nor the kept result was pushed into the Trash to make room.
    EXPECT_TRUE(trashEntries().isEmpty());
}

TEST_F(UndoTest, RenamesGoBackByName)
{
    // On a case-sensitive folder a change of case leaves the old name free: straight back,
    // no undo staging location.
    const OperationReceipt renamed =
        executed(planned(OperationKind::rename, {"a.txt"}, std::nullopt, QStringLiteral("A.txt")));
    ASSERT_EQ(renamed.status, OperationStatus::completed);
    auto stream = engine->updates();
    const OperationReceipt back = undone(renamed.id);
    EXPECT_EQ(back.status, OperationStatus::undone);
    // A staging location would show up in a journal write before the move, so the writes are
    // searched as well as the final state.
    for (const OperationReceipt& write : drain(*stream))
        EXPECT_FALSE(write.items[0].stagingURL);
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("contents of a.txt"));
    EXPECT_FALSE(exists(path("A.txt")));
}

TEST_F(UndoTest, ARenameWhoseSourcePathNamesTheResultGoesThroughTheUndoStagingName)
{
    // A hard link makes the source path name the result itself, as a change of case does
    // on a folder that ignores case.
    writeFile(path("result.txt"), "renamed item");
    const auto linkSource = [&] {
        ASSERT_EQ(::link(QFile::encodeName(path("result.txt")).constData(),
                         QFile::encodeName(path("source.txt")).constData()),
                  0);
    };
    // The link has to exist before the receipt is recorded. Adding a hard link alters the file's
    // metadata, and doing it first keeps that from happening between the fingerprint and the undo.
    linkSource();
    const OperationReceipt receipt = recordedRename(QStringLiteral("source.txt"), QStringLiteral("result.txt"));
    const QString staging = path(QStringLiteral(".dozi-undo-") + uuidText(receipt.items[0].id));

    // The staging location is on record before anything moves.
    std::atomic<int> stagedWrites{0};
    // Picks out the write made before the first rename: location set, item still succeeded, no
    // error yet. The later writes for the refused item carry the same location together with an
    // error, so they are not counted and the total stays at one.
    engine->setJournalObserver([&](const OperationReceipt& write) {
        const OperationItemResult& item = write.items[0];
        if (item.stagingURL && item.status == OperationItemStatus::succeeded && !item.error) {
            ++stagedWrites;
            EXPECT_EQ(*item.stagingURL, fileUrl(staging));
            EXPECT_FALSE(exists(staging));
            EXPECT_TRUE(exists(path("result.txt")));
        }
    });
    // The second rename finds the source path taken (by the link): the item goes back to
    // where it was and the staging location stays recorded.
    const OperationReceipt refused = undone(receipt.id);
    // The observer expects the first item's staging name and would fail on the writes of the
    // second undo below.
    engine->setJournalObserver({});
    EXPECT_EQ(stagedWrites.load(), 1);
    EXPECT_EQ(refused.status, OperationStatus::partial);
    // The reason is the system's EEXIST, not occupiedText: the source path names the very file
    // being undone, so the check for a foreign occupant lets it through, and only the second
    // rename finds the name taken.
    expectPreserved(refused.items[0], Error::posix(EEXIST, path("source.txt")).text());
    EXPECT_EQ(refused.items[0].stagingURL, fileUrl(staging));
    EXPECT_EQ(readFile(path("result.txt")), QByteArray("renamed item"));
    EXPECT_TRUE(exists(path("source.txt")));
    EXPECT_FALSE(exists(staging));

    // When the source path frees up between the two renames, the item arrives at it.
    ASSERT_EQ(::unlink(QFile::encodeName(path("source.txt")).constData()), 0);
    writeFile(path("result2.txt"), "second item");
    ASSERT_EQ(::link(QFile::encodeName(path("result2.txt")).constData(),
                     QFile::encodeName(path("source2.txt")).constData()),
              0);
    const OperationReceipt second = recordedRename(QStringLiteral("source2.txt"), QStringLiteral("result2.txt"));
    const QString staging2 = path(QStringLiteral(".dozi-undo-") + uuidText(second.items[0].id));
    QString seen;
    // Called with the place an item has just reached. At the staging name the item is between its
    // two renames, so removing the link here frees the source path just in time. On a folder that
    // ignores case, the first rename frees it by itself.
    engine->setUndoMoveObserver([&](const QUrl& at) {
        if (urlName(at) != QStringLiteral(".dozi-undo-") + uuidText(second.items[0].id))
            return;
        seen = urlPath(at);
        EXPECT_TRUE(exists(staging2));
        EXPECT_FALSE(exists(path("result2.txt")));
        ::unlink(QFile::encodeName(path("source2.txt")).constData());
    });
    const OperationReceipt back = undone(second.id);
    engine->setUndoMoveObserver({});
    // Proves that the observer ran at the staging name. Without this, the checks inside it could
    // be skipped and the test would still pass.
    EXPECT_EQ(seen, staging2);
    EXPECT_EQ(back.status, OperationStatus::undone);
    EXPECT_EQ(back.items[0].status, OperationItemStatus::undone);
    EXPECT_FALSE(back.items[0].stagingURL);
    EXPECT_EQ(readFile(path("source2.txt")), QByteArray("second item"));
    EXPECT_FALSE(exists(path("result2.txt")));
    EXPECT_FALSE(exists(staging2));
}

TEST_F(UndoTest, TagsAreWrittenBack)
{
    writeFile(path("tagged.txt"), "t");
    // One file starts with a tag and the other with none, so undo has to restore an earlier list
    // in one case and an empty one in the other.
    ASSERT_TRUE(FileTagMetadata::setNames(url("tagged.txt"), {QStringLiteral("Red")}).ok());
    const OperationReceipt tagged =
        executed(planned(OperationKind::tags, {"tagged.txt", "a.txt"}, std::nullopt, std::nullopt,
                         {QStringLiteral("Blue"), QStringLiteral("Green")}));
    ASSERT_EQ(tagged.status, OperationStatus::completed);
    EXPECT_EQ(*FileTagMetadata::names(url("a.txt")), (QStringList{QStringLiteral("Blue"), QStringLiteral("Green")}));

    const OperationReceipt back = undone(tagged.id);
    EXPECT_EQ(back.status, OperationStatus::undone);
    EXPECT_EQ(*FileTagMetadata::names(url("tagged.txt")), QStringList{QStringLiteral("Red")});
    EXPECT_TRUE(FileTagMetadata::names(url("a.txt"))->isEmpty());
    // Tags are put back in place on the same file; nothing passes through the Trash.
    EXPECT_TRUE(trashEntries().isEmpty());
}

TEST_F(UndoTest, CancellationStopsTheWalk)
{
    // Stopped once the last item has been reversed: the others stay as they were.
    {
        const OperationReceipt copy = copyOfThree(QStringLiteral("one"));
        engine->setJournalObserver([&](const OperationReceipt& write) {
            // The test for running matters: the final write also shows c as undone, and a stop
            // requested there would come after the walk instead of during it.
            if (write.status == OperationStatus::running && write.items[2].status == OperationItemStatus::undone)
                engine->cancel(copy.id);
        });
        const OperationReceipt back = undone(copy.id);
        engine->setJournalObserver({});
        EXPECT_EQ(back.status, OperationStatus::partial);
        EXPECT_EQ(back.message, stoppedMessage);
        EXPECT_EQ(back.items[2].status, OperationItemStatus::undone);
        for (size_t i : {0, 1}) {
            EXPECT_EQ(back.items[i].status, OperationItemStatus::succeeded);
            // Items the walk never reached carry no reason, unlike the item that is being read
            // when the stop arrives, as the next case shows.
            EXPECT_FALSE(back.items[i].error);
            EXPECT_TRUE(exists(*back.items[i].destination));
        }
        EXPECT_FALSE(exists(path("one/dest/c.txt")));
        // The stop request is used up by the undo it stopped. If it stayed recorded, it would stop
        // the next undo of the same receipt before any item was tried.
        EXPECT_FALSE(probe->cancellationRecorded(copy.id));
    }
    // Stopped while the last item's result is read: that item is kept with the reason.
    {
        const OperationReceipt copy = copyOfThree(QStringLiteral("two"));
        class CancelAt : public OperationFiles::Observer {
        public:
            CancelAt(QString target, FileOperationEngine& engine) : target_(std::move(target)), engine_(engine) {}
            void inspected(const QByteArray& p) override
            {
                if (QString::fromUtf8(p) == target_)
                    engine_.cancel();
            }
            QString target_;
            FileOperationEngine& engine_;
        } cancelAt(path("two/dest/c.txt"), *engine);
        // Installed only after the copy is complete, because the copy inspects its own result at
        // this path and would be cancelled instead of the undo.
        OperationFiles::ScopedObserver observing(cancelAt);
        const OperationReceipt back = undone(copy.id);
        EXPECT_EQ(back.status, OperationStatus::partial);
        EXPECT_EQ(back.message, stoppedMessage);
        expectPreserved(back.items[2], itemStoppedText);
        EXPECT_FALSE(back.items[1].error);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            EXPECT_TRUE(exists(path(QStringLiteral("two/dest/") + QString::fromLatin1(name))));
    }
    // A stop request recorded before the undo: nothing is reversed.
    {
        const OperationReceipt copy = copyOfThree(QStringLiteral("three"));
        // Given by id while nothing is running, the request is recorded and met by the undo when
        // it starts. That undo writes just its running and final receipts, hence the two writes
        // counted below.
        engine->cancel(copy.id);
        auto stream = engine->updates();
        const OperationReceipt back = undone(copy.id);
        EXPECT_EQ(drain(*stream).size(), 2u);
        EXPECT_EQ(back.status, OperationStatus::partial);
        EXPECT_EQ(back.message, stoppedMessage);
        for (const OperationItemResult& item : back.items) {
            EXPECT_EQ(item.status, OperationItemStatus::succeeded);
            EXPECT_FALSE(item.error);
        }
    }
    // Stopped after the last item was reversed: undone, with the stopped message.
    {
        const OperationReceipt copy = copyOfThree(QStringLiteral("four"));
        engine->setJournalObserver([&](const OperationReceipt& write) {
            // The walk goes from last to first, so items[0] is the last one reversed and the stop
            // comes too late to spare anything. The status follows the items and is undone, while
            // the message still tells of the stop.
            if (write.status == OperationStatus::running && write.items[0].status == OperationItemStatus::undone)
                engine->cancel();
        });
        const OperationReceipt back = undone(copy.id);
        engine->setJournalObserver({});
        EXPECT_EQ(back.status, OperationStatus::undone);
        EXPECT_EQ(back.message, stoppedMessage);
    }
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(UndoTest, AnUndoAskedForAsTheOperationWritesItsEndWaitsForTheTurn)
{
    // Asked for between the operation's last write (which windows show at once) and its turn
    // given back, as Ctrl+Z pressed on the shown end may be.
    std::atomic<bool> asked{false};
    std::future<Result<OperationReceipt>> undoing;
    // Starts as ready so that the check for timeout fails if the undo was never asked for.
    std::future_status waited = std::future_status::ready;
    engine->setJournalObserver([&](const OperationReceipt& written) {
        // The status is tested first, so the copy's earlier writes do not use up the flag; the
        // exchange then lets only one completed write start an undo.
        if (written.status != OperationStatus::completed || asked.exchange(true))
            return;
        // Undo must be asked for on another thread: called directly here, it would wait for a turn
        // that its own caller is holding. The id is copied because the receipt belongs to the
        // callback.
        undoing = std::async(std::launch::async, [this, id = written.id] { return engine->undo(id); });
        // While the observer waits, the copy cannot return and give back its turn, so the undo has
        // to be still unanswered after 300 ms. It can finish only once this callback has returned.
        waited = undoing.wait_for(std::chrono::milliseconds(300));
    });
    const OperationReceipt copy = copyOfThree();
    engine->setJournalObserver({});
    ASSERT_TRUE(undoing.valid());
    EXPECT_EQ(waited, std::future_status::timeout) << "the undo was answered while the copy held its turn";
    const Result<OperationReceipt> back = undoing.get();
    ASSERT_TRUE(back.ok()) << back.error().text().toStdString();
    EXPECT_EQ(back->id, copy.id);
    EXPECT_EQ(back->status, OperationStatus::undone);
}

TEST_F(UndoTest, Refusals)
{
    const OperationReceipt copy = copyOfThree();
    // A refusal must leave no trace, so the record's version and content are compared before and
    // after. An unknown id is held to the same rule: no record may appear for it.
    const auto refusedWith = [&](const QUuid& id, const QString& text) {
        const quint64 writes = probe->version(id);
        const std::optional<OperationReceipt> before = stored(id);
        const Result<OperationReceipt> refused = engine->undo(id);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text(), text);
        EXPECT_EQ(probe->version(id), writes);
        EXPECT_EQ(stored(id), before);
    };

    // Busy: an operation runs, or a lease is held.
    std::atomic<bool> release{false};
    // Replaces the real work on an item with a wait, which keeps the operation running for as long
    // as the test needs; the outcome is then reported without touching a file.
    engine->setItemWork([&](const OperationItemStep& step) -> OperationItemOutcome {
        waitUntil([&] { return release.load(); });
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });
    const FileOperationPlan other = copyPlan(dir.url(), 1);
    QFuture<Result<OperationReceipt>> running = engine->run([&] { return engine->execute(other); });
    // Undo is asked for only once the operation is recorded as active; earlier, it could be
    // accepted instead of refused.
    ASSERT_TRUE(waitUntil([&] { return probe->active() == other.id; }));
    refusedWith(copy.id, QStringLiteral("Another file operation is still running."));
    release = true;
    running.waitForFinished();
    const Result<QUuid> lease = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
    ASSERT_TRUE(lease.ok());
    refusedWith(copy.id, QStringLiteral("Another file operation is still running."));
    // The lease has to be ended before the next checks, or the busy refusal would hide the reasons
    // they look for.
    ASSERT_TRUE(engine->endExternalMaintenance(*lease, QStringLiteral("Emptied")).ok());

    refusedWith(QUuid::createUuid(), QStringLiteral("This operation's recovery receipt is unavailable."));

    const QString cannot =
        QStringLiteral("This operation cannot be undone automatically. Review its recovery details.");
    // This receipt has a succeeded item and is refused all the same, so the interrupted status
    // alone is enough. The next one has a failed and a skipped item, so there is nothing to
    // reverse.
    OperationReceipt interrupted = receiptWith(OperationStatus::interrupted, 5, 1);
    interrupted.items[0].status = OperationItemStatus::succeeded;
    OperationReceipt nothingDone = receiptWith(OperationStatus::failed, 6, 2);
    nothingDone.items[0].status = OperationItemStatus::failed;
    nothingDone.items[1].status = OperationItemStatus::skipped;
    for (const OperationReceipt& receipt : {interrupted, nothingDone}) {
        ASSERT_TRUE(probe->persist(receipt).ok());
        refusedWith(receipt.id, cannot);
    }
    // The copy was refused twice while the engine was busy and can still be undone now. After that
    // no item is left to reverse, so a further undo is refused.
    ASSERT_EQ(undone(copy.id).status, OperationStatus::undone);
    refusedWith(copy.id, cannot);

    // A record that cannot be read: the store's error.
    const QUuid unreadable = QUuid::createUuid();
    // Put straight into the database, since the store writes receipts only from valid objects.
    RawDatabase(databasePath()).insert(OperationReceipt::key(unreadable), "not json");
    const Result<OperationReceipt> failed = engine->undo(unreadable);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().isFileOperation(Error::FileOperationCase::invalid));
    // The failed read must not leave the engine marked as busy, or every later operation would be
    // refused.
    EXPECT_FALSE(engine->hasActiveOperation());
}

} // namespace
} // namespace dozi::test
