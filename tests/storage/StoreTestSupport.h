#pragma once

#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace dozi::test {

// A second, plain SQLite connection to a store's file, for setting up and checking
// states the store itself never makes.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const char* sql);
    // The first column of the first row, or an empty text when there is no row.
    QString text(const char* sql);
    double number(const char* sql);
    int integer(const char* sql) { return static_cast<int>(number(sql)); }

private:
    sqlite3* db_ = nullptr;
};

// A small record type for the store's tests.
struct Note {
    QString text;
    int count = 0;
    QJsonObject unknownFields = {};  // never read: what a merged save carries over

    QJsonObject toJson() const;
    static Result<Note> fromJson(const QJsonValue& value);
    bool operator==(const Note&) const = default;
};

// The store at `path`, opened or created; a failure fails the test and answers null.
std::unique_ptr<SQLiteStore> openStore(const QString& path);

// Permission bits of a path (without following a final link), or -1.
int modeOf(const QString& path);

} // namespace dozi::test
