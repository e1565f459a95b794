#pragma once

#include "common/JsonRecord.h"
#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace dozi {

class SQLiteConnection;
class SQLiteStore;

// The records of one write transaction of the store (`SQLiteStore::transact`): what is saved
// and removed through it is committed together, or not at all.
class StoreTransaction {
public:
    // No value when no record has the key. A record whose stored value is empty fails, as
    // `loadBytes` does, unless `emptyAllowed`: it then comes back as empty bytes.
    Result<std::optional<QByteArray>> load(const QString& key, bool emptyAllowed = false);
    Status save(const QString& key, const QByteArray& json);
    Status remove(const QString& key);

private:
    friend class SQLiteStore;
    StoreTransaction(SQLiteStore& store, SQLiteConnection& connection) : store_(store), connection_(connection) {}

    SQLiteStore& store_;
    SQLiteConnection& connection_;
};

// One record as the store holds it: a key and the JSON text of its value.
struct StoreRecord {
    QString key;
    QByteArray value;

    bool operator==(const StoreRecord&) const = default;
};

// A record and the records under a prefix, read at one moment.
struct StoreGroup {
    std::optional<QByteArray> value;
    std::vector<StoreRecord> records;
};

// The one place that talks to SQLite: records are the JSON text of one value stored under
// a text key in the table `records`. An isolated object: every public call takes the
// store's lock and runs whole, one statement in SQLite's automatic transaction.
//
// Failures: PersistenceError texts (Error::persistence), SQLite's own messages passed on
// as they stand, POSIX errors of the folder and permission steps of opening, and the JSON
// reader's errors from `load`. An empty stored value is a damaged record: its error (the
// empty-or-corrupt text) names the record's key (`Error::record`).
class SQLiteStore {
public:
    // Records and keys reach SQLite with 32-bit lengths: sizes from 2^31 bytes are refused.
    static constexpr qint64 defaultSizeLimit = qint64(1) << 31;

    // Creates missing parent folders (0700) and the file (0600), opens it in WAL mode with
    // synchronous FULL and a 5 s busy timeout, and brings a new file to schema version 1.
    static Result<std::unique_ptr<SQLiteStore>> open(const QUrl& url);

    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    // Any type with `QJsonObject toJson() const` and `static Result<T> fromJson(const QJsonValue&)`.
    template <class T>
    Status save(const T& value, const QString& key)
    {
        Result<QByteArray> json = writeJson(value.toJson());
        if (!json.ok())
            return json.error();
        return saveBytes(*json, key);
    }

    // No value (and no error) when no record has the key.
    template <class T>
    Result<std::optional<T>> load(const QString& key)
    {
        Result<std::optional<QByteArray>> bytes = loadBytes(key);
        if (!bytes.ok())
            return bytes.error();
        if (!bytes->has_value())
            return std::optional<T>();
        Result<T> value = decodeRecord<T>(**bytes);
        if (!value.ok())
            return value.error();
        return std::optional<T>(std::move(value).value());
    }

    // The JSON text as bytes, for values that are not record types (lists, maps).
    Status saveBytes(const QByteArray& json, const QString& key);
    Result<std::optional<QByteArray>> loadBytes(const QString& key);

    // When a committed save reaches the disk: at its commit (synchronous FULL), or with the
    // next save flushed at its commit. The second is for a caller that always makes such a
    // save before anything depends on this one: the disk then never holds a later save
    // without this one, and a process that dies in between has already committed it.
    // `onRequest` is committed the same way and reaches the disk with `flushCommitted`,
    // which the caller runs (on any thread) before anything depends on it; a store whose
    // file is not in write-ahead logging flushes it at its commit instead.
    enum class Flush { atCommit, withNextSave, onRequest };

    // Saves every record in one transaction: all of them or, on any failure, none. Each
    // record follows the rules of `saveBytes`. With `replacing`, the records under that
    // prefix are removed first, in the same transaction, so the group is exactly `records`.
    Status saveAll(const std::vector<StoreRecord>& records, const std::optional<QString>& replacing = std::nullopt,
                   Flush flush = Flush::atCommit);
    // The same, with the records made one at a time as they are saved, so that a group of
    // hundreds of thousands is never held whole: `next` gives each in turn, then nothing. Its
    // failure, like any other, saves nothing.
    using RecordSource = std::function<Result<std::optional<StoreRecord>>()>;
    Status saveAll(const RecordSource& next, const std::optional<QString>& replacing, Flush flush);

    // The records whose keys begin with `prefix`, in key order. Found through the key's
    // index, so the cost follows what is read, not the size of the table.
    Result<std::vector<StoreRecord>> loadRange(const QString& prefix);

    // The record under `key` (no value when there is none) and the records under `prefix`,
    // in one read transaction so that no write falls between them.
    Result<StoreGroup> loadGroup(const QString& key, const QString& prefix);

    // The records under each prefix, in key order, all in one read transaction.
    Result<std::vector<std::vector<StoreRecord>>> loadRanges(const QStringList& prefixes);

    // How a read hands over values: checked (an empty one is the empty-or-corrupt error that
    // ends the read), or as they are stored (an empty one as empty bytes, for a reader that
    // tells a damaged record apart from the others).
    enum class Values { checked, asStored };

    // The same records handed to `visit` as they are read (the prefix's index, the key's
    // UTF-8 and the value), without copies: the views last only for the call. A failure
    // of `visit` ends the read with that failure.
    using RecordVisitor = std::function<Status(qsizetype range, QByteArrayView key, QByteArrayView value)>;
    Status visitRanges(const QStringList& prefixes, const RecordVisitor& visit, Values values = Values::checked);
    // The same, with the prefixes as their UTF-8 bytes: for readers of many small ranges.
    Status visitRanges(std::span<const QByteArray> prefixes, const RecordVisitor& visit,
                       Values values = Values::checked);
    // The same, on a connection of its own that only reads (the store keeps the ones it
    // opened for the next calls): reads on several threads at once then run side by side,
    // neither waiting for each other nor for the store's lock. A file without a write-ahead
    // log, whose readers would hold writes up, is read through the store's own connection.
    Status visitRangesAside(std::span<const QByteArray> prefixes, const RecordVisitor& visit,
                            Values values = Values::checked);

    // Keys that begin with `prefix` (case-sensitive), in ascending byte order of their UTF-8.
    Result<QStringList> keys(const QString& prefix);

    // Removing a key that has no record is no error.
    Status remove(const QString& key);

    // What a change makes of a record: the new JSON text, or no value to leave it as it is.
    using RecordChange = std::function<Result<std::optional<QByteArray>>(const std::optional<QByteArray>& current)>;
    // Reads the record under `key`, hands it to `change` and saves what comes back, all in one
    // write transaction: a change made meanwhile by another process (or connection) is read
    // and kept, never saved over. A failure of `change` ends it with nothing saved. The result
    // is the record as it now stands.
    Result<std::optional<QByteArray>> update(const QString& key, const RecordChange& change);

    // A record that cannot be read is never saved over nor lost: set aside, it keeps its bytes
    // (and its parts', the records under `parts` when given) under `damagedPrefix`, a stamp and
    // its own key, where no owner's listing finds it, and its own key is free again. All in
    // one write transaction, and only when `unreadable`, given the records as they then stand
    // (an empty value as empty bytes), agrees. The prefix they now lie under; no value when
    // nothing moved (no record under `key`, or one that reads after all).
    static inline const QString damagedPrefix = QStringLiteral("damaged/");
    // A fresh prefix under `damagedPrefix` for records set aside together: the time and a few
    // random digits, ending in '/'; each record keeps its own key below it.
    static QString newAsidePrefix();
    using Unreadable = std::function<bool(const StoreGroup& current)>;
    Result<std::optional<QString>> setAside(const QString& key, const std::optional<QString>& parts,
                                            const Unreadable& unreadable);

    // Runs `body` in one write transaction, whose lock is taken before its first read: no other
    // process or connection writes in between. What `body` saved and removed is committed when
    // it succeeds; when it (or the commit) fails, nothing of it stays.
    Status transact(const std::function<Status(StoreTransaction&)>& body);

    // Changes whenever a save of this store or of any other connection to the file has been
    // committed, so a reader can tell whether what it read is still current.
    Result<qint64> revision();
    // The same, counting only other connections' commits (another process's included): what a
    // reader that writes through this store alone compares to tell whether its own memory of
    // the records still holds.
    Result<qint64> othersRevision();

    // Brings every committed save to the disk, as a flushed commit would: the write-ahead
    // log is synchronised. For saves made with `Flush::onRequest`.
    Status flushCommitted();

    // Gives the pages that removed and shrunk records left free back to the file system
    // (a store created with incremental vacuuming); a store of an earlier version keeps
    // them and fills them with later records. Costs nothing when no page is free.
    Status reclaimFreePages();

    // Closes the connection at a clean quit: SQLite folds the write-ahead log back into the
    // database and removes it. Every later call fails with "Database unavailable.".
    void close();

    // The database file; its folder is the data folder.
    const QUrl& url() const { return url_; }

    // Lowers the size limit for records and keys, so that tests can reach it.
    void setSizeLimit(qint64 bytes);
    // The connection's synchronous setting as SQLite reports it (1 NORMAL, 2 FULL), for tests.
    int synchronousSetting();

    // The JSON text of a value; fails on numbers JSON cannot hold (NaN, infinities), which
    // Qt would otherwise write as null and so store a record that no longer reads back.
    static Result<QByteArray> writeJson(const QJsonValue& value);

private:
    friend class StoreTransaction;
    SQLiteStore(std::unique_ptr<SQLiteConnection> connection, QUrl url);
    Result<std::optional<QByteArray>> loadLocked(const QString& key, Values values = Values::checked);
    Result<std::vector<StoreRecord>> rangeLocked(const QString& prefix, Values values = Values::checked);
    Status saveAllLocked(SQLiteConnection& c, const RecordSource& next, const std::optional<QString>& replacing);

    Result<qint64> othersRevisionLocked();
    // A reading connection of the store's file, or none when the store's own must serve.
    Result<std::unique_ptr<SQLiteConnection>> takeReader();
    void keepReader(std::unique_ptr<SQLiteConnection> reader);

    std::mutex mutex_;
    std::unique_ptr<SQLiteConnection> connection_;
    qint64 ownCommits_ = 0;
    const QUrl url_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SQLiteConnection>> readers_;  // idle, closed before the store's own
    qint64 readerSizeLimit_ = defaultSizeLimit;  // the store's own, for each reader taken
    bool closed_ = false;
};

// Shares an object that works on `store`, keeping the store open for as long as the object
// lives: a task on the pool that holds it may outlive the window or view that made it.
template <class T>
std::shared_ptr<T> sharedOverStore(std::unique_ptr<T> object, std::shared_ptr<SQLiteStore> store)
{
    return std::shared_ptr<T>(object.release(), [store = std::move(store)](T* made) { delete made; });
}

} // namespace dozi
