// The file operation engine as a whole process: plan and run an operation, undo one, list
// the history. The journal lives in the data folder's "Dozi.sqlite", so a later process
// (or a test) sees what an earlier one left.
//
// Test hooks, read only here: DOZI_BENCH_PAUSE_AT=POINT[:N] stops the whole process
// (SIGSTOP) at that point, after writing the file DOZI_BENCH_PAUSE_MARKER (default
// "paused" in the data folder), so that a crash test can kill it there:
//   queued          once the queued receipt is on record
//   item-start:N    before the N-th item's work (its staging location is on record)
//   mid-copy:N      once the N-th item's staging copy has data in it
//   after-publish:N once the N-th item's work is done, before its outcome is recorded
//   undo-item:N     once the N-th item of an undo is on record as reversed (0: the undo
//                   itself)
//   undo-placed:N   once the N-th place an undo moves a result to is on record, before
//                   the result moves there
//   undo-reverted:N once the N-th item of an undo is reversed on disk, before its record
//   undo-moved:N    once the N-th rename of an undo is made (an item back at its source,
//                   at the undo staging name or in the Trash), before anything else
//   trash-info:N    once the N-th Trash info file is written, before its item moves in
// DOZI_BENCH_LOCK_WAIT_MS=N waits at most N ms for another process's engine to let go of
// the data folder (the engine's own wait otherwise).
// DOZI_BENCH_IO_REPORT=FILE copies /proc/self/io there when the command ends, followed by
// the peak resident memory (the VmHWM line of /proc/self/status) and the resident memory when
// the command began (StartVmRSS).
//
// dozi-bench journal-fill COUNT ITEMS: writes COUNT completed copy receipts of ITEMS items
// each into the data folder's journal, in one transaction (a history to read back).
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "operations/ReceiptJsonCodec.h"
#include "platform/SystemTrashProvider.h"
#include "storage/SQLiteStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace dozi;

QUrl absoluteUrl(const QString& path)
{
    return fileUrlFromBytes(QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path))));
}

struct Engine {
    std::shared_ptr<SQLiteStore> store;
    std::unique_ptr<FileOperationEngine> engine;
};

Result<Engine> openEngine()
{
    const QString folder = bench::benchDataFolder();
    Result<std::unique_ptr<SQLiteStore>> opened =
        SQLiteStore::open(fileUrl(QDir(folder).absoluteFilePath(QStringLiteral("Dozi.sqlite"))));
    if (!opened.ok())
        return opened.error();
    Engine result;
    result.store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
    result.engine = std::make_unique<FileOperationEngine>(result.store, std::make_shared<SystemTrashProvider>(),
                                                          OperationPerformer::execution());
    bool waitGiven = false;
    const int wait = qEnvironmentVariableIntValue("DOZI_BENCH_LOCK_WAIT_MS", &waitGiven);
    if (waitGiven)
        result.engine->setJournalLockWait(std::chrono::milliseconds(wait));
    return result;
}

// The resident memory when the command began (the VmRSS line of /proc/self/status), for
// the figures of memory above start.
QByteArray& startMemory()
{
    static QByteArray line;
    return line;
}

QByteArray statusLine(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line;
    return {};
}

void noteStartMemory()
{
    if (!qEnvironmentVariableIsEmpty("DOZI_BENCH_IO_REPORT"))
        startMemory() = statusLine("VmRSS:");
}

void reportIo()
{
    const QByteArray target = qgetenv("DOZI_BENCH_IO_REPORT");
    if (target.isEmpty())
        return;
    QFile in(QStringLiteral("/proc/self/io"));
    QFile out(QFile::decodeName(target));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(in.readAll());
    if (out.isOpen()) {
        out.write(statusLine("VmHWM:") + '\n');
        if (!startMemory().isEmpty())
            out.write("Start" + startMemory() + '\n');
    }
}

int finish(int status)
{
    reportIo();
    return status;
}

int refused(const Error& error)
{
    bench::printError(error.text());
    return finish(2);
}

// All of `bytes` to standard output, in writes of its own (past stdio's buffer, which would
// split them).
void writeOut(const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The compact JSON of a receipt (the general encoder's exact text), written out in pieces as
// it is made: the text of 200,000 items is some 300 MB, which the figures of the engine's own
// memory would otherwise count.
void printReceipt(const OperationReceipt& receipt)
{
    std::fflush(stdout);
    QByteArray piece;
    ReceiptJsonCodec::appendReceipt(piece, receipt, [](QByteArray& out) {
        writeOut(out);
        out.resize(0);
    });
    piece.append('\n');
    writeOut(piece);
}

// --- Pause hooks ---

struct PausePoint {
    QString name;
    int index = 1;
};

std::optional<PausePoint> pausePoint()
{
    const QString text = QString::fromLocal8Bit(qgetenv("DOZI_BENCH_PAUSE_AT"));
    if (text.isEmpty())
        return std::nullopt;
    PausePoint point;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    point.name = colon < 0 ? text : text.left(colon);
    if (colon >= 0)
        point.index = text.mid(colon + 1).toInt();
    return point;
}

// Writes the marker (whole, by rename) and stops every thread of the process at once. The
// signal goes to the calling thread, which an item thread may be: sent to the process, another
// thread could take it while this one went on past the point.
void pauseHere(const QString& what)
{
    QString marker = QString::fromLocal8Bit(qgetenv("DOZI_BENCH_PAUSE_MARKER"));
    if (marker.isEmpty())
        marker = QDir(bench::benchDataFolder()).absoluteFilePath(QStringLiteral("paused"));
    QSaveFile file(marker);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(what.toUtf8() + ' ' + QByteArray::number(::getpid()) + '\n');
        file.commit();
    }
    ::raise(SIGSTOP);
}

// True once the staging location holds a file with data in it.
bool stagingHasData(const QUrl& staging)
{
    const QByteArray path = pathBytes(staging);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return st.st_size > 0;
    if (!S_ISDIR(st.st_mode))
        return false;
    QDirIterator it(QFile::decodeName(path), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().size() > 0)
            return true;
    }
    return false;
}

void installPauseHooks(FileOperationEngine& engine)
{
    const std::optional<PausePoint> point = pausePoint();
    if (!point)
        return;
    if (point->name == QStringLiteral("queued")) {
        engine.setJournalObserver([](const OperationReceipt& receipt) {
            if (receipt.status == OperationStatus::queued)
                pauseHere(QStringLiteral("queued"));
        });
        return;
    }
    if (point->name == QStringLiteral("trash-info")) {
        auto written = std::make_shared<int>(0);
        SystemTrashProvider::setInfoWrittenObserver([written, n = point->index](const QByteArray&) {
            if (++*written == n)
                pauseHere(QStringLiteral("trash-info"));
        });
        return;
    }
    if (point->name == QStringLiteral("undo-item")) {
        engine.setJournalObserver([n = point->index](const OperationReceipt& receipt) {
            if (receipt.message != FileOperationEngine::undoInProgressMessage)
                return;
            // The first write marks the undo running; the first with N items undone records
            // the N-th.
            const auto undone = std::count_if(receipt.items.begin(), receipt.items.end(), [](const auto& item) {
                return item.status == OperationItemStatus::undone;
            });
            if (undone == n)
                pauseHere(QStringLiteral("undo-item"));
        });
        return;
    }
    if (point->name == QStringLiteral("undo-placed")) {
        auto placed = std::make_shared<int>(0);
        engine.setJournalObserver([placed, n = point->index](const OperationReceipt& receipt) {
            if (receipt.message != FileOperationEngine::undoInProgressMessage)
                return;
            // A place on record for an item not yet reversed is one about to be taken.
            const bool placing = std::any_of(receipt.items.begin(), receipt.items.end(), [](const auto& item) {
                return item.stagingURL && item.status != OperationItemStatus::undone;
            });
            if (placing && ++*placed == n)
                pauseHere(QStringLiteral("undo-placed"));
        });
        return;
    }
    if (point->name == QStringLiteral("undo-moved")) {
        auto moves = std::make_shared<int>(0);
        engine.setUndoMoveObserver([moves, n = point->index](const QUrl&) {
            if (++*moves == n)
                pauseHere(QStringLiteral("undo-moved"));
        });
        return;
    }
    if (point->name == QStringLiteral("undo-reverted")) {
        auto reverted = std::make_shared<int>(0);
        engine.setUndoItemObserver([reverted, n = point->index](const OperationItemResult&) {
            if (++*reverted == n)
                pauseHere(QStringLiteral("undo-reverted"));
        });
        return;
    }
    auto started = std::make_shared<int>(0);
    engine.setItemWork([point = *point, started, real = OperationPerformer::work()](const OperationItemStep& step) {
        const bool chosen = ++*started == point.index;
        if (chosen && point.name == QStringLiteral("item-start"))
            pauseHere(point.name);
        std::atomic<bool> done{false};
        std::thread watcher;
        if (chosen && point.name == QStringLiteral("mid-copy") && step.staging) {
            watcher = std::thread([&done, staging = *step.staging] {
                while (!done.load()) {
                    if (stagingHasData(staging)) {
                        pauseHere(QStringLiteral("mid-copy"));
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        OperationItemOutcome outcome = real(step);
        done = true;
        if (watcher.joinable())
            watcher.join();
        if (chosen && point.name == QStringLiteral("after-publish"))
            pauseHere(point.name);
        return outcome;
    });
}

// --- Commands ---

int runCommand(const QStringList& arguments)
{
    noteStartMemory();
    const QString usage = QStringLiteral(
        "usage: dozi-bench run KIND SOURCE... [--from NAMES] [--to FOLDER] [--name NAME] [--tags T1,T2]");
    if (arguments.isEmpty()) {
        bench::printError(usage);
        return 2;
    }
    const std::optional<OperationKind> kind = caseFromName<OperationKind>(arguments.first());
    if (!kind) {
        bench::printError(QStringLiteral("unknown kind: ") + arguments.first() + QLatin1Char('\n') + usage);
        return 2;
    }
    QList<QUrl> sources;
    std::optional<QUrl> destination;
    std::optional<QString> name;
    QStringList tags;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool option = argument == QStringLiteral("--to") || argument == QStringLiteral("--name")
                            || argument == QStringLiteral("--tags") || argument == QStringLiteral("--from");
        if (option && i + 1 >= arguments.size()) {
            bench::printError(usage);
            return 2;
        }
        if (argument == QStringLiteral("--to"))
            destination = absoluteUrl(arguments[++i]);
        else if (argument == QStringLiteral("--name"))
            name = arguments[++i];
        else if (argument == QStringLiteral("--tags"))
            tags = arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (argument == QStringLiteral("--from")) {
            // Source names separated by NUL, for more than one command line holds.
            QFile names(arguments[++i]);
            if (!names.open(QIODevice::ReadOnly)) {
                bench::printError(QStringLiteral("cannot read ") + names.fileName());
                return 2;
            }
            for (const QByteArray& name : names.readAll().split('\0'))
                if (!name.isEmpty())
                    sources.append(absoluteUrl(QFile::decodeName(name)));
        }
        else
            sources.append(absoluteUrl(argument));
    }

    Result<Engine> opened = openEngine();
    if (!opened.ok())
        return refused(opened.error());
    FileOperationEngine& engine = *opened->engine;
    installPauseHooks(engine);
    // Handed over: the planner lets the list go once the plan holds the sources, as an
    // application's selection would be by the time a review is open.
    const Result<FileOperationPlan> plan =
        engine.plan(*kind, std::move(sources), destination, name, CollisionPolicy::keepBoth, tags);
    if (!plan.ok())
        return refused(plan.error());
    const Result<OperationReceipt> done = engine.execute(*plan);
    if (!done.ok())
        return refused(done.error());
    printReceipt(*done);
    return finish(done->status == OperationStatus::completed ? 0 : 1);
}

int undoCommand(const QStringList& arguments)
{
    noteStartMemory();
    const std::optional<QUuid> id = arguments.size() == 1 ? parseUuid(arguments.first()) : std::nullopt;
    if (!id) {
        bench::printError(QStringLiteral("usage: dozi-bench undo UUID"));
        return 2;
    }
    Result<Engine> opened = openEngine();
    if (!opened.ok())
        return refused(opened.error());
    installPauseHooks(*opened->engine);
    const Result<OperationReceipt> done = opened->engine->undo(*id);
    if (!done.ok())
        return refused(done.error());
    printReceipt(*done);
    return finish(done->status == OperationStatus::undone ? 0 : 1);
}

int historyCommand(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        bench::printError(QStringLiteral("usage: dozi-bench history"));
        return 2;
    }
    Result<Engine> opened = openEngine();
    if (!opened.ok())
        return refused(opened.error());
    // Printed receipt by receipt as they are read: the same text as one document, without
    // holding the history. On a failure what was printed is cut short and the exit fails.
    // Each piece goes out in one write of its own (past stdio's buffer, which would split it).
    std::fflush(stdout);
    QByteArray chunk = "[";
    bool first = true;
    const Status read = opened->engine->readHistory([&](OperationReceipt&& receipt) {
        if (!first)
            chunk.append(',');
        first = false;
        ReceiptJsonCodec::appendReceipt(chunk, receipt);
        // Small enough to stay in the same memory from write to write.
        if (chunk.size() >= (64 << 10)) {
            writeOut(chunk);
            chunk.resize(0);
        }
        return Status();
    });
    if (!read.ok())
        return refused(read.error());
    chunk.append(']');
    bench::printOut(chunk);
    return finish(0);
}

// Receipts as a run of copies leaves them: every item succeeded, with both fingerprints.
int journalFillCommand(const QStringList& arguments)
{
    bool countOk = false, itemsOk = false;
    const int count = arguments.size() == 2 ? arguments[0].toInt(&countOk) : 0;
    const int items = arguments.size() == 2 ? arguments[1].toInt(&itemsOk) : 0;
    if (!countOk || !itemsOk || count < 1 || items < 0) {
        bench::printError(QStringLiteral("usage: dozi-bench journal-fill COUNT ITEMS"));
        return 2;
    }
    Result<Engine> opened = openEngine();
    if (!opened.ok())
        return refused(opened.error());
    std::vector<StoreRecord> records;
    for (int r = 0; r < count; ++r) {
        OperationReceipt receipt;
        receipt.startedAt = Date{800000000.0 + r};
        receipt.id = timeOrderedUuid(receipt.startedAt);  // as the engine makes them
        receipt.kind = OperationKind::copy;
        receipt.status = OperationStatus::completed;
        receipt.completedAt = Date{800000000.5 + r};
        receipt.message = QStringLiteral("Copied %1 items.").arg(items);
        for (int i = 0; i < items; ++i) {
            const QString name = QStringLiteral("photo-%1-%2.jpg").arg(r, 5, 10, QLatin1Char('0')).arg(i);
            OperationItemResult item;
            item.id = QUuid::createUuid();
            item.source = fileUrl(QStringLiteral("/home/someone/Pictures/Holiday 2026/") + name);
            item.destination = fileUrl(QStringLiteral("/media/backup/Pictures/Holiday 2026/") + name);
            item.status = OperationItemStatus::succeeded;
            const QString digest = QString::fromLatin1(QByteArray::number(qint64(r) * 1000 + i).toHex().rightJustified(64, '0'));
            item.before = FileFingerprint{QStringLiteral("2049:%1").arg(1000000 + r * 100 + i), digest,
                                          digest.left(32) + digest.right(32), digest.right(64),
                                          2400000 + i, QStringLiteral("file")};
            item.after = item.before;
            item.after.edit().identity = QStringLiteral("2050:%1").arg(5000000 + r * 100 + i);
            receipt.items.push_back(std::move(item));
        }
        Result<StoreRecord> head = ReceiptJournal::receiptRecord(receipt);
        if (!head.ok())
            return refused(head.error());
        records.push_back(std::move(head).value());
        for (size_t i = 0; i < receipt.items.size(); ++i) {
            Result<StoreRecord> item = ReceiptJournal::itemRecord(receipt.id, i, receipt.items[i]);
            if (!item.ok())
                return refused(item.error());
            records.push_back(std::move(item).value());
        }
    }
    if (Status saved = opened->store->saveAll(records); !saved.ok())
        return refused(saved.error());
    return finish(0);
}

} // namespace

DOZI_BENCH_COMMAND("journal-fill", "COUNT ITEMS", journalFillCommand);
DOZI_BENCH_COMMAND("run", "KIND SOURCE... [--from NAMES] [--to FOLDER] [--name NAME] [--tags T1,T2]", runCommand);
DOZI_BENCH_COMMAND("undo", "UUID", undoCommand);
DOZI_BENCH_COMMAND("history", "", historyCommand);
