// A process that dies in the middle of an operation or an undo: the next engine on the same
// journal reports the receipt interrupted, and the files on disk are where the receipt says
// they may be. Nothing is published twice and no item is lost.
//
// The child is dozi-bench. DOZI_BENCH_PAUSE_AT makes it write a marker and stop itself at
// the chosen point; the test then kills it with SIGKILL.
#include "common/FileUrl.h"
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "operations/OperationFiles.h"
#include "platform/SystemTrashProvider.h"
#include "storage/SQLiteStore.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>

#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

namespace dozi::test {
namespace {

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The processes whose parent is `parent`.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << pid;
    }
    return children;
}

// The state letter of a process ('T' when stopped).
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"data", "xdg", "home", "src", "dest"})
            makeDir(path(QString::fromLatin1(sub)));
        // The engine of the next launch runs here: it shares the child's Trash.
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("xdg"))));
    }

    void TearDown() override
    {
        engine.reset();
        store.reset();
    }

    QString path(const QString& relative) const { return dir.file(relative); }

    QProcessEnvironment environment(const QString& pauseAt = {}) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("xdg")));
        env.insert(QStringLiteral("DOZI_DATA_DIRECTORY"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("DOZI_BENCH_PAUSE_MARKER"), marker());
        // A sanitizer build's child checks itself as the tests do, minus the leak report
        // that a killed process never gets to.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!pauseAt.isEmpty())
            env.insert(QStringLiteral("DOZI_BENCH_PAUSE_AT"), pauseAt);
        return env;
    }

    QString marker() const { return path(QStringLiteral("paused")); }

    // Runs dozi-bench to its end; returns its exit code and standard output.
    std::pair<int, QByteArray> runToEnd(const QStringList& arguments)
    {
        QProcess child;
        child.setProcessEnvironment(environment());
        child.setWorkingDirectory(dir.path());
        child.start(QStringLiteral(DOZI_BENCH_PATH), arguments);
        EXPECT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
        return {child.exitCode(), child.readAllStandardOutput()};
    }

    // Runs dozi-bench until it stops at `pauseAt`, then kills it with SIGKILL; `beforeKill`
    // sees the stopped process first.
    void killAt(const QString& pauseAt, const QStringList& arguments,
                const std::function<void(qint64 pid)>& beforeKill = {})
    {
        QFile::remove(marker());
        QProcess child;
        child.setProcessEnvironment(environment(pauseAt));
        child.setWorkingDirectory(dir.path());
        child.start(QStringLiteral(DOZI_BENCH_PATH), arguments);
        ASSERT_TRUE(child.waitForStarted());
        const qint64 pid = child.processId();
        const bool paused = waitUntil([&] { return exists(marker()) || child.state() == QProcess::NotRunning; });
        ASSERT_TRUE(paused && exists(marker()))
            << "the child did not reach " << pauseAt.toStdString() << ": "
            << child.readAllStandardError().toStdString() << child.readAllStandardOutput().toStdString();
        ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'T'; }));
        if (beforeKill)
            beforeKill(pid);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(readFile(marker()).startsWith(pauseAt.section(QLatin1Char(':'), 0, 0).toUtf8()));
    }

    // The engine of the next launch, on the same journal.
    void relaunch()
    {
        engine.reset();
        auto opened = SQLiteStore::open(fileUrl(path(QStringLiteral("data/Dozi.sqlite"))));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_unique<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
    }

    // The one receipt an earlier process left, as the next launch's history shows it.
    OperationReceipt onlyReceipt()
    {
        relaunch();
        Result<std::vector<OperationReceipt>> history = engine->history();
        EXPECT_TRUE(history.ok());
        EXPECT_EQ(history.ok() ? history->size() : 0u, 1u);
        return history.ok() && !history->empty() ? history->front() : OperationReceipt();
    }

    void expectInterrupted(const OperationReceipt& receipt)
    {
        EXPECT_EQ(receipt.status, OperationStatus::interrupted);
        EXPECT_EQ(receipt.message, QStringLiteral("Dozi stopped during this operation. Inspect source, destination and "
                                                  "any staging location before creating a new operation. Nothing has "
                                                  "been replayed."));
        EXPECT_TRUE(receipt.completedAt);
        // Such a receipt stays a record to act on; it is never undone or replayed.
        const Result<OperationReceipt> undo = engine->undo(receipt.id);
        ASSERT_FALSE(undo.ok());
        EXPECT_EQ(undo.error().text(),
                  QStringLiteral("This operation cannot be undone automatically. Review its recovery details."));
    }

    // Every file under `root` with the given contents, wherever it is.
    QStringList filesWith(const QByteArray& contents, const QString& root = {})
    {
        QStringList found;
        QDirIterator it(root.isEmpty() ? dir.path() : root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QStringLiteral("/data/")) && it.fileInfo().size() == contents.size()
                && readFile(file) == contents)
                found << file;
        }
        found.sort();
        return found;
    }

    QStringList entries(const QString& folder)
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }

    void writeSources(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            writeFile(path(QStringLiteral("src/") + QString::fromLatin1(name)), QByteArray("contents of ") + name);
    }

    static QByteArray contentsOf(const char* name) { return QByteArray("contents of ") + name; }

    // On fresh folders, one operation of `kind` run to its end by its own process: a.txt, b.txt
    // and a folder (a.txt alone renamed to renamed.txt, or tagged Red and Work), moved or
    // copied into dest. Its receipt, as the process printed it.
    Result<OperationReceipt> freshlyRun(const QByteArray& kind)
    {
        engine.reset();
        for (const char* sub : {"data", "dest", "xdg", "src"}) {
            QDir(path(QString::fromLatin1(sub))).removeRecursively();
            makeDir(path(QString::fromLatin1(sub)));
        }
        writeSources({"a.txt", "b.txt"});
        makeDir(path(QStringLiteral("src/folder")));
        writeFile(path(QStringLiteral("src/folder/inner.txt")), contentsOf("inner.txt"));
        QStringList arguments{QStringLiteral("run"), QString::fromLatin1(kind)};
        if (kind == "rename")
            arguments << QStringLiteral("src/a.txt") << QStringLiteral("--name") << QStringLiteral("renamed.txt");
        else if (kind == "tags")
            arguments << QStringLiteral("src/a.txt") << QStringLiteral("--tags") << QStringLiteral("Red,Work");
        else
            arguments << QStringLiteral("src/a.txt") << QStringLiteral("src/b.txt") << QStringLiteral("src/folder");
        if (kind == "move" || kind == "copy")
            arguments << QStringLiteral("--to") << QStringLiteral("dest");
        const auto [status, output] = runToEnd(arguments);
        EXPECT_EQ(status, 0);
        return OperationReceipt::fromJson(QJsonDocument::fromJson(output).object());
    }

    // The names the Trash holds records for (its info files less their suffix).
    QStringList trashRecords()
    {
        QStringList names;
        for (const QString& info : entries(QStringLiteral("xdg/Trash/info")))
            names << info.chopped(QStringLiteral(".trashinfo").size());
        return names;
    }

    TempDir dir;
    std::shared_ptr<SQLiteStore> store;
    std::unique_ptr<FileOperationEngine> engine;
};

TEST_F(CrashTest, KilledWhileQueued)
{
    writeSources({"a.txt", "b.txt"});
    killAt(QStringLiteral("queued"), {"run", "copy", "src/a.txt", "src/b.txt", "--to", "dest"});

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    for (const OperationItemResult& item : receipt.items) {
        EXPECT_EQ(item.status, OperationItemStatus::pending);
        EXPECT_FALSE(item.stagingURL);
    }
    EXPECT_TRUE(entries(QStringLiteral("dest")).isEmpty());
    EXPECT_EQ(readFile(path("src/a.txt")), contentsOf("a.txt"));
    EXPECT_EQ(readFile(path("src/b.txt")), contentsOf("b.txt"));

    // Nothing was replayed: a fresh run publishes each copy once.
    engine.reset();
    EXPECT_EQ(runToEnd({"run", "copy", "src/a.txt", "src/b.txt", "--to", "dest"}).first, 0);
    EXPECT_EQ(entries(QStringLiteral("dest")), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(CrashTest, KilledMidCopyOfALargeFile)
{
    // 96 MiB of data that no copy can skip as holes.
    {
        QFile big(path("src/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 96; ++i) {
            for (int j = 0; j < block.size(); j += 4096)
                block[j] = char(i * 31 + j / 4096);
            ASSERT_EQ(big.write(block), block.size());
        }
    }
    const Result<FileFingerprint> before = OperationFiles::fingerprint(fileUrl(path("src/big.bin")));
    ASSERT_TRUE(before.ok());
    killAt(QStringLiteral("mid-copy:1"), {"run", "copy", "src/big.bin", "--to", "dest"});

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    ASSERT_EQ(receipt.items.size(), 1u);
    const OperationItemResult& item = receipt.items[0];
    EXPECT_EQ(item.status, OperationItemStatus::pending);
    // The partial copy is where the receipt says, and nothing was published.
    ASSERT_TRUE(item.stagingURL);
    EXPECT_EQ(urlName(*item.stagingURL),
              QStringLiteral(".dozi-") + uuidText(receipt.id) + QLatin1Char('-') + uuidText(item.id));
    EXPECT_EQ(entries(QStringLiteral("dest")), QStringList{urlName(*item.stagingURL)});
    const QFileInfo staged(urlPath(*item.stagingURL));
    EXPECT_GT(staged.size(), 0);
    EXPECT_LE(staged.size(), before->byteCount);
    const Result<FileFingerprint> after = OperationFiles::fingerprint(fileUrl(path("src/big.bin")));
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, *before);
}

TEST_F(CrashTest, KilledWhileACopyWaitsOnAShareThatStoppedAnswering)
{
    // The share's server stops in the middle of the copy's data and the process is killed while
    // the item waits on it: the next launch finds the receipt interrupted, and once the server
    // answers the write it held, nothing is published.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    writeFile(path("src/big.bin"), QByteArray(2 << 20, 'b'));
    makeDir(path("backing"));
    HangingMount share(path("share"), HangingMount::Share{path("backing"), 256 << 10});
    ASSERT_TRUE(share.ok()) << share.error()->toStdString();

    QProcess child;
    child.setProcessEnvironment(environment());
    child.setWorkingDirectory(dir.path());
    child.start(QStringLiteral(DOZI_BENCH_PATH), {"run", "copy", "src/big.bin", "--to", "share"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(share.diedMidWrite());
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    // The kernel lets the process go only once the server answers the write it was given.
    share.answerAgain();
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    ASSERT_EQ(receipt.items.size(), 1u);
    EXPECT_EQ(receipt.items[0].status, OperationItemStatus::pending);
    ASSERT_TRUE(receipt.items[0].stagingURL);
    EXPECT_EQ(QDir(path("backing")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{urlName(*receipt.items[0].stagingURL)});
    EXPECT_EQ(readFile(path("src/big.bin")), QByteArray(2 << 20, 'b'));
}

TEST_F(CrashTest, KilledBetweenItemsOfAMove)
{
    writeSources({"a.txt", "b.txt", "c.txt"});
    killAt(QStringLiteral("item-start:2"), {"run", "move", "src/a.txt", "src/b.txt", "src/c.txt", "--to", "dest"});

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    ASSERT_EQ(receipt.items.size(), 3u);
    EXPECT_EQ(receipt.items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(receipt.items[1].status, OperationItemStatus::pending);
    EXPECT_TRUE(receipt.items[1].stagingURL);
    EXPECT_EQ(receipt.items[2].status, OperationItemStatus::pending);
    EXPECT_FALSE(receipt.items[2].stagingURL);

    // Each item exists exactly once: the first at its recorded destination, the others
    // still at their sources.
    EXPECT_EQ(filesWith(contentsOf("a.txt")), QStringList{urlPath(*receipt.items[0].destination)});
    EXPECT_EQ(filesWith(contentsOf("b.txt")), QStringList{path("src/b.txt")});
    EXPECT_EQ(filesWith(contentsOf("c.txt")), QStringList{path("src/c.txt")});
    EXPECT_FALSE(exists(urlPath(*receipt.items[1].stagingURL)));
    EXPECT_EQ(entries(QStringLiteral("dest")), QStringList{QStringLiteral("a.txt")});
}

TEST_F(CrashTest, KilledAfterPublishing)
{
    // A copy published just before its outcome reached the journal: published once, the
    // original kept, nothing left at the staging name.
    writeSources({"a.txt", "b.txt"});
    killAt(QStringLiteral("after-publish:1"), {"run", "copy", "src/a.txt", "src/b.txt", "--to", "dest"});
    const OperationReceipt copy = onlyReceipt();
    expectInterrupted(copy);
    EXPECT_EQ(copy.items[0].status, OperationItemStatus::pending);
    ASSERT_TRUE(copy.items[0].stagingURL);
    EXPECT_FALSE(exists(urlPath(*copy.items[0].stagingURL)));
    EXPECT_EQ(filesWith(contentsOf("a.txt")), (QStringList{path("dest/a.txt"), path("src/a.txt")}));
    EXPECT_EQ(filesWith(contentsOf("b.txt")), QStringList{path("src/b.txt")});
    EXPECT_EQ(entries(QStringLiteral("dest")), QStringList{QStringLiteral("a.txt")});

    // An item moved to the Trash just before: it is there, once, with the entry that says
    // where it came from.
    engine.reset();
    QDir(path("data")).removeRecursively();
    makeDir(path("data"));
    writeSources({"t.txt"});
    killAt(QStringLiteral("after-publish:1"), {"run", "trash", "src/t.txt"});
    const OperationReceipt trash = onlyReceipt();
    expectInterrupted(trash);
    EXPECT_EQ(trash.items[0].status, OperationItemStatus::pending);
    const QString trashFolder = path("xdg/Trash");
    EXPECT_EQ(filesWith(contentsOf("t.txt")), QStringList{trashFolder + "/files/t.txt"});
    EXPECT_TRUE(readFile(trashFolder + "/info/t.txt.trashinfo").contains("Path=" + QFile::encodeName(path("src/t.txt"))));
}

TEST_F(CrashTest, KilledDuringUndoThenUndoneAgain)
{
    // Killed once the undo is on record (0) and after each item's reversal (1-3, last item
    // first): the next launch shows the operation as far as it was undone, and a second
    // undo restores the rest.
    for (const char* kind : {"copy", "move"}) {
        for (int pause = 0; pause <= 3; ++pause) {
            SCOPED_TRACE(testing::Message() << kind << " killed at undo write " << pause);
            engine.reset();
            for (const char* sub : {"data", "dest", "xdg", "src"}) {
                QDir(path(QString::fromLatin1(sub))).removeRecursively();
                makeDir(path(QString::fromLatin1(sub)));
            }
            writeSources({"a.txt", "b.txt", "c.txt"});
            const auto [status, output] =
                runToEnd({"run", QString::fromLatin1(kind), "src/a.txt", "src/b.txt", "src/c.txt", "--to", "dest"});
            ASSERT_EQ(status, 0);
            const Result<OperationReceipt> done = OperationReceipt::fromJson(QJsonDocument::fromJson(output).object());
            ASSERT_TRUE(done.ok());

            killAt(QStringLiteral("undo-item:%1").arg(pause), {"undo", uuidText(done->id)});
            const OperationReceipt receipt = onlyReceipt();
            ASSERT_EQ(receipt.items.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                const bool reverted = i >= 3 - pause;
                EXPECT_EQ(receipt.items[size_t(i)].status,
                          reverted ? OperationItemStatus::undone : OperationItemStatus::succeeded)
                    << "item " << i;
                if (!reverted) {
                    EXPECT_EQ(receipt.items[size_t(i)], done->items[size_t(i)]);
                }
            }
            EXPECT_TRUE(receipt.completedAt);
            if (pause == 3) {
                EXPECT_EQ(receipt.status, OperationStatus::undone);
                EXPECT_EQ(receipt.message, FileOperationEngine::undoCompletedMessage);
                EXPECT_FALSE(receipt.canUndo());
            } else {
                EXPECT_EQ(receipt.status, pause == 0 ? OperationStatus::completed : OperationStatus::partial);
                // Stopped before any item was put back, it says so.
                EXPECT_EQ(receipt.message,
                          pause == 0 ? QStringLiteral("Nothing was restored: the undo stopped before it changed any "
                                                      "item. Undo again to restore the items.")
                                     : QStringLiteral("Dozi stopped while undoing this operation. Undo again to "
                                                      "restore the remaining items."));
                const Result<OperationReceipt> again = engine->undo(receipt.id);
                ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
                EXPECT_EQ(again->status, OperationStatus::undone);
                for (const OperationItemResult& item : again->items)
                    EXPECT_EQ(item.status, OperationItemStatus::undone);
            }

            // Every item is back at its source once; a copy's copies are in the Trash.
            EXPECT_TRUE(entries(QStringLiteral("dest")).isEmpty());
            for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
                QStringList expected{path(QStringLiteral("src/") + QString::fromLatin1(name))};
                if (QByteArray(kind) == "copy")
                    expected << path(QStringLiteral("xdg/Trash/files/") + QString::fromLatin1(name));
                expected.sort();
                EXPECT_EQ(filesWith(contentsOf(name)), expected);
            }
        }
    }
}

TEST_F(CrashTest, AnUndoKilledBeforeAnItemIsRecordedIsFinishedByTheNextUndo)
{
    // Killed once the N-th item of an undo (last item first) is reversed on disk but not yet
    // recorded (moved back, out of the Trash, to the Trash, its tags written back); for
    // copies also once the place a copy takes in the Trash is recorded before it moves, and
    // once the Trash's own record of it is written before that. The next undo counts every
    // item found where the killed one put it as reversed, finishes the rest, and leaves no
    // Trash record without its item.
    // With `infoLeft`, the Trash record of the item put back last is written back after the
    // kill, as a kill between its move out of the Trash and the removal of its record leaves
    // it.
    const struct {
        const char* kind;
        const char* point;
        int items;
        bool infoLeft = false;
    } cases[] = {
        {"trash", "undo-reverted", 3}, {"trash", "undo-reverted", 3, true}, {"move", "undo-reverted", 3},
        {"rename", "undo-reverted", 1}, {"tags", "undo-reverted", 1},       {"copy", "undo-reverted", 3},
        {"copy", "undo-placed", 3},     {"copy", "trash-info", 3},
    };
    for (const auto& c : cases) {
        for (int n = 1; n <= c.items; ++n) {
            SCOPED_TRACE(testing::Message() << c.kind << " killed at " << c.point << ":" << n
                                            << (c.infoLeft ? " leaving Trash records" : ""));
            const QByteArray kind(c.kind);
            const Result<OperationReceipt> done = freshlyRun(kind);
            ASSERT_TRUE(done.ok());

            QHash<QString, QByteArray> records;
            for (const QString& info : entries(QStringLiteral("xdg/Trash/info")))
                records.insert(info, readFile(path(QStringLiteral("xdg/Trash/info/") + info)));
            killAt(QStringLiteral("%1:%2").arg(QString::fromLatin1(c.point)).arg(n), {"undo", uuidText(done->id)});
            if (c.infoLeft) {
                const QString info = urlName(*done->items[size_t(c.items - n)].destination) + QStringLiteral(".trashinfo");
                ASSERT_TRUE(records.contains(info));
                ASSERT_FALSE(exists(path(QStringLiteral("xdg/Trash/info/") + info)));
                writeFile(path(QStringLiteral("xdg/Trash/info/") + info), records.value(info));
            }
            // The next launch records what it finds put back; an undo finishes the rest.
            OperationReceipt finished = onlyReceipt();
            if (finished.canUndo()) {
                const Result<OperationReceipt> again = engine->undo(finished.id);
                ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
                finished = *again;
            }
            EXPECT_EQ(finished.status, OperationStatus::undone);
            EXPECT_EQ(finished.message, FileOperationEngine::undoCompletedMessage);
            for (const OperationItemResult& item : finished.items)
                EXPECT_EQ(item.status, OperationItemStatus::undone) << item.error.value_or(QString()).toStdString();

            // Every item is back at its source once; a copy's copies are in the Trash once,
            // each with its record there, and nothing else is.
            EXPECT_TRUE(entries(QStringLiteral("dest")).isEmpty());
            const QString trashFiles = path(QStringLiteral("xdg/Trash/files/"));
            for (const char* name : {"a.txt", "b.txt", "inner.txt"}) {
                if ((kind == "rename" || kind == "tags") && QByteArray(name) != "a.txt")
                    continue;
                const QString relative = QByteArray(name) == "inner.txt" ? QStringLiteral("folder/inner.txt")
                                                                          : QString::fromLatin1(name);
                QStringList expected{path(QStringLiteral("src/") + relative)};
                if (kind == "copy")
                    expected << trashFiles + relative;
                expected.sort();
                EXPECT_EQ(filesWith(contentsOf(name)), expected);
            }
            const QStringList infos = trashRecords();
            EXPECT_EQ(infos, entries(QStringLiteral("xdg/Trash/files")));
            if (kind == "tags") {
                errno = 0;
                EXPECT_LT(::lgetxattr(QFile::encodeName(path(QStringLiteral("src/a.txt"))).constData(), "user.xdg.tags",
                                      nullptr, 0),
                          0);
                EXPECT_EQ(errno, ENODATA);
            }
            if (kind == "copy") {
                EXPECT_EQ(infos.size(), 3);
                for (const OperationItemResult& item : finished.items)
                    EXPECT_TRUE(item.recoveryURL && exists(urlPath(*item.recoveryURL)));
            } else {
                EXPECT_TRUE(infos.isEmpty());
            }
        }
    }
}

TEST_F(CrashTest, AnItemPutBackByAKilledUndoAndChangedSinceCountsAsPutBack)
{
    // Killed right after the N-th rename of an undo (last item first): an item out of the
    // Trash, back from the destination or into the Trash, nothing recorded yet. The item is
    // then changed where the rename put it (and, once the next launch has read the journal,
    // a restored one is moved to the Trash again). Its identity still names it: the next
    // launch records it as put back, and undoing again finishes the rest, with no Trash
    // record left without its item.
    const struct {
        const char* kind;
        int items;
        bool trashAgain = false;
    } cases[] = {{"trash", 3}, {"trash", 3, true}, {"move", 3}, {"rename", 1}, {"copy", 3}};
    for (const auto& c : cases) {
        for (int n = 1; n <= c.items; ++n) {
            SCOPED_TRACE(testing::Message() << c.kind << " killed after undo rename " << n
                                            << (c.trashAgain ? ", then trashed again" : ""));
            const QByteArray kind(c.kind);
            const Result<OperationReceipt> done = freshlyRun(kind);
            ASSERT_TRUE(done.ok());

            killAt(QStringLiteral("undo-moved:%1").arg(n), {"undo", uuidText(done->id)});
            // Where the killed rename put the item: back at its source, or (a copy) in the Trash.
            const OperationItemResult& moved = done->items[size_t(c.items - n)];
            const QString changed = kind == "copy" ? path(QStringLiteral("xdg/Trash/files/")) + urlName(*moved.destination)
                                                   : urlPath(*moved.source);
            ASSERT_TRUE(exists(changed)) << changed.toStdString();
            const bool folder = QFileInfo(changed).isDir();
            if (folder)
                writeFile(changed + QStringLiteral("/added.txt"), "added since");
            else
                writeFile(changed, readFile(changed) + " and changed since");
            const QByteArray changedContents = folder ? QByteArray() : readFile(changed);

            const OperationReceipt left = onlyReceipt();
            EXPECT_EQ(left.items[size_t(c.items - n)].status, OperationItemStatus::undone);
            if (c.trashAgain) {
                const Result<FileOperationPlan> plan = engine->plan(OperationKind::trash, {fileUrl(changed)}, std::nullopt,
                                                                    std::nullopt, CollisionPolicy::keepBoth, {});
                ASSERT_TRUE(plan.ok()) << plan.error().text().toStdString();
                const Result<OperationReceipt> again = engine->execute(*plan);
                ASSERT_TRUE(again.ok());
                ASSERT_EQ(again->status, OperationStatus::completed);
            }
            if (n < c.items) {
                const Result<OperationReceipt> again = engine->undo(left.id);
                ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
                EXPECT_EQ(again->status, OperationStatus::undone);
                EXPECT_EQ(again->message, FileOperationEngine::undoCompletedMessage);
                for (const OperationItemResult& item : again->items)
                    EXPECT_EQ(item.status, OperationItemStatus::undone) << item.error.value_or(QString()).toStdString();
            } else {
                EXPECT_EQ(left.status, OperationStatus::undone);
                EXPECT_EQ(left.message, FileOperationEngine::undoCompletedMessage);
            }

            // Every item is where the undo puts it, the changed one as changed; the Trash
            // holds a record for each item it holds and for nothing else.
            EXPECT_TRUE(entries(QStringLiteral("dest")).isEmpty());
            if (!c.trashAgain && !folder) {
                EXPECT_EQ(readFile(changed), changedContents);
            }
            if (kind != "copy" && !c.trashAgain) {
                EXPECT_TRUE(exists(changed));
            }
            const QStringList infos = trashRecords();
            EXPECT_EQ(infos, entries(QStringLiteral("xdg/Trash/files")));
            EXPECT_EQ(infos.size(), kind == "copy" ? 3 : c.trashAgain ? 1 : 0);
        }
    }
}

TEST_F(CrashTest, KilledBetweenTheTrashRecordAndTheMove)
{
    writeSources({"t.txt", "u.txt"});
    killAt(QStringLiteral("trash-info:2"), {"run", "trash", "src/t.txt", "src/u.txt"});
    const QString trash = path("xdg/Trash");
    ASSERT_TRUE(exists(trash + "/info/u.txt.trashinfo"));  // the record written, the item not moved

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    EXPECT_EQ(receipt.items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(receipt.items[1].status, OperationItemStatus::pending);
    // No entry names an item the Trash does not hold; the first item keeps its entry.
    EXPECT_EQ(entries(QStringLiteral("xdg/Trash/info")), QStringList{QStringLiteral("t.txt.trashinfo")});
    EXPECT_EQ(entries(QStringLiteral("xdg/Trash/files")), QStringList{QStringLiteral("t.txt")});
    EXPECT_EQ(filesWith(contentsOf("u.txt")), QStringList{path("src/u.txt")});
}

TEST_F(CrashTest, KilledDuringAnExtractionTheArchiverEndsToo)
{
    // 6,000 files of zeros: small to store, long enough to unpack to be caught at it.
    ZipLayout layout;
    const QByteArray zeros(16 * 1024, '\0');
    for (int i = 0; i < 6000; ++i) {
        ZipEntryLayout entry = dozi::test::file(QByteArray("part-") + QByteArray::number(i) + ".bin", zeros);
        entry.deflate = true;
        layout.entries << entry;
    }
    writeFile(path("src/big.zip"), buildZip(layout));

    QList<qint64> archivers;
    killAt(QStringLiteral("mid-copy:1"), {"run", "extractZIP", "src/big.zip", "--to", "dest"},
           [&](qint64 pid) { archivers = childrenOf(pid); });
    ASSERT_EQ(archivers.size(), 1) << "the archiver was not running when the driver was killed";
    // The kernel ends it with its parent: gone (or only a zombie) within a second.
    EXPECT_TRUE(waitUntil([&] {
        const char state = processState(archivers[0]);
        return state == '?' || state == 'Z' || state == 'X';
    }, std::chrono::seconds(1)));

    const OperationReceipt receipt = onlyReceipt();
    expectInterrupted(receipt);
    ASSERT_EQ(receipt.items.size(), 1u);
    ASSERT_TRUE(receipt.items[0].stagingURL);
    // The partial extraction is where the receipt says, and nothing else is in the folder.
    EXPECT_EQ(entries(QStringLiteral("dest")), QStringList{urlName(*receipt.items[0].stagingURL)});
    EXPECT_FALSE(QDir(urlPath(*receipt.items[0].stagingURL)).isEmpty());
}

// Killed at a random moment (seeded) while running 2,000 items, ten times: every item the
// next launch's history calls done is at its destination, every other one at its source
// or recorded staging place; nothing is lost and nothing published twice. One item may have
// been carried out just before its outcome reached the journal.
class RandomKillTest : public CrashTest {
protected:
    static constexpr int count = 2000;

    QString itemName(int i) const { return QStringLiteral("item-%1.txt").arg(i, 4, 10, QLatin1Char('0')); }
    QByteArray itemContents(int i) const { return "contents of item " + QByteArray::number(i); }

    // Runs `kind` over every item and kills it after `delay`; returns the next launch's
    // receipt, or a receipt of pending items when the kill came before anything was recorded.
    OperationReceipt killedAfter(const QString& kind, std::chrono::milliseconds delay)
    {
        engine.reset();
        for (const char* sub : {"data", "dest", "xdg", "src"}) {
            QDir(path(QString::fromLatin1(sub))).removeRecursively();
            makeDir(path(QString::fromLatin1(sub)));
        }
        QByteArray names;
        for (int i = 0; i < count; ++i) {
            writeFile(path("src/" + itemName(i)), itemContents(i));
            names += QFile::encodeName(path("src/" + itemName(i))) + '\0';
        }
        writeFile(path("names"), names);
        QProcess child;
        child.setProcessEnvironment(environment());
        child.setWorkingDirectory(dir.path());
        QStringList arguments{"run", kind, "--from", path("names")};
        if (kind == QStringLiteral("copy"))
            arguments << "--to" << "dest";
        child.start(QStringLiteral(DOZI_BENCH_PATH), arguments);
        EXPECT_TRUE(child.waitForStarted());
        if (!child.waitForFinished(int(delay.count()))) {
            ::kill(pid_t(child.processId()), SIGKILL);
            EXPECT_TRUE(child.waitForFinished(60000));
        }
        relaunch();
        Result<std::vector<OperationReceipt>> history = engine->history();
        EXPECT_TRUE(history.ok());
        if (history.ok() && !history->empty())
            return history->front();
        OperationReceipt nothing;
        for (int i = 0; i < count; ++i)
            nothing.items.push_back(OperationItemResult());
        return nothing;
    }

    // Where each item's contents are now.
    QHash<QByteArray, QStringList> places()
    {
        QHash<QByteArray, QStringList> found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QStringLiteral("/data/")))
                found[readFile(file)] << file;
        }
        return found;
    }

    void checkTrash(const OperationReceipt& receipt)
    {
        const QHash<QByteArray, QStringList> where = places();
        int unrecorded = 0;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(itemName(i).toStdString());
            const OperationItemResult& item = receipt.items[size_t(i)];
            const QStringList at = where.value(itemContents(i));
            ASSERT_EQ(at.size(), 1) << "lost or duplicated";
            if (item.status == OperationItemStatus::succeeded) {
                ASSERT_TRUE(item.destination);
                EXPECT_EQ(at[0], urlPath(*item.destination));
            } else if (at[0] != path("src/" + itemName(i))) {
                ++unrecorded;
                EXPECT_TRUE(at[0].startsWith(path("xdg/Trash/files/")));
            }
        }
        EXPECT_LE(unrecorded, 1);
        // Every Trash entry holds its item.
        for (const QString& info : entries(QStringLiteral("xdg/Trash/info")))
            EXPECT_TRUE(exists(path("xdg/Trash/files/") + info.chopped(10))) << info.toStdString();
    }

    void checkCopy(const OperationReceipt& receipt)
    {
        const QHash<QByteArray, QStringList> where = places();
        QSet<QString> expectedInDest;
        int unrecorded = 0;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(itemName(i).toStdString());
            const OperationItemResult& item = receipt.items[size_t(i)];
            QStringList at = where.value(itemContents(i));
            ASSERT_TRUE(at.removeOne(path("src/" + itemName(i)))) << "the original is gone";
            if (item.status == OperationItemStatus::succeeded) {
                ASSERT_TRUE(item.destination);
                EXPECT_EQ(at, QStringList{urlPath(*item.destination)});
                expectedInDest << urlName(*item.destination);
            } else if (!at.isEmpty()) {
                // A copy published or staged just before the kill: once, and recorded.
                ++unrecorded;
                ASSERT_EQ(at.size(), 1);
                EXPECT_TRUE(item.stagingURL);
                expectedInDest << QFileInfo(at[0]).fileName();
            }
        }
        // A kill between creating an item's staging file and writing it leaves that file
        // empty: it must be the recorded staging place of an unfinished item.
        for (const QString& empty : where.value(QByteArray())) {
            ++unrecorded;
            bool recorded = false;
            for (const OperationItemResult& item : receipt.items)
                recorded = recorded || (item.status != OperationItemStatus::succeeded && item.stagingURL
                                        && urlPath(*item.stagingURL) == empty);
            EXPECT_TRUE(recorded) << empty.toStdString();
            expectedInDest << QFileInfo(empty).fileName();
        }
        EXPECT_LE(unrecorded, 1);
        const QStringList inDest = entries(QStringLiteral("dest"));
        EXPECT_EQ(QSet<QString>(inDest.begin(), inDest.end()), expectedInDest);
    }
};

TEST_F(RandomKillTest, Trash)
{
    std::mt19937 random(20261212);
    for (int run = 0; run < 10; ++run) {
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(random));
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << delay.count() << " ms");
        checkTrash(killedAfter(QStringLiteral("trash"), delay));
    }
}

TEST_F(RandomKillTest, Copy)
{
    std::mt19937 random(1212);
    for (int run = 0; run < 10; ++run) {
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(random));
        SCOPED_TRACE(testing::Message() << "run " << run << ", killed after " << delay.count() << " ms");
        checkCopy(killedAfter(QStringLiteral("copy"), delay));
    }
}

// Two processes on one data folder: each engine owns the journal in turn, so one never
// takes the other's running operation for an interrupted one.
using TwoProcessTest = CrashTest;

TEST_F(TwoProcessTest, AHistoryLoopBesideSequentialCopiesLeavesEveryCopyUndoable)
{
    constexpr int copies = 100;
    for (int i = 0; i < copies; ++i)
        writeFile(path(QStringLiteral("src/f%1.txt").arg(i)), "copy " + QByteArray::number(i));
    std::atomic<bool> copying{true};
    std::atomic<int> historyFailures{0};
    std::thread reader([&] {
        while (copying) {
            QProcess history;
            history.setProcessEnvironment(environment());
            history.setWorkingDirectory(dir.path());
            history.start(QStringLiteral(DOZI_BENCH_PATH), {"history"});
            if (!history.waitForFinished(60000) || history.exitCode() != 0)
                ++historyFailures;
        }
    });
    for (int i = 0; i < copies; ++i)
        EXPECT_EQ(runToEnd({"run", "copy", QStringLiteral("src/f%1.txt").arg(i), "--to", "dest"}).first, 0) << i;
    copying = false;
    reader.join();
    EXPECT_EQ(historyFailures, 0);

    relaunch();
    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), size_t(copies));
    for (const OperationReceipt& receipt : *history) {
        EXPECT_EQ(receipt.status, OperationStatus::completed) << receipt.message.value_or(QString()).toStdString();
        EXPECT_TRUE(receipt.canUndo());
    }
}

TEST_F(TwoProcessTest, TwoUndosOfOneReceiptLeaveARecordThatMatchesTheDisk)
{
    writeSources({"a.txt", "b.txt", "c.txt"});
    const auto [status, output] = runToEnd({"run", "copy", "src/a.txt", "src/b.txt", "src/c.txt", "--to", "dest"});
    ASSERT_EQ(status, 0);
    const Result<OperationReceipt> done = OperationReceipt::fromJson(QJsonDocument::fromJson(output).object());
    ASSERT_TRUE(done.ok());

    QProcess first, second;
    for (QProcess* undo : {&first, &second}) {
        undo->setProcessEnvironment(environment());
        undo->setWorkingDirectory(dir.path());
        undo->start(QStringLiteral(DOZI_BENCH_PATH), {"undo", uuidText(done->id)});
    }
    ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
    // One undoes it; the other then finds nothing left to undo.
    EXPECT_EQ(QSet<int>({first.exitCode(), second.exitCode()}), QSet<int>({0, 2}));

    const OperationReceipt receipt = onlyReceipt();
    EXPECT_EQ(receipt.status, OperationStatus::undone);
    EXPECT_TRUE(entries(QStringLiteral("dest")).isEmpty());
    for (const OperationItemResult& item : receipt.items) {
        EXPECT_EQ(item.status, OperationItemStatus::undone);
        ASSERT_TRUE(item.recoveryURL);
        // Each copy is in the Trash once, where the record says.
        EXPECT_EQ(filesWith(readFile(urlPath(*item.recoveryURL))).size(), 2);  // the original and the copy
        EXPECT_TRUE(exists(urlPath(*item.recoveryURL)));
    }
}

TEST_F(TwoProcessTest, ASecondProcessWaitsForTheOwnerThenRefuses)
{
    relaunch();
    ASSERT_TRUE(engine->history().ok());  // this process now owns the data folder
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DOZI_BENCH_LOCK_WAIT_MS"), QStringLiteral("300"));
    QProcess refused;
    refused.setProcessEnvironment(env);
    refused.setWorkingDirectory(dir.path());
    refused.start(QStringLiteral(DOZI_BENCH_PATH), {"history"});
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_EQ(refused.readAllStandardError().trimmed(), QByteArray("Another Dozi process is using this data folder."));

    // One that waits long enough goes on once the owner ends.
    env.insert(QStringLiteral("DOZI_BENCH_LOCK_WAIT_MS"), QStringLiteral("20000"));
    QProcess waiting;
    waiting.setProcessEnvironment(env);
    waiting.setWorkingDirectory(dir.path());
    waiting.start(QStringLiteral(DOZI_BENCH_PATH), {"history"});
    ASSERT_TRUE(waiting.waitForStarted());
    EXPECT_FALSE(waiting.waitForFinished(300));
    engine.reset();
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 0);
}

TEST_F(TwoProcessTest, TwoFirstLaunchesOnANewDataFolderBothSucceed)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        QDir(path("data")).removeRecursively();
        QProcess first, second;
        for (QProcess* launch : {&first, &second}) {
            launch->setProcessEnvironment(environment());
            launch->setWorkingDirectory(dir.path());
            launch->start(QStringLiteral(DOZI_BENCH_PATH), {"history"});
        }
        for (QProcess* launch : {&first, &second}) {
            ASSERT_TRUE(launch->waitForFinished(60000));
            EXPECT_EQ(launch->exitCode(), 0) << launch->readAllStandardError().toStdString();
            EXPECT_EQ(launch->readAllStandardOutput().trimmed(), QByteArray("[]"));
        }
    }
}

} // namespace
} // namespace dozi::test
