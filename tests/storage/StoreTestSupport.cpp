/*
 * Helpers for the storage tests: opening a store, reaching a database file over a separate SQLite
 * connection, a small JSON record and a permission check. SQLite errors are recorded with
 * ADD_FAILURE, which lets the test run on, so functions that answer a value still return a
 * fallback: null, an empty text or -1.
 */
#include "StoreTestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dozi::test {

std::unique_ptr<SQLiteStore> openStore(const QString& path)
{
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(fileUrl(path));
    if (!store.ok()) {
        ADD_FAILURE() << "open failed: " << store.error().text().toStdString();
        return nullptr;
    }
    return std::move(store).value();
}

RawDatabase::RawDatabase(const QString& path)
{
    // A failed open normally still leaves a handle in db_, so its message can be read here and the
    // destructor has to close it either way.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db_);
}

RawDatabase::~RawDatabase() { sqlite3_close(db_); }

void RawDatabase::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (message ? message : "?");
    sqlite3_free(message);
}

QString RawDatabase::text(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        return {};
    }
    QString result;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return result;
}

double RawDatabase::number(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        return -1;
    }
    // Stays -1 when the query gives no row; unlike a failed prepare, that does not fail the test.
    double result = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    return result;
}

QJsonObject Note::toJson() const
{
    JsonWriter w;
    w.put("text", text);
    w.put("count", count);
    return w.object();
}

Result<Note> Note::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    Note note;
    note.text = r.string("text");
    note.count = r.int32("count");
    // Asked once, after both reads, so a Note is returned only when the reader accepted the whole
    // record.
    if (!r.ok())
        return r.error();
    return note;
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(path.toUtf8().constData(), &st) != 0)
        return -1;
    // The mask drops the file type but keeps the set-id and sticky bits: 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace dozi::test
