/*
 * Gives the tests readable failure output for Qt types and opens SQLite stores in the folder named
 * by DOZI_DATA_DIRECTORY. openDataStore deletes the old files and then hands over to
 * openDataStoreKeeping; on failure both record a test failure and return null, so callers must
 * check the pointer.
 */
#pragma once

#include "common/FileUrl.h"
#include "storage/SQLiteStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// These overloads sit in the global namespace, like the Qt types, so that GoogleTest finds them by
// argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

namespace dozi::test {

// A store file in the test run's data folder, as it is.
inline std::unique_ptr<SQLiteStore> openDataStoreKeeping(const QString& fileName)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("DOZI_DATA_DIRECTORY"));
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(fileUrl(folder + QLatin1Char('/') + fileName));
    if (!store.ok()) {
        ADD_FAILURE() << "store: " << store.error().text().toStdString();
        return nullptr;
    }
    return std::move(store).value();
}

// A fresh store file in the test run's data folder.
inline std::unique_ptr<SQLiteStore> openDataStore(const QString& fileName)
{
    const QString path = QString::fromLocal8Bit(qgetenv("DOZI_DATA_DIRECTORY")) + QLatin1Char('/') + fileName;
    // SQLite keeps its write-ahead log and shared memory beside the database; leftovers must not
    // meet the new file.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return openDataStoreKeeping(fileName);
}

} // namespace dozi::test
