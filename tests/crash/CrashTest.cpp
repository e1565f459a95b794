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
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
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

    // Runs dozi-bench until it stops at `pauseAt`, then kills it with SIGKILL.
    void killAt(const QString& pauseAt, const QStringList& arguments)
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

TEST_F(CrashTest, KilledDuringUndo)
{
    for (const char* kind : {"copy", "move"}) {
        SCOPED_TRACE(kind);
        engine.reset();
        QDir(path("data")).removeRecursively();
        QDir(path("dest")).removeRecursively();
        QDir(path("xdg")).removeRecursively();
        for (const char* sub : {"data", "dest", "xdg"})
            makeDir(path(QString::fromLatin1(sub)));
        writeSources({"a.txt", "b.txt", "c.txt"});
        const auto [status, output] =
            runToEnd({"run", QString::fromLatin1(kind), "src/a.txt", "src/b.txt", "src/c.txt", "--to", "dest"});
        ASSERT_EQ(status, 0);
        const Result<OperationReceipt> done = OperationReceipt::fromJson(QJsonDocument::fromJson(output).object());
        ASSERT_TRUE(done.ok());

        // Killed once the last item's reversal is on record.
        killAt(QStringLiteral("undo-item:1"), {"undo", uuidText(done->id)});
        const OperationReceipt receipt = onlyReceipt();
        expectInterrupted(receipt);
        ASSERT_EQ(receipt.items.size(), 3u);
        const bool moved = QByteArray(kind) == "move";
        const OperationItemResult& last = receipt.items[2];
        EXPECT_EQ(last.status, OperationItemStatus::undone);
        // A copy went to the Trash; a move within one volume went straight back.
        ASSERT_EQ(last.recoveryURL.has_value(), !moved);
        if (!moved) {
            EXPECT_TRUE(urlPath(*last.recoveryURL).startsWith(path("xdg/Trash/files/")));
        }
        for (size_t i : {0, 1}) {
            EXPECT_EQ(receipt.items[i].status, OperationItemStatus::succeeded);
            EXPECT_EQ(receipt.items[i], done->items[i]);
        }

        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            QStringList expected{path("dest/" + name)};
            if (!moved)
                expected << path("src/" + name);
            EXPECT_EQ(filesWith(contentsOf(name.toLatin1().constData())), expected);
        }
        // A moved item is back at its source; a copy is in the Trash, where the receipt says.
        QStringList c = moved ? QStringList{path("src/c.txt")} : QStringList{path("src/c.txt"), urlPath(*last.recoveryURL)};
        c.sort();
        EXPECT_EQ(filesWith(contentsOf("c.txt")), c);
        EXPECT_FALSE(exists(path("dest/c.txt")));
    }
}

} // namespace
} // namespace dozi::test
