// An undo stopped by a full disk: the data folder is a small tmpfs of its own, filled while
// the undo runs, so that the journal can no longer be written after an item has been
// reversed on disk. Once space is freed, undoing again finishes the rest. Mounting needs
// root (CI runs the tests as root); elsewhere the test is skipped and says why.
//
// And an undo of a move between volumes stopped between its two steps, or after both
// before its record: the journal refuses the write there.
#include "OperationFixture.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dozi::test {
namespace {

class StoppedUndoTest : public OperationTest {
protected:
    void TearDown() override
    {
        OperationTest::TearDown();
        store.reset();
    }

    // An engine whose journal lives on the small file system.
    void openEngineOnSmallDisk()
    {
        probe.reset();
        engine.reset();
        store.reset();
        auto opened = SQLiteStore::open(fileUrl(small.file(QStringLiteral("Dozi.sqlite"))));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_unique<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
    }

    // Writes a file on the small file system until it has no room left.
    void fillDisk()
    {
        const QByteArray filler = QFile::encodeName(small.file(QStringLiteral("filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(64 * 1024, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const QByteArray byte(1, 'f');
        while (::write(fd, byte.constData(), 1) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    void freeDisk() { QFile::remove(small.file(QStringLiteral("filler"))); }

    ScratchMount small{"4m"};
};

TEST_F(StoppedUndoTest, AnUndoStoppedByAFullDiskIsFinishedOnceThereIsRoomAgain)
{
    DOZI_REQUIRE_SCRATCH_MOUNT(small);
    constexpr int count = 30;
    constexpr int beforeFull = 12;
    for (const OperationKind kind : {OperationKind::trash, OperationKind::copy}) {
        SCOPED_TRACE(caseName(kind).toStdString());
        removeTree(path("src"));
        removeTree(path("dest"));
        removeTree(path("data"));
        makeDir(path("src"));
        makeDir(path("dest"));
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("src/f%1.txt").arg(i);
            writeFile(path(names.back()), QByteArray("contents of ") + names.back().toUtf8());
        }
        openEngineOnSmallDisk();
        const OperationReceipt done = executed(planned(kind, names, kind == OperationKind::copy
                                                                        ? std::optional(QStringLiteral("dest"))
                                                                        : std::nullopt));
        ASSERT_EQ(done.status, OperationStatus::completed);
        // A fresh start: the write-ahead log begins empty, so every later write needs room.
        openEngineOnSmallDisk();

        engine->setJournalObserver([&](const OperationReceipt& receipt) {
            const auto undone = std::count_if(receipt.items.begin(), receipt.items.end(), [](const auto& item) {
                return item.status == OperationItemStatus::undone;
            });
            if (undone == beforeFull && receipt.status == OperationStatus::running)
                fillDisk();
        });
        const Result<OperationReceipt> stopped = engine->undo(done.id);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error().text(), QStringLiteral("The disk is full"));
        engine->setJournalObserver({});

        freeDisk();
        const Result<OperationReceipt> again = engine->undo(done.id);
        ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
        EXPECT_EQ(again->status, OperationStatus::undone);
        for (const OperationItemResult& item : again->items)
            EXPECT_EQ(item.status, OperationItemStatus::undone) << item.error.value_or(QString()).toStdString();

        // Every file is back at its source; copies lie in the Trash, each with its record.
        for (const QString& name : names)
            EXPECT_EQ(readFile(path(name)), QByteArray("contents of ") + name.toUtf8());
        EXPECT_TRUE(QDir(path("dest")).isEmpty());
        QStringList infos;
        for (const QString& info : trashEntries(QStringLiteral("info")))
            infos << info.chopped(QStringLiteral(".trashinfo").size());
        EXPECT_EQ(infos, trashEntries());
        EXPECT_EQ(infos.size(), kind == OperationKind::copy ? count : 0);

        expectEveryRecordJsonText();
        probe.reset();
        engine.reset();
        store.reset();
        for (const char* file : {"Dozi.sqlite", "Dozi.sqlite-wal", "Dozi.sqlite-shm", "Dozi.lock"})
            QFile::remove(small.file(QString::fromLatin1(file)));
    }
}

TEST_F(StoppedUndoTest, AnUndoRefusedByAFullDiskBeforeAnyItemMovedSaysSo)
{
    // The disk fills once the undo is on record, before the first copy's place in the Trash
    // can be: nothing moves, the refusal names the full disk, and the receipt, read again,
    // says that nothing was restored.
    DOZI_REQUIRE_SCRATCH_MOUNT(small);
    makeDir(path("src"));
    makeDir(path("dest"));
    writeFile(path("src/a.txt"), "contents of a");
    writeFile(path("src/b.txt"), "contents of b");
    openEngineOnSmallDisk();
    const OperationReceipt done = executed(planned(OperationKind::copy, {"src/a.txt", "src/b.txt"}, QStringLiteral("dest")));
    ASSERT_EQ(done.status, OperationStatus::completed);
    openEngineOnSmallDisk();
    engine->setJournalObserver([&](const OperationReceipt& receipt) {
        if (receipt.message == FileOperationEngine::undoInProgressMessage)
            fillDisk();
    });
    const Result<OperationReceipt> refused = engine->undo(done.id);
    engine->setJournalObserver({});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), QStringLiteral("The disk is full"));
    EXPECT_EQ(readFile(path("dest/a.txt")), QByteArray("contents of a"));
    EXPECT_EQ(readFile(path("dest/b.txt")), QByteArray("contents of b"));

    freeDisk();
    const Result<std::vector<OperationReceipt>> read = engine->history();
    ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().status, OperationStatus::completed);
    EXPECT_EQ(read->front().message, QStringLiteral("Nothing was restored: the undo stopped before it changed any item. "
                                                    "Undo again to restore the items."));
    const Result<OperationReceipt> again = engine->undo(done.id);
    ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
    EXPECT_EQ(again->status, OperationStatus::undone);
    EXPECT_TRUE(QDir(path("dest")).isEmpty());
    probe.reset();
    engine.reset();
    store.reset();
}

TEST_F(StoppedUndoTest, AnUndoOfAMoveBetweenVolumesStoppedMidwayIsFinishedByTheNext)
{
    // The original comes back out of its Trash first, then the copy goes to the Trash of its
    // own volume, its place there recorded before it moves. Stopped at the record of that
    // place (the original back, the copy still there), or at the item's record (both done).
    ScratchMount other;
    DOZI_REQUIRE_SCRATCH_MOUNT(other);
    for (const char* refused : {"\"stagingURL\"", "\"status\":\"undone\""}) {
        SCOPED_TRACE(refused);
        removeTree(path("data"));
        removeTree(path("src"));
        makeDir(path("src"));
        writeFile(path("src/moved.txt"), "contents of moved.txt");
        const OperationReceipt done = executed(planned(OperationKind::move, {"src/moved.txt"}, other.path()));
        ASSERT_EQ(done.status, OperationStatus::completed);
        ASSERT_TRUE(done.items[0].recoveryURL);

        {
            RawDatabase raw(databasePath());
            for (const char* event : {"INSERT", "UPDATE"})
                raw.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON records WHEN instr(NEW.key, '%2') = 1 "
                                        "AND instr(CAST(NEW.value AS TEXT), '%3') > 0 "
                                        "BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END")
                             .arg(QLatin1String(event), ReceiptJournal::itemsKey(done.id), QLatin1String(refused))
                             .toUtf8()
                             .constData());
        }
        const Result<OperationReceipt> stopped = engine->undo(done.id);
        ASSERT_FALSE(stopped.ok());
        EXPECT_TRUE(stopped.error().text().contains(QStringLiteral("disk refused the write")));
        EXPECT_EQ(readFile(path("src/moved.txt")), QByteArray("contents of moved.txt"));
        {
            RawDatabase raw(databasePath());
            raw.exec("DROP TRIGGER refuse_INSERT");
            raw.exec("DROP TRIGGER refuse_UPDATE");
        }

        const Result<OperationReceipt> again = engine->undo(done.id);
        ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
        EXPECT_EQ(again->status, OperationStatus::undone)
            << again->items[0].error.value_or(QString()).toStdString();
        EXPECT_EQ(readFile(path("src/moved.txt")), QByteArray("contents of moved.txt"));
        EXPECT_FALSE(exists(other.file(QStringLiteral("moved.txt"))));
        ASSERT_TRUE(again->items[0].recoveryURL);
        EXPECT_EQ(readFile(urlPath(*again->items[0].recoveryURL)), QByteArray("contents of moved.txt"));
        EXPECT_TRUE(urlPath(*again->items[0].recoveryURL).startsWith(other.path()));
        EXPECT_TRUE(trashEntries().isEmpty());
        EXPECT_TRUE(trashEntries(QStringLiteral("info")).isEmpty());
        removeTree(other.file(QStringLiteral(".Trash-0")));
    }
}

} // namespace
} // namespace dozi::test
