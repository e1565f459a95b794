// dozi-bench store-save COUNT: saves COUNT distinct records of about 1 KB one by one into a
// fresh Dozi.sqlite in the data folder, each in its own transaction, as the services do.
// dozi-bench store-sql COUNT: prints the same records as SQL for the sqlite3 shell (one
// statement, so one transaction, per record), for the comparison's peer.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "storage/SQLiteStore.h"

#include <QDir>
#include <QFile>

namespace {

// About 1 KB of JSON, different for every index.
struct BenchRecord {
    int index = 0;
    QString text;

    static BenchRecord make(int index)
    {
        const QString unit = QStringLiteral("record-%1-%2 ").arg(index).arg(index * 7919 % 100003, 6, 16, QLatin1Char('0'));
        QString text;
        while (text.size() < 1000)
            text += unit;
        text.truncate(1000);
        return {index, text};
    }

    QJsonObject toJson() const
    {
        dozi::JsonWriter w;
        w.put("index", index);
        w.put("text", text);
        return w.object();
    }
    static dozi::Result<BenchRecord> fromJson(const QJsonValue& value)
    {
        dozi::JsonReader r(value);
        BenchRecord record{r.int32("index"), r.string("text")};
        if (!r.ok())
            return r.error();
        return record;
    }
};

QString keyFor(int index) { return QStringLiteral("bench/%1").arg(index, 6, 10, QLatin1Char('0')); }

bool parseCount(const QStringList& arguments, const char* name, int* count)
{
    bool ok = false;
    if (arguments.size() == 1)
        *count = arguments.first().toInt(&ok);
    if (!ok || *count < 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench %1 COUNT").arg(QLatin1String(name)));
        return false;
    }
    return true;
}

int storeSave(const QStringList& arguments)
{
    int count = 0;
    if (!parseCount(arguments, "store-save", &count))
        return 2;
    const QString path = QDir(dozi::bench::benchDataFolder()).filePath(QStringLiteral("Dozi.sqlite"));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));

    auto store = dozi::SQLiteStore::open(dozi::fileUrl(path));
    if (!store.ok()) {
        dozi::bench::printError(store.error().text());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        dozi::Status saved = (*store)->save(BenchRecord::make(i), keyFor(i));
        if (!saved.ok()) {
            dozi::bench::printError(saved.error().text());
            return 1;
        }
    }
    dozi::bench::printOut(QByteArray::number(count));
    return 0;
}

int storeSql(const QStringList& arguments)
{
    int count = 0;
    if (!parseCount(arguments, "store-sql", &count))
        return 2;
    QByteArray sql =
        "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\nPRAGMA busy_timeout=5000;\n"
        "CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,"
        "updated_at REAL NOT NULL) WITHOUT ROWID;\nPRAGMA user_version=1;\n";
    for (int i = 0; i < count; ++i) {
        // The record text holds no quotes, so it goes in a literal as it is.
        sql += "INSERT INTO records(key,value,updated_at) VALUES('" + keyFor(i).toUtf8() + "',x'"
            + dozi::encodeRecord(BenchRecord::make(i)).toHex()
            + "',1700000000.5) ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at;\n";
    }
    sql.chop(1);
    dozi::bench::printOut(sql);
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("store-save", "COUNT", storeSave);
DOZI_BENCH_COMMAND("store-sql", "COUNT", storeSql);
