// An undo stopped by a full disk: the data folder is a small tmpfs of its own, filled while
// the undo runs, so that the journal can no longer be written after an item has been
// reversed on disk. Once space is freed, undoing again finishes the rest. Mounting needs
// root (CI runs the tests as root); elsewhere the test is skipped and says why.
#include "OperationFixture.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dozi::test {
namespace {

class UndoFullDiskTest : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        mountPoint = path(QStringLiteral("small"));
        makeDir(mountPoint);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=4m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs as the data folder (root only): " << std::strerror(errno);
        mounted = true;
    }

    void TearDown() override
    {
        OperationTest::TearDown();
        store.reset();
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    // An engine whose journal lives on the small file system.
    void openEngineOnSmallDisk()
    {
        probe.reset();
        engine.reset();
        store.reset();
        auto opened = SQLiteStore::open(fileUrl(mountPoint + QStringLiteral("/Dozi.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_unique<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
    }

    // Writes a file on the small file system until it has no room left.
    void fillDisk()
    {
        const QByteArray filler = QFile::encodeName(mountPoint + QStringLiteral("/filler"));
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

    void freeDisk() { QFile::remove(mountPoint + QStringLiteral("/filler")); }

    QString mountPoint;
    bool mounted = false;
};

TEST_F(UndoFullDiskTest, AnUndoStoppedByAFullDiskIsFinishedOnceThereIsRoomAgain)
{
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
        EXPECT_EQ(stopped.error().text(), QStringLiteral("database or disk is full"));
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
            QFile::remove(mountPoint + QLatin1Char('/') + QString::fromLatin1(file));
    }
}

} // namespace
} // namespace dozi::test
