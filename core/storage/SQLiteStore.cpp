#include "storage/SQLiteStore.h"

#include "common/FileUrl.h"

#include <QDateTime>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

const char* const createTableSql =
    "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,updated_at REAL NOT NULL) "
    "WITHOUT ROWID";
const char* const saveSql =
    "INSERT INTO records(key,value,updated_at) VALUES(?,?,?) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value,updated_at=excluded.updated_at";
const char* const loadSql = "SELECT value FROM records WHERE key=?";
const char* const keysSql = "SELECT key FROM records WHERE key>=? AND key<? ORDER BY key";
const char* const keysFromSql = "SELECT key FROM records WHERE key>=? ORDER BY key";
// Key ranges compare bytes (the default collation), which is the order of `keys`.
const char* const rangeSql = "SELECT key,value FROM records WHERE key>=? AND key<? ORDER BY key";
const char* const rangeFromSql = "SELECT key,value FROM records WHERE key>=? ORDER BY key";
const char* const removeRangeSql = "DELETE FROM records WHERE key>=? AND key<?";
const char* const removeFromSql = "DELETE FROM records WHERE key>=?";
const char* const deleteSql = "DELETE FROM records WHERE key=?";
// A record set aside keeps its bytes under a new key: the aside prefix followed by its own key.
const char* const setAsideSql =
    "INSERT INTO records(key,value,updated_at) SELECT ?||key,value,? FROM records WHERE key=?";
const char* const setAsideRangeSql =
    "INSERT INTO records(key,value,updated_at) SELECT ?||key,value,? FROM records WHERE key>=? AND key<?";

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(openFlags == 0x10006);

Error invalidKey() { return Error::persistence(QStringLiteral("Invalid database key.")); }

QString pathText(const QByteArray& path) { return QString::fromUtf8(path); }

// Creates the folder and any missing ancestors, each new one with mode 0700 (set
// explicitly, whatever the umask). Existing folders are left as they are.
Status createFolders(const QByteArray& folder)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    qsizetype from = 1;
    while (from <= folder.size()) {
        qsizetype slash = folder.indexOf('/', from);
        if (slash < 0)
            slash = folder.size();
        const QByteArray prefix = folder.left(slash);
        from = slash + 1;
        if (prefix.isEmpty() || prefix.endsWith('/'))
            continue;
        if (::mkdir(prefix.constData(), 0700) == 0) {
            if (::chmod(prefix.constData(), 0700) != 0)
                return Error::posix(errno, pathText(prefix));
            continue;
        }
        const int mkdirError = errno;
        if (mkdirError != EEXIST)
            return Error::posix(mkdirError, pathText(prefix));
        if (::stat(prefix.constData(), &st) != 0)
            return Error::posix(errno, pathText(prefix));
        if (!S_ISDIR(st.st_mode))
            return Error::posix(EEXIST, pathText(prefix));
    }
    return {};
}

bool holdsOnlyFiniteNumbers(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            if (!holdsOnlyFiniteNumbers(element))
                return false;
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!holdsOnlyFiniteNumbers(it.value()))
                return false;
    }
    return true;
}

double unixNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

// Owns the database handle; used only by its store, under the store's lock.
class SQLiteConnection {
public:
    SQLiteConnection() = default;
    ~SQLiteConnection() { close(); }
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // The open sequence; on failure the handle is closed and cleared.
    Status open(const QUrl& url);
    // A connection to a store already open elsewhere that only reads, used by one thread
    // at a time; on failure the handle is closed and cleared.
    Status openReader(const QUrl& url);
    bool writeAheadLog() const { return writeAheadLog_; }

    Status execute(const char* sql);
    // Runs `body` on the prepared statement of `sql`, then resets it for the next call.
    // Statements are prepared once per connection and kept: every call passes one of this
    // file's constant texts, so the pointer names the statement.
    Status statement(const char* sql, const std::function<Status(sqlite3_stmt*)>& body);
    // The integer a one-row query answers (a pragma's value).
    Result<int> integer(const char* sql);
    Status bind(const QString& text, int index, sqlite3_stmt* statement);
    // A key's UTF-8 bytes, with the same checks, bound without a copy: they must stay as
    // they are until the statement is reset.
    Status bindKey(QByteArrayView utf8, int index, sqlite3_stmt* statement);

    // Sets how the next commits reach the disk; every write sets it first, so a save
    // flushed at its commit never runs with the setting another save left.
    Status setFlush(SQLiteStore::Flush flush);
    // Synchronises the write-ahead log, where the file uses one.
    Status syncLog();

    // The failure message of the last SQLite call on this handle.
    Error failure() const;
    // Finalizes the statements and closes the handle; later calls fail.
    void close();

    qint64 sizeLimit = SQLiteStore::defaultSizeLimit;

private:
    Status openSteps(const QUrl& url);
    // sqlite3_open_v2 with SQLite's message on failure (the handle is then left unset).
    Status openHandle(const QByteArray& path, int flags);
    // The journal mode, durability and schema steps of opening.
    Status prepareSchema();
    // Reads the schema version alone: a store of a later version fails here, unchanged.
    Status refuseNewerVersion();
    // Whether the last failure was another connection holding the file.
    bool busy() const;

    Result<sqlite3_stmt*> prepared(const char* sql);

    int lastCode_ = SQLITE_OK;
    bool synchronousFull_ = true;  // what opening set
    bool writeAheadLog_ = false;  // the journal mode opening reached

    sqlite3* handle_ = nullptr;
    std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
};

void SQLiteConnection::close()
{
    for (const auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    statements_.clear();
    if (handle_) {
        sqlite3_close(handle_);
        handle_ = nullptr;
    }
}

Error SQLiteConnection::failure() const
{
    if (!handle_)
        return Error::persistence(QStringLiteral("Database unavailable."));
    // A full disk reaches SQLite as SQLITE_FULL from some writes and as a plain I/O error
    // ("disk I/O error") from others: the system's ENOSPC says which it was.
    const int code = sqlite3_extended_errcode(handle_) & 0xff;
    if (code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(handle_) == ENOSPC))
        return Error::persistence(Error::diskFullText());
    return Error::persistence(QString::fromUtf8(sqlite3_errmsg(handle_)));
}

Status SQLiteConnection::open(const QUrl& url)
{
    Status status = openSteps(url);
    if (!status.ok())
        close();
    return status;
}

Status SQLiteConnection::openHandle(const QByteArray& path, int flags)
{
    sqlite3* opened = nullptr;
    if (sqlite3_open_v2(path.constData(), &opened, flags, nullptr) != SQLITE_OK) {
        const QString message = opened ? QString::fromUtf8(sqlite3_errmsg(opened)) : QStringLiteral("Cannot open database.");
        sqlite3_close(opened);
        return Error::persistence(message);
    }
    handle_ = opened;
    return {};
}

Status SQLiteConnection::openReader(const QUrl& url)
{
    // No creation: the store's own connection made the file (its path checked then) and its
    // schema. The handle's own mutex is left out, since only one thread uses it at a time.
    Status status = openHandle(pathBytes(url), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    writeAheadLog_ = true;
    if (status.ok())
        status = sqlite3_busy_timeout(handle_, 5000) == SQLITE_OK ? execute("PRAGMA query_only=1") : failure();
    // A reader goes through its ranges once, in key order: a small page cache holds the
    // index pages it meets again, and spares the memory first touched for a larger one.
    if (status.ok())
        status = execute("PRAGMA cache_size=-256");
    if (!status.ok())
        close();
    return status;
}

Status SQLiteConnection::openSteps(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    // A NUL would cut the path short and a relative or empty one names no lasting file
    // (SQLite takes "" as a private temporary database): refuse both before touching disk.
    if (!path.startsWith('/') || path.contains('\0'))
        return Error::posix(EINVAL, pathText(path));

    const qsizetype slash = path.lastIndexOf('/');
    DOZI_TRY(createFolders(slash <= 0 ? QByteArray("/") : path.left(slash)));

    // Made here with mode 0600 so that the file never exists with wider permissions (SQLite
    // would create it with 0644 less the umask, and gives its WAL files the file's mode).
    // Any failure is left to SQLite's own open to report.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);

    DOZI_TRY(openHandle(path, openFlags));

    if (sqlite3_busy_timeout(handle_, 5000) != SQLITE_OK)
        return failure();
    // Two processes opening a new file at once meet in the journal-mode and schema steps,
    // where SQLite can report the file busy without waiting (switching to WAL takes an
    // exclusive lock): those steps start again until the busy timeout's own span is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    auto untilNotBusy = [&](const std::function<Status()>& step) {
        for (;;) {
            const Status done = step();
            if (done.ok() || !busy() || std::chrono::steady_clock::now() >= deadline)
                return done;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // A newer version's store is refused before anything about it changes, its mode included.
    DOZI_TRY(untilNotBusy([&] { return refuseNewerVersion(); }));
    if (::chmod(path.constData(), 0600) != 0)
        return Error::posix(errno, pathText(path));
    return untilNotBusy([&] { return prepareSchema(); });
}

Status SQLiteConnection::refuseNewerVersion()
{
    lastCode_ = SQLITE_OK;
    const Result<int> version = integer("PRAGMA user_version");
    if (!version.ok())
        return version.error();
    if (*version >= 2)
        return Error::persistence(QStringLiteral("This Dozi database was created by a newer app version."));
    return {};
}

bool SQLiteConnection::busy() const
{
    const int code = lastCode_ & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

Status SQLiteConnection::prepareSchema()
{
    lastCode_ = SQLITE_OK;
    // A new store gives back the pages it frees (reclaimFreePages). The mode must be set
    // before the file's first page is written, which write-ahead logging does: only a file
    // with no page yet, which is a new store and so accepted, is set here.
    const Result<int> pages = integer("PRAGMA page_count");
    if (!pages.ok())
        return pages.error();
    if (*pages == 0)
        DOZI_TRY(execute("PRAGMA auto_vacuum=INCREMENTAL"));
    // SQLite answers with the mode it reached: a file system without shared memory keeps
    // the rollback journal.
    DOZI_TRY(statement("PRAGMA journal_mode=WAL", [&](sqlite3_stmt* stmt) -> Status {
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_ROW) {
            lastCode_ = sqlite3_extended_errcode(handle_);
            return failure();
        }
        const unsigned char* mode = sqlite3_column_text(stmt, 0);
        writeAheadLog_ = mode && QByteArrayView(reinterpret_cast<const char*>(mode)).compare("wal", Qt::CaseInsensitive) == 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
        return {};
    }));
    DOZI_TRY(execute("PRAGMA synchronous=FULL"));

    const Result<int> storedVersion = integer("PRAGMA user_version");
    if (!storedVersion.ok())
        return storedVersion.error();
    const int version = *storedVersion;

    if (version >= 2)
        return Error::persistence(QStringLiteral("This Dozi database was created by a newer app version."));
    // Only a store that is accepted is changed beyond the steps above. One that gives back
    // every freed page at each commit gives them back when asked instead. Setting the mode a
    // file has commits a header write: opening a store to read it writes nothing.
    const Result<int> autoVacuum = integer("PRAGMA auto_vacuum");
    if (!autoVacuum.ok())
        return autoVacuum.error();
    if (*autoVacuum == 1)
        DOZI_TRY(execute("PRAGMA auto_vacuum=INCREMENTAL"));
    if (version == 0) {
        DOZI_TRY(execute("BEGIN IMMEDIATE"));
        Status created = execute(createTableSql);
        if (created.ok())
            created = execute("PRAGMA user_version=1");
        if (created.ok())
            created = execute("COMMIT");
        if (!created.ok()) {
            // The rollback must not hide why the creation failed (busy() reads the code).
            const int code = lastCode_;
            (void)execute("ROLLBACK");
            lastCode_ = code;
            return created;
        }
    }
    return {};
}

Status SQLiteConnection::execute(const char* sql)
{
    return statement(sql, [&](sqlite3_stmt* stmt) -> Status {
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE) {
            lastCode_ = sqlite3_extended_errcode(handle_);
            return failure();
        }
        return {};
    });
}

Status SQLiteConnection::setFlush(SQLiteStore::Flush flush)
{
    // Without a write-ahead log there is nothing to synchronise later: such a save is
    // flushed at its commit.
    const bool full = flush == SQLiteStore::Flush::atCommit
        || (flush == SQLiteStore::Flush::onRequest && !writeAheadLog_);
    if (full == synchronousFull_)
        return {};
    DOZI_TRY(execute(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
    synchronousFull_ = full;
    return {};
}

Status SQLiteConnection::syncLog()
{
    if (!handle_)
        return failure();
    if (!writeAheadLog_)
        return {};
    // The log's own file, as SQLite holds it open: synchronised the way a flushed commit
    // synchronises it. A log not open holds nothing committed that is not in the database.
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(handle_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK)
        return failure();
    if (!log || !log->pMethods)
        return {};
    const int synced = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (synced != SQLITE_OK) {
        lastCode_ = synced;
        return Error::persistence(QString::fromUtf8(sqlite3_errstr(synced)));
    }
    return {};
}

Result<sqlite3_stmt*> SQLiteConnection::prepared(const char* sql)
{
    for (const auto& [text, stmt] : statements_)
        if (text == sql)
            return stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        lastCode_ = sqlite3_extended_errcode(handle_);
        return failure();
    }
    if (!stmt)
        return Error::persistence(QStringLiteral("Cannot prepare database statement."));
    statements_.emplace_back(sql, stmt);
    return stmt;
}

Status SQLiteConnection::statement(const char* sql, const std::function<Status(sqlite3_stmt*)>& body)
{
    if (!handle_)
        return failure();
    Result<sqlite3_stmt*> stmt = prepared(sql);
    if (!stmt.ok())
        return stmt.error();
    Status result = body(*stmt);
    sqlite3_reset(*stmt);
    sqlite3_clear_bindings(*stmt);
    return result;
}

Result<int> SQLiteConnection::integer(const char* sql)
{
    int value = 0;
    DOZI_TRY(statement(sql, [&](sqlite3_stmt* stmt) -> Status {
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            lastCode_ = sqlite3_extended_errcode(handle_);
            return failure();
        }
        value = sqlite3_column_int(stmt, 0);
        return {};
    }));
    return value;
}

Status SQLiteConnection::bindKey(QByteArrayView utf8, int index, sqlite3_stmt* stmt)
{
    if (utf8.size() >= sizeLimit || utf8.size() > 2147483647 || utf8.contains('\0'))
        return invalidKey();
    if (sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC) != SQLITE_OK)
        return failure();
    return {};
}

Status SQLiteConnection::bind(const QString& text, int index, sqlite3_stmt* stmt)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() >= sizeLimit || bytes.size() > 2147483647)
        return invalidKey();
    if (text.contains(QChar(u'\0')))
        return invalidKey();
    if (sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        return failure();
    return {};
}

Result<QByteArray> SQLiteStore::writeJson(const QJsonValue& value)
{
    if (!holdsOnlyFiniteNumbers(value))
        return Error::json(QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    return encodeDocument(value);
}

SQLiteStore::SQLiteStore(std::unique_ptr<SQLiteConnection> connection, QUrl url)
    : connection_(std::move(connection)), url_(std::move(url))
{
}

SQLiteStore::~SQLiteStore() = default;

Result<std::unique_ptr<SQLiteStore>> SQLiteStore::open(const QUrl& url)
{
    // SQLite counts the memory it uses under one lock of the whole process, which readers on
    // several threads would meet at every allocation; nothing here reads the counts. The
    // setting only holds before SQLite's first use in the process.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    auto connection = std::make_unique<SQLiteConnection>();
    Status opened = connection->open(url);
    if (!opened.ok())
        return opened.error();
    return std::unique_ptr<SQLiteStore>(new SQLiteStore(std::move(connection), url));
}

void SQLiteStore::close()
{
    {
        std::lock_guard lock(readersMutex_);
        closed_ = true;
        readers_.clear();
    }
    std::lock_guard lock(mutex_);
    connection_->close();
}

void SQLiteStore::setSizeLimit(qint64 bytes)
{
    {
        std::lock_guard lock(readersMutex_);
        readerSizeLimit_ = bytes;
    }
    std::lock_guard lock(mutex_);
    connection_->sizeLimit = bytes;
}

int SQLiteStore::synchronousSetting()
{
    std::lock_guard lock(mutex_);
    int setting = -1;
    (void)connection_->statement("PRAGMA synchronous", [&](sqlite3_stmt* stmt) -> Status {
        if (sqlite3_step(stmt) == SQLITE_ROW)
            setting = sqlite3_column_int(stmt, 0);
        return {};
    });
    return setting;
}

namespace {

Error tooLarge() { return Error::persistence(QStringLiteral("This saved record is too large.")); }

// Binds and runs a prepared save for one record, then resets the statement for the next.
Status saveRecord(SQLiteConnection& c, sqlite3_stmt* stmt, const QString& key, const QByteArray& json)
{
    if (json.size() >= c.sizeLimit || json.size() >= SQLiteStore::defaultSizeLimit)
        return tooLarge();
    DOZI_TRY(c.bind(key, 1, stmt));
    if (sqlite3_bind_blob(stmt, 2, json.constData(), static_cast<int>(json.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return c.failure();
    if (sqlite3_bind_double(stmt, 3, unixNow()) != SQLITE_OK)
        return c.failure();
    if (sqlite3_step(stmt) != SQLITE_DONE)
        return c.failure();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return {};
}

// One record saved by its own statement.
Status saveOne(SQLiteConnection& c, const QString& key, const QByteArray& json)
{
    return c.statement(saveSql, [&](sqlite3_stmt* stmt) { return saveRecord(c, stmt, key, json); });
}

Status removeRecord(SQLiteConnection& c, const QString& key)
{
    return c.statement(deleteSql, [&](sqlite3_stmt* stmt) -> Status {
        DOZI_TRY(c.bind(key, 1, stmt));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            return c.failure();
        return {};
    });
}

// The value of column `column`, or the empty-or-corrupt error naming `key`: an empty value
// is a damaged record like any other that cannot be read, so the error carries its key.
Result<QByteArray> columnValue(sqlite3_stmt* stmt, int column, const QString& key)
{
    const void* blob = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    if (!blob || size < 1)
        return Error::persistence(QStringLiteral("The saved value for ") + key + QStringLiteral(" is empty or corrupt."))
            .inRecord(key);
    return QByteArray(static_cast<const char*>(blob), size);
}

// The value of column `column` as stored: a null or empty value is empty bytes.
QByteArray storedValue(sqlite3_stmt* stmt, int column)
{
    const void* blob = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return blob && size > 0 ? QByteArray(static_cast<const char*>(blob), size) : QByteArray();
}

// The smallest text above every text that begins with `prefix`, as UTF-8 bytes; empty
// when there is none (an empty prefix, or one of 0xFF bytes only).
QByteArray rangeEnd(QByteArray prefix)
{
    while (!prefix.isEmpty() && quint8(prefix.back()) == 0xFF)
        prefix.chop(1);
    if (!prefix.isEmpty())
        prefix.back() = char(quint8(prefix.back()) + 1);
    return prefix;
}

// The same, written into `end`, whose memory serves again from range to range.
void setRangeEnd(QByteArrayView prefix, QByteArray& end)
{
    qsizetype size = prefix.size();
    while (size > 0 && quint8(prefix[size - 1]) == 0xFF)
        --size;
    end.resize(size);
    if (size == 0)
        return;
    std::memcpy(end.data(), prefix.data(), size_t(size));
    end[size - 1] = char(quint8(end[size - 1]) + 1);
}

} // namespace

Status SQLiteStore::saveBytes(const QByteArray& json, const QString& key)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    if (json.size() >= c.sizeLimit || json.size() >= defaultSizeLimit)
        return tooLarge();
    DOZI_TRY(c.setFlush(Flush::atCommit));
    return saveOne(c, key, json);
}

Status SQLiteStore::saveAll(const std::vector<StoreRecord>& records, const std::optional<QString>& replacing,
                            Flush flush)
{
    {
        std::lock_guard lock(mutex_);
        SQLiteConnection& c = *connection_;
        if (records.empty() && !replacing)
            return {};
        for (const StoreRecord& record : records)
            if (record.value.size() >= c.sizeLimit || record.value.size() >= defaultSizeLimit)
                return tooLarge();
    }
    auto at = records.begin();
    return saveAll([&]() -> Result<std::optional<StoreRecord>> {
        if (at == records.end())
            return std::optional<StoreRecord>();
        return std::optional<StoreRecord>(*at++);
    }, replacing, flush);
}

Status SQLiteStore::saveAll(const RecordSource& next, const std::optional<QString>& replacing, Flush flush)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    DOZI_TRY(c.setFlush(flush));
    return saveAllLocked(c, next, replacing);
}

Status SQLiteStore::saveAllLocked(SQLiteConnection& c, const RecordSource& next, const std::optional<QString>& replacing)
{
    DOZI_TRY(c.execute("BEGIN IMMEDIATE"));
    Status saved;
    if (replacing) {
        const QByteArray end = rangeEnd(replacing->toUtf8());
        saved = c.statement(end.isEmpty() ? removeFromSql : removeRangeSql, [&](sqlite3_stmt* stmt) -> Status {
            DOZI_TRY(c.bind(*replacing, 1, stmt));
            if (!end.isEmpty()
                && sqlite3_bind_text(stmt, 2, end.constData(), static_cast<int>(end.size()), SQLITE_TRANSIENT)
                    != SQLITE_OK)
                return c.failure();
            if (sqlite3_step(stmt) != SQLITE_DONE)
                return c.failure();
            return {};
        });
    }
    if (saved.ok()) {
        saved = c.statement(saveSql, [&](sqlite3_stmt* stmt) -> Status {
            for (;;) {
                Result<std::optional<StoreRecord>> record = next();
                if (!record.ok())
                    return record.error();
                if (!record->has_value())
                    return {};
                DOZI_TRY(saveRecord(c, stmt, (*record)->key, (*record)->value));
            }
        });
    }
    if (saved.ok())
        saved = c.execute("COMMIT");
    if (!saved.ok())
        (void)c.execute("ROLLBACK");
    return saved;
}

Result<std::vector<StoreRecord>> SQLiteStore::loadRange(const QString& prefix)
{
    std::lock_guard lock(mutex_);
    return rangeLocked(prefix);
}

Result<std::vector<StoreRecord>> SQLiteStore::rangeLocked(const QString& prefix, Values values)
{
    SQLiteConnection& c = *connection_;
    const QByteArray end = rangeEnd(prefix.toUtf8());
    std::vector<StoreRecord> records;
    Status status = c.statement(end.isEmpty() ? rangeFromSql : rangeSql, [&](sqlite3_stmt* stmt) -> Status {
        DOZI_TRY(c.bind(prefix, 1, stmt));
        if (!end.isEmpty()
            && sqlite3_bind_text(stmt, 2, end.constData(), static_cast<int>(end.size()), SQLITE_TRANSIENT)
                != SQLITE_OK)
            return c.failure();
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            if (!text)
                continue;
            StoreRecord record;
            record.key = QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, 0));
            if (values == Values::asStored) {
                record.value = storedValue(stmt, 1);
            } else {
                Result<QByteArray> value = columnValue(stmt, 1, record.key);
                if (!value.ok())
                    return value.error();
                record.value = std::move(value).value();
            }
            records.push_back(std::move(record));
        }
        if (step != SQLITE_DONE)
            return c.failure();
        return {};
    });
    if (!status.ok())
        return status.error();
    return records;
}

Result<StoreGroup> SQLiteStore::loadGroup(const QString& key, const QString& prefix)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    DOZI_TRY(c.execute("BEGIN"));
    StoreGroup group;
    Result<std::optional<QByteArray>> value = loadLocked(key);
    Result<std::vector<StoreRecord>> records = value.ok() ? rangeLocked(prefix) : Result<std::vector<StoreRecord>>(value.error());
    (void)c.execute("COMMIT");
    if (!records.ok())
        return records.error();
    group.value = std::move(value).value();
    group.records = std::move(records).value();
    return group;
}

Result<std::vector<std::vector<StoreRecord>>> SQLiteStore::loadRanges(const QStringList& prefixes)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    DOZI_TRY(c.execute("BEGIN"));
    std::vector<std::vector<StoreRecord>> ranges;
    std::optional<Error> failed;
    for (const QString& prefix : prefixes) {
        Result<std::vector<StoreRecord>> records = rangeLocked(prefix);
        if (!records.ok()) {
            failed = records.error();
            break;
        }
        ranges.push_back(std::move(records).value());
    }
    (void)c.execute("COMMIT");
    if (failed)
        return *failed;
    return ranges;
}

Status SQLiteStore::visitRanges(const QStringList& prefixes, const RecordVisitor& visit, Values values)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(prefixes.size()));
    for (const QString& prefix : prefixes)
        utf8.push_back(prefix.toUtf8());
    return visitRanges(std::span<const QByteArray>(utf8), visit, values);
}

namespace {

// Every range in one read transaction of `c`.
Status visitRangesOn(SQLiteConnection& c, std::span<const QByteArray> prefixes, const SQLiteStore::RecordVisitor& visit,
                     SQLiteStore::Values values)
{
    DOZI_TRY(c.execute("BEGIN"));
    Status status;
    // What one range's run needs, behind one pointer: the body is then held without an
    // allocation, and the end's memory serves every range.
    struct Run {
        SQLiteConnection& c;
        const SQLiteStore::RecordVisitor& visit;
        QByteArray end;
        QByteArrayView prefix;
        qsizetype range = 0;
        bool asStored = false;
    } run{c, visit, QByteArray(), QByteArrayView(), 0, values == SQLiteStore::Values::asStored};
    for (size_t range = 0; range < prefixes.size() && status.ok(); ++range) {
        run.prefix = prefixes[range];
        run.range = qsizetype(range);
        setRangeEnd(run.prefix, run.end);
        status = c.statement(run.end.isEmpty() ? rangeFromSql : rangeSql, [r = &run](sqlite3_stmt* stmt) -> Status {
            DOZI_TRY(r->c.bindKey(r->prefix, 1, stmt));
            if (!r->end.isEmpty())
                DOZI_TRY(r->c.bindKey(r->end, 2, stmt));
            int step;
            while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                if (!text)
                    continue;
                const QByteArrayView key(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, 0));
                const void* blob = sqlite3_column_blob(stmt, 1);
                const int size = sqlite3_column_bytes(stmt, 1);
                if (!blob || size < 1) {
                    if (!r->asStored)
                        return columnValue(stmt, 1, QString::fromUtf8(key)).error();
                    DOZI_TRY(r->visit(r->range, key, QByteArrayView()));
                    continue;
                }
                DOZI_TRY(r->visit(r->range, key, QByteArrayView(static_cast<const char*>(blob), size)));
            }
            if (step != SQLITE_DONE)
                return r->c.failure();
            return {};
        });
    }
    (void)c.execute("COMMIT");
    return status;
}

} // namespace

Status SQLiteStore::visitRanges(std::span<const QByteArray> prefixes, const RecordVisitor& visit, Values values)
{
    std::lock_guard lock(mutex_);
    return visitRangesOn(*connection_, prefixes, visit, values);
}

Status SQLiteStore::visitRangesAside(std::span<const QByteArray> prefixes, const RecordVisitor& visit, Values values)
{
    Result<std::unique_ptr<SQLiteConnection>> reader = takeReader();
    if (!reader.ok())
        return reader.error();
    if (!*reader)
        return visitRanges(prefixes, visit, values);
    const Status status = visitRangesOn(**reader, prefixes, visit, values);
    keepReader(std::move(*reader));
    return status;
}

Result<std::unique_ptr<SQLiteConnection>> SQLiteStore::takeReader()
{
    {
        std::lock_guard lock(readersMutex_);
        if (closed_)
            return Error::persistence(QStringLiteral("Database unavailable."));
        if (!readers_.empty()) {
            std::unique_ptr<SQLiteConnection> reader = std::move(readers_.back());
            readers_.pop_back();
            reader->sizeLimit = readerSizeLimit_;
            return reader;
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (!connection_->writeAheadLog())
            return std::unique_ptr<SQLiteConnection>();
    }
    auto reader = std::make_unique<SQLiteConnection>();
    DOZI_TRY(reader->openReader(url_));
    std::lock_guard lock(readersMutex_);
    reader->sizeLimit = readerSizeLimit_;
    return reader;
}

void SQLiteStore::keepReader(std::unique_ptr<SQLiteConnection> reader)
{
    std::lock_guard lock(readersMutex_);
    // A few suffice: as many as threads that read at once.
    if (!closed_ && readers_.size() < 16)
        readers_.push_back(std::move(reader));
}

Result<std::optional<QByteArray>> SQLiteStore::loadBytes(const QString& key)
{
    std::lock_guard lock(mutex_);
    return loadLocked(key);
}

Result<std::optional<QByteArray>> SQLiteStore::loadLocked(const QString& key, Values values)
{
    SQLiteConnection& c = *connection_;
    std::optional<QByteArray> value;
    Status status = c.statement(loadSql, [&](sqlite3_stmt* stmt) -> Status {
        DOZI_TRY(c.bind(key, 1, stmt));
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE)
            return {};
        if (step != SQLITE_ROW)
            return c.failure();
        if (values == Values::asStored) {
            value = storedValue(stmt, 0);
            return {};
        }
        Result<QByteArray> bytes = columnValue(stmt, 0, key);
        if (!bytes.ok())
            return bytes.error();
        value = std::move(bytes).value();
        return {};
    });
    if (!status.ok())
        return status.error();
    return value;
}

Result<QStringList> SQLiteStore::keys(const QString& prefix)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    const QByteArray end = rangeEnd(prefix.toUtf8());
    QStringList list;
    Status status = c.statement(end.isEmpty() ? keysFromSql : keysSql, [&](sqlite3_stmt* stmt) -> Status {
        DOZI_TRY(c.bind(prefix, 1, stmt));
        if (!end.isEmpty()
            && sqlite3_bind_text(stmt, 2, end.constData(), static_cast<int>(end.size()), SQLITE_TRANSIENT)
                != SQLITE_OK)
            return c.failure();
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            if (!text)
                continue;
            list.append(QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, 0)));
        }
        if (step != SQLITE_DONE)
            return c.failure();
        return {};
    });
    if (!status.ok())
        return status.error();
    return list;
}

Status SQLiteStore::flushCommitted()
{
    std::lock_guard lock(mutex_);
    return connection_->syncLog();
}

Status SQLiteStore::reclaimFreePages()
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    int mode = 0;
    int free = 0;
    DOZI_TRY(c.statement("PRAGMA auto_vacuum", [&](sqlite3_stmt* stmt) -> Status {
        if (sqlite3_step(stmt) == SQLITE_ROW)
            mode = sqlite3_column_int(stmt, 0);
        return {};
    }));
    if (mode != 2)
        return {};
    DOZI_TRY(c.statement("PRAGMA freelist_count", [&](sqlite3_stmt* stmt) -> Status {
        if (sqlite3_step(stmt) == SQLITE_ROW)
            free = sqlite3_column_int(stmt, 0);
        return {};
    }));
    if (free == 0)
        return {};
    DOZI_TRY(c.setFlush(Flush::atCommit));
    return c.execute("PRAGMA incremental_vacuum");
}

Status SQLiteStore::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    DOZI_TRY(c.setFlush(Flush::atCommit));
    return removeRecord(c, key);
}

Status SQLiteStore::transact(const std::function<Status(StoreTransaction&)>& body)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    DOZI_TRY(c.setFlush(Flush::atCommit));
    // Immediate: the write lock is taken before the first read, so no other writer falls between.
    DOZI_TRY(c.execute("BEGIN IMMEDIATE"));
    StoreTransaction transaction(*this, c);
    Status status = body(transaction);
    if (status.ok())
        status = c.execute("COMMIT");
    if (!status.ok()) {
        (void)c.execute("ROLLBACK");
        return status;
    }
    ++ownCommits_;
    return {};
}

Result<std::optional<QByteArray>> SQLiteStore::update(const QString& key, const RecordChange& change)
{
    std::optional<QByteArray> stored;
    DOZI_TRY(transact([&](StoreTransaction& transaction) -> Status {
        Result<std::optional<QByteArray>> current = transaction.load(key);
        if (!current.ok())
            return current.error();
        Result<std::optional<QByteArray>> changed = change(*current);
        if (!changed.ok())
            return changed.error();
        if (!changed->has_value()) {
            stored = std::move(*current);
            return {};
        }
        DOZI_TRY(transaction.save(key, **changed));
        stored = std::move(**changed);
        return {};
    }));
    return stored;
}

QString SQLiteStore::newAsidePrefix()
{
    // The stamp says when; the few random digits keep two settings-aside in one second apart.
    return damagedPrefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper() + QLatin1Char('/');
}

Result<std::optional<QString>> SQLiteStore::setAside(const QString& key, const std::optional<QString>& parts,
                                                     const Unreadable& unreadable)
{
    std::lock_guard lock(mutex_);
    SQLiteConnection& c = *connection_;
    const QByteArray partsEnd = parts ? rangeEnd(parts->toUtf8()) : QByteArray();
    if (parts && partsEnd.isEmpty())
        return invalidKey();  // an empty prefix would take every record with it
    // The stamp says when; the few random digits keep two settings-aside in one second apart.
    const QString aside = newAsidePrefix();
    const auto move = [&](const char* copySql, const char* removeSql, const QString& from,
                           const QByteArray& end) -> Status {
        const auto bindFrom = [&](sqlite3_stmt* stmt, int index) -> Status {
            DOZI_TRY(c.bind(from, index, stmt));
            if (!end.isEmpty()
                && sqlite3_bind_text(stmt, index + 1, end.constData(), static_cast<int>(end.size()), SQLITE_TRANSIENT)
                    != SQLITE_OK)
                return c.failure();
            return {};
        };
        DOZI_TRY(c.statement(copySql, [&](sqlite3_stmt* stmt) -> Status {
            DOZI_TRY(c.bind(aside, 1, stmt));
            if (sqlite3_bind_double(stmt, 2, unixNow()) != SQLITE_OK)
                return c.failure();
            DOZI_TRY(bindFrom(stmt, 3));
            return sqlite3_step(stmt) == SQLITE_DONE ? Status() : Status(c.failure());
        }));
        return c.statement(removeSql, [&](sqlite3_stmt* stmt) -> Status {
            DOZI_TRY(bindFrom(stmt, 1));
            return sqlite3_step(stmt) == SQLITE_DONE ? Status() : Status(c.failure());
        });
    };
    DOZI_TRY(c.setFlush(Flush::atCommit));
    // Immediate: what is checked is what moves, with no writer in between.
    DOZI_TRY(c.execute("BEGIN IMMEDIATE"));
    std::optional<QString> moved;
    Status status = [&]() -> Status {
        Result<std::optional<QByteArray>> value = loadLocked(key, Values::asStored);
        DOZI_TRY(value);
        if (!value->has_value())
            return {};
        StoreGroup group{std::move(*value), {}};
        if (parts) {
            Result<std::vector<StoreRecord>> records = rangeLocked(*parts, Values::asStored);
            DOZI_TRY(records);
            group.records = std::move(records).value();
        }
        if (!unreadable(group))
            return {};
        DOZI_TRY(move(setAsideSql, deleteSql, key, QByteArray()));
        if (parts)
            DOZI_TRY(move(setAsideRangeSql, removeRangeSql, *parts, partsEnd));
        moved = aside;
        return {};
    }();
    if (status.ok())
        status = c.execute("COMMIT");
    if (!status.ok()) {
        (void)c.execute("ROLLBACK");
        return status.error();
    }
    ++ownCommits_;
    return moved;
}

Result<std::optional<QByteArray>> StoreTransaction::load(const QString& key, bool emptyAllowed)
{
    return store_.loadLocked(key, emptyAllowed ? SQLiteStore::Values::asStored : SQLiteStore::Values::checked);
}

Status StoreTransaction::save(const QString& key, const QByteArray& json) { return saveOne(connection_, key, json); }

Status StoreTransaction::remove(const QString& key) { return removeRecord(connection_, key); }

Result<qint64> SQLiteStore::revision()
{
    std::lock_guard lock(mutex_);
    const Result<qint64> others = othersRevisionLocked();
    if (!others.ok())
        return others.error();
    // This store's own writes are counted beside the others'.
    return (*others << 32) + (ownCommits_ & 0xFFFFFFFF);
}

Result<qint64> SQLiteStore::othersRevision()
{
    std::lock_guard lock(mutex_);
    return othersRevisionLocked();
}

Result<qint64> SQLiteStore::othersRevisionLocked()
{
    SQLiteConnection& c = *connection_;
    qint64 others = 0;
    // data_version moves with every commit of another connection, never with this one's.
    DOZI_TRY(c.statement("PRAGMA data_version", [&](sqlite3_stmt* stmt) -> Status {
        if (sqlite3_step(stmt) != SQLITE_ROW)
            return c.failure();
        others = sqlite3_column_int64(stmt, 0);
        return {};
    }));
    return others;
}

} // namespace dozi
