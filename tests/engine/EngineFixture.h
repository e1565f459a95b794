/*
 * Gives engine tests a FileOperationEngine running on a real SQLite file in a temporary directory,
 * with ways to look inside it. EngineTest opens the store, builds the engine on it and wraps the
 * engine in a probe, which forwards to its turn and journal steps and reads its state under its
 * mutex. RawDatabase works on the same file through a separate connection, so a test can plant or
 * read records without going through the store. The free functions build plans and receipts and
 * wait for work on other threads.
 */
#pragma once

#include "common/JsonRecord.h"
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <QHash>
#include <QUuid>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace dozi {

// Reaches the engine's turn and journal steps, which only the engine's own operations
// call in the application.
class FileOperationEngineProbe {
public:
    // The probe keeps a reference and does not own the engine, so it must not be used after that
    // engine is destroyed.
    explicit FileOperationEngineProbe(FileOperationEngine& engine) : engine_(engine) {}

    bool reserve(const QUuid& id) { return engine_.reservePlan(id); }
    bool waitForTurn(const QUuid& id) { return engine_.waitForTurn(id); }
    void releaseTurn(const QUuid& id) { engine_.releaseTurn(id); }
    Result<std::shared_ptr<OperationCancellationToken>> takeIdleTurn(const QUuid& id)
    {
        return engine_.takeIdleTurn(id);
    }
    Status persist(const OperationReceipt& receipt) { return engine_.persist(receipt); }
    // Lets a test choose the flush itself; the form above leaves that to the engine.
    Status persist(const OperationReceipt& receipt, SQLiteStore::Flush flush) { return engine_.persist(receipt, flush); }

    quint64 version(const QUuid& id)
    {
        // The lock keeps this read from overlapping a change made under the same mutex. An id with
        // no entry reads as 0.
        std::lock_guard lock(engine_.mutex_);
        return engine_.receiptVersions_.value(id);
    }
    bool parked(const QUuid& id)
    {
        // The answer is a snapshot and may be out of date once the lock is released, so tests that
        // expect a change should poll it with waitUntil.
        std::lock_guard lock(engine_.mutex_);
        return engine_.waitingTurns_.contains(id);
    }
    std::optional<QUuid> active()
    {
        std::lock_guard lock(engine_.mutex_);
        return engine_.activeID_;
    }
    bool cancellationRecorded(const QUuid& id)
    {
        std::lock_guard lock(engine_.mutex_);
        return engine_.cancellations_.contains(id);
    }
    size_t streams() { return engine_.streamCount(); }

private:
    FileOperationEngine& engine_;
};

namespace test {

// Nothing in these tests moves items to the Trash; a call would be a fault.
class RefusingTrash : public OperationTrashProvider {
public:
    // The error goes back to the caller and no test failure is recorded here, so an unexpected
    // call shows only in the operation's outcome.
    Result<QUrl> trash(const QUrl&) override { return Error::unavailable(QStringLiteral("unexpected trash call")); }
};

// Polls a condition; no test relies on a fixed sleep alone.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    // The steady clock keeps the limit correct if the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so one that already holds succeeds
    // without a sleep, even with a limit of zero. It runs on the calling thread, and a slow
    // condition can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A direct SQLite connection to the store's file, as another process (or an earlier run)
// would have it.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path)
    {
        // Without the create flag, a missing file is reported as a failure instead of becoming a
        // new, empty database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
        // The engine's own connection may hold a lock, so statements here retry for up to five
        // seconds before they report busy.
        sqlite3_busy_timeout(db_, 5000);
    }
    // SQLite refuses to close a connection that has open statements, which is why each method
    // below finalizes its own.
    ~RawDatabase() { sqlite3_close(db_); }

    void exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (message ? message : "?");
        // SQLite allocates the message and the caller must free it. It stays null on success, and
        // freeing null does nothing.
        sqlite3_free(message);
    }

    void insert(const QString& key, const QByteArray& value)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO records(key, value, updated_at) VALUES(?, ?, 0)", -1,
                           &statement, nullptr);
        const QByteArray keyBytes = key.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. The explicit length keeps
        // any zero bytes in the value bound below.
        sqlite3_bind_text(statement, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        // A statement that returns no rows reports success as SQLITE_DONE, not SQLITE_OK.
        if (sqlite3_step(statement) != SQLITE_DONE)
            ADD_FAILURE() << "insert " << key.toStdString() << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
    }

    // The stored value under `key`, or nothing when there is no record.
    QByteArray value(const QString& key)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "SELECT value FROM records WHERE key = ?", -1, &statement, nullptr);
        const QByteArray keyBytes = key.toUtf8();
        sqlite3_bind_text(statement, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_TRANSIENT);
        QByteArray value;
        // The bytes are copied here because the column memory belongs to the statement and is gone
        // after finalize. An empty stored value comes back just like a missing record; records()
        // can tell them apart, since it also returns the key.
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                               sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    // Every record whose key begins with `prefix`, values as stored (an empty one as empty bytes).
    QHash<QString, QByteArray> records(const QString& prefix)
    {
        sqlite3_stmt* statement = nullptr;
        // Comparing the leading characters keeps % and _ in a prefix literal and case significant,
        // unlike LIKE. With the prefix "ab", the key "abc" gives "ab" and matches. ?1 appears
        // twice but is bound once.
        sqlite3_prepare_v2(db_, "SELECT key, value FROM records WHERE substr(key, 1, length(?1)) = ?1", -1, &statement,
                           nullptr);
        const QByteArray prefixBytes = prefix.toUtf8();
        sqlite3_bind_text(statement, 1, prefixBytes.constData(), int(prefixBytes.size()), SQLITE_TRANSIENT);
        QHash<QString, QByteArray> found;
        while (sqlite3_step(statement) == SQLITE_ROW)
            found.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                         QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 1)),
                                    sqlite3_column_bytes(statement, 1)));
        sqlite3_finalize(statement);
        return found;
    }

private:
    sqlite3* db_ = nullptr;
};

// A test can call openEngine again to act out a restart: the database file stays, while the engine
// and its memory are new.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { openEngine(); }

    void openEngine()
    {
        // The old engine goes before the file is opened again, so two engines never work on it at
        // once. The probe still refers to the old one until it is replaced at the end.
        engine.reset();
        auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        // This leaves openEngine only. A test that calls it directly carries on after a failure,
        // with no engine.
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_unique<FileOperationEngine>(store, std::make_shared<RefusingTrash>(),
                                                       OperationPerformer::execution());
        probe = std::make_unique<FileOperationEngineProbe>(*engine);
    }

    QString databasePath() const { return dir.file(QStringLiteral("Dozi.sqlite")); }

    void TearDown() override
    {
        // The probe refers to the engine, so it goes first.
        probe.reset();
        engine.reset();
    }

    // Members are destroyed in reverse order, so dir, declared first, outlives the store whose
    // file lies in it.
    TempDir dir;
    std::shared_ptr<SQLiteStore> store;
    std::unique_ptr<FileOperationEngine> engine;
    std::unique_ptr<FileOperationEngineProbe> probe;
};

// A plan of `count` copy items into `folder`; items listed in `skipped` carry a skip reason.
inline FileOperationPlan copyPlan(const QUrl& folder, int count, std::initializer_list<int> skipped = {})
{
    // This builds the plan only and writes no source files. copyPlan(folder, 3, {1}) gives
    // source-0 to source-2, with a skip reason on item 1 alone; an index outside the range has no
    // effect.
    FileOperationPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = OperationKind::copy;
    plan.createdAt = Date::now();
    for (int i = 0; i < count; ++i) {
        FileOperationItem item;
        item.id = QUuid::createUuid();
        item.source = childUrl(folder, QStringLiteral("source-%1.txt").arg(i));
        item.destination = childUrl(folder, QStringLiteral("copy-%1.txt").arg(i));
        if (std::find(skipped.begin(), skipped.end(), i) != skipped.end())
            item.skipReason = QStringLiteral("Skipped in review.");
        plan.items.push_back(item);
    }
    return plan;
}

inline OperationReceipt receiptWith(OperationStatus status, double startedAt, int items = 0)
{
    // Every receipt gets a new random id, and the caller sets startedAt so that receipts can be
    // given a known order. The /tmp paths are labels; no files are made there.
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.kind = OperationKind::copy;
    receipt.status = status;
    receipt.startedAt = Date{startedAt};
    for (int i = 0; i < items; ++i) {
        OperationItemResult result;
        result.id = QUuid::createUuid();
        result.source = fileUrl(QStringLiteral("/tmp/source-%1").arg(i));
        result.destination = fileUrl(QStringLiteral("/tmp/destination-%1").arg(i));
        receipt.items.push_back(result);
    }
    return receipt;
}

inline bool isFinalStatus(OperationStatus status)
{
    // Any status not named here counts as unfinished, so a new final status must be added or a
    // wait on this test would run to its limit.
    return status == OperationStatus::completed || status == OperationStatus::partial
        || status == OperationStatus::failed || status == OperationStatus::cancelled;
}

} // namespace test
} // namespace dozi
