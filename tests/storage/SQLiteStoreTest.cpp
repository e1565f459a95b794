/*
 * Runs the store against real database files in temporary folders, from opening and schema checks
 * through saves, listings and ranges to flushing and freed pages. Most tests act through the store
 * and then look at the same file from outside it, with a second plain SQLite connection, the
 * file's mode or its raw bytes, so a wrong state on disk cannot hide behind the store's own
 * answers. That second connection also plays the other program: it writes older, newer or damaged
 * content, or holds a lock. Scopes matter throughout, because SQLite folds its write-ahead log
 * into the file and deletes it when the last connection closes. Checks on the log therefore depend
 * on which connections are still open.
 */
#include "storage/SQLiteStore.h"

#include "StoreTestSupport.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace dozi;
using namespace dozi::test;

namespace {

// Gives the text of the error that opening must end in. If the open succeeds, the failure is
// recorded here and the empty text returned makes the caller's comparison fail as well.
QString openError(const QString& path)
{
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(fileUrl(path));
    if (store.ok()) {
        ADD_FAILURE() << "open of " << path.toStdString() << " succeeded";
        return {};
    }
    return store.error().text();
}

// Sets the umask for one scope.
struct Umask {
    // The umask belongs to the whole process and can only be read by setting it, so the old value
    // is taken from the call that replaces it and put back when the scope ends.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Shared by the tests below: a key or prefix with a NUL and one that reaches the size limit are
// refused with this same text.
const QString invalidKey = QStringLiteral("Invalid database key.");

} // namespace

TEST(SQLiteStore, OpeningCreatesFoldersFileTableAndVersion)
{
    TempDir td;
    ::chmod(td.path().toUtf8().constData(), 0755);
    const QString path = td.file("a/b/Dozi.sqlite");
    {
        // A mask of 0 strips nothing from a requested mode, so a folder asked for as 0777 would
        // show as 0777. The 0700 and 0600 expected below then have to come from the store.
        Umask loose(0);  // the modes must not depend on the umask
        auto store = openStore(path);
        ASSERT_TRUE(store);
        // A first write makes the log file appear. Its mode has to be checked inside this block,
        // since the log is gone once the store has closed.
        ASSERT_TRUE(store->save(Note{"x", 1}, "k").ok());
        EXPECT_EQ(modeOf(path + "-wal"), 0600);  // SQLite gives its WAL the file's mode
    }
    EXPECT_EQ(modeOf(td.file("a")), 0700);
    EXPECT_EQ(modeOf(td.file("a/b")), 0700);
    EXPECT_EQ(modeOf(td.path()), 0755);  // an existing folder keeps its mode
    EXPECT_EQ(modeOf(path), 0600);

    RawDatabase raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 1);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), QStringLiteral("wal"));
    // One row means the table and nothing else. A WITHOUT ROWID table is stored in its primary
    // key's own tree, so SQLite lists no automatic index beside it.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master"), 1);
    // SQLite keeps the text of the statement that made the table, so even a change of spacing in
    // the schema fails this comparison.
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE type='table' AND name='records'"),
              QStringLiteral("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,"
                             "updated_at REAL NOT NULL) WITHOUT ROWID"));
}

TEST(SQLiteStore, ReopeningKeepsRowsAndRestoresFilePermissions)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    // The store lives for this statement alone, so the file is closed before its mode is loosened
    // and the next open meets it as a later run of the app would.
    ASSERT_TRUE(openStore(path)->save(Note{"kept", 7}, "note").ok());
    ::chmod(path.toUtf8().constData(), 0644);

    auto store = openStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(modeOf(path), 0600);
    Result<std::optional<Note>> note = store->load<Note>("note");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note->value(), (Note{"kept", 7}));
    EXPECT_EQ(RawDatabase(path).integer("PRAGMA user_version"), 1);
}

TEST(SQLiteStore, ClosingLeavesNoWriteAheadLogAndLaterCallsFail)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save(Note{"kept", 7}, "note").ok());
    EXPECT_TRUE(QFile::exists(path + "-wal"));
    // This is the last connection to the file, so closing it copies the log into the database and
    // deletes both side files. A connection left open elsewhere would keep them.
    store->close();
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_FALSE(QFile::exists(path + "-shm"));
    const Status refused = store->save(Note{"late", 1}, "late");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), QStringLiteral("Database unavailable."));
    EXPECT_FALSE(store->loadBytes("note").ok());
    // Closing twice must do no harm. The reopened store below then shows that neither the second
    // close nor the refused save cost the record written earlier.
    store->close();
    Result<std::optional<Note>> note = openStore(path)->load<Note>("note");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note->value(), (Note{"kept", 7}));
}

// Opening an existing store to read it changes nothing on disk (no header write and no
// flush): the file, its change counter included, is the same bytes afterwards.
TEST(SQLiteStore, OpeningAndReadingAnExistingStoreWritesNothing)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->save(Note{"kept", 7}, "note").ok());
    }
    // Opens the file anew at each call, so it sees what is on disk at that moment. A file that
    // cannot be opened reads as empty.
    const auto bytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    // Two failed reads would both be empty and compare equal, so the first one must have found
    // something.
    ASSERT_FALSE(before.isEmpty());
    {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        Result<std::optional<Note>> note = store->load<Note>("note");
        ASSERT_TRUE(note.ok());
        EXPECT_EQ(note->value(), (Note{"kept", 7}));
    }
    // Compared after the store has gone out of scope, so whatever closing might write is covered
    // along with opening and loading.
    EXPECT_EQ(bytes(), before);
    // 2 is SQLite's number for incremental vacuuming. The mode was set when the file was made, so
    // the second open had no reason to write it again.
    EXPECT_EQ(RawDatabase(path).integer("PRAGMA auto_vacuum"), 2);
}

// A plain SQLite file has user_version 0, so a table can be there before the version is. Opening
// must accept the existing table, keep its rows and move the version to 1.
TEST(SQLiteStore, VersionZeroFileWithARecordsTableKeepsItsRows)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    {
        RawDatabase raw(path);
        raw.exec("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,updated_at REAL NOT NULL) "
                 "WITHOUT ROWID");
        // The cast matters: a bare literal would be stored as text, while the store writes its
        // values as blobs.
        raw.exec("INSERT INTO records VALUES('old', CAST('{\"text\":\"before\",\"count\":3}' AS BLOB), 5)");
    }
    auto store = openStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->load<Note>("old")->value(), (Note{"before", 3}));
    EXPECT_EQ(RawDatabase(path).integer("PRAGMA user_version"), 1);
}

TEST(SQLiteStore, RefusesANewerSchemaVersionAndLeavesTheFileAlone)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    // One step above the version 1 that the store writes. Nothing else is in the file, so the
    // empty sqlite_master below shows that no table was made before the refusal.
    RawDatabase(path).exec("PRAGMA user_version=2");
    EXPECT_EQ(openError(path), QStringLiteral("This Dozi database was created by a newer app version."));
    RawDatabase raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master"), 0);
    // Write-ahead logging is recorded in the file itself, so a store that switched the journal
    // before checking the version would leave "wal" here.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), QStringLiteral("delete")) << "refused only after switching its journal";
}

TEST(SQLiteStore, ANewerStoreIsRefusedByteForByteUntouchedWhateverItsVacuumMode)
{
    // A newer version's store in write-ahead logging, as it would be left: the refusal
    // changes none of its bytes, however it gives back freed pages, nor its mode.
    for (const char* mode : {"NONE", "FULL", "INCREMENTAL"}) {
        SCOPED_TRACE(mode);
        TempDir td;
        const QString path = td.file("Dozi.sqlite");
        {
            RawDatabase raw(path);
            // This has to come before anything is written: SQLite takes a change from or to NONE
            // only while the database is still empty, and both the journal switch and the table
            // put content in it.
            raw.exec(QByteArray("PRAGMA auto_vacuum=").append(mode).constData());
            raw.exec("PRAGMA journal_mode=WAL");
            raw.exec("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,updated_at REAL NOT NULL) "
                     "WITHOUT ROWID");
            raw.exec("INSERT INTO records VALUES('newer', CAST('{\"shape\":\"unknown\"}' AS BLOB), 5)");
            raw.exec("PRAGMA user_version=2");
        }
        const auto bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        ASSERT_FALSE(before.isEmpty());
        // 0644 differs from the 0600 the store gives its own files, so a store that set the mode
        // before looking at the version would be caught below.
        ASSERT_EQ(::chmod(path.toUtf8().constData(), 0644), 0);
        EXPECT_EQ(openError(path), QStringLiteral("This Dozi database was created by a newer app version."));
        EXPECT_EQ(modeOf(path), 0644) << "the newer store's mode changed";
        const QByteArray after = bytes();
        // Counts the leading bytes that are equal, for the failure message alone. If one file is
        // merely longer, it stops at the shorter one's size.
        qsizetype changed = 0;
        while (changed < std::min(after.size(), before.size()) && after[changed] == before[changed])
            ++changed;
        EXPECT_TRUE(after == before) << "first changed byte at " << changed << " of " << before.size();
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
}

// FULL and INCREMENTAL keep the same page bookkeeping in the file, so SQLite can change one into
// the other at any time without rebuilding it. The accepted store goes from 1 (FULL) to 2
// (INCREMENTAL), and its commits no longer shrink the file by themselves.
TEST(SQLiteStore, AnAcceptedStoreThatFreesPagesAtEveryCommitFreesThemWhenAsked)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    {
        RawDatabase raw(path);
        raw.exec("PRAGMA auto_vacuum=FULL");
        raw.exec("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,updated_at REAL NOT NULL) "
                 "WITHOUT ROWID");
        raw.exec("PRAGMA user_version=1");
    }
    auto store = openStore(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(RawDatabase(path).integer("PRAGMA auto_vacuum"), 2);
}

TEST(SQLiteStore, FailedSchemaCreationIsRolledBackWithSQLitesMessage)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    {
        RawDatabase raw(path);
        // Tables and indexes share one set of names in SQLite, so an index called "records" makes
        // the store's CREATE TABLE fail after its transaction has begun.
        raw.exec("CREATE TABLE other(a); CREATE INDEX records ON other(a)");
    }
    EXPECT_EQ(openError(path), QStringLiteral("there is already an index named records"));
    RawDatabase raw(path);
    // Still 0, because the version belongs to the same transaction as the table. A version of 1
    // without the table would make the next open take the file for a finished store.
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='records'"), 0);
    // The store's connection is gone: its transaction no longer holds the file.
    raw.exec("BEGIN IMMEDIATE; COMMIT");
}

TEST(SQLiteStore, ACorruptFileFailsWithSQLitesOwnMessage)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    // The content does not begin with SQLite's file header, so SQLite turns it down when it first
    // reads the file. The bytes are compared afterwards, because a damaged file must not be
    // replaced by a new, empty database.
    writeFile(path, QByteArray(8192, 'Z'));
    EXPECT_EQ(openError(path), QStringLiteral("file is not a database"));
    EXPECT_EQ(readFile(path), QByteArray(8192, 'Z'));
}

TEST(SQLiteStore, OpeningFailsWithPosixErrorsForBadLocations)
{
    TempDir td;
    writeFile(td.file("plain"), "x");
    // The missing folder "sub" would have to be made inside a plain file. The error names "plain",
    // the part of the path that is in the way, rather than the folder or database wanted below it.
    Result<std::unique_ptr<SQLiteStore>> underFile = SQLiteStore::open(td.url("plain/sub/Dozi.sqlite"));
    ASSERT_FALSE(underFile.ok());
    EXPECT_EQ(underFile.error().domain(), Error::Domain::posix);
    EXPECT_EQ(underFile.error().path(), td.file("plain"));

    // A NUL in the path would open another file than the one named.
    QUrl withNul = fileUrl(td.file("x"));
    // The NUL goes in percent-encoded and becomes a real one when the URL is turned into a path. A
    // C string ends there, so an unchecked open would create "x", which is what the last check of
    // this case looks for.
    withNul.setPath(withNul.path() + QStringLiteral("%00y"), QUrl::TolerantMode);
    Result<std::unique_ptr<SQLiteStore>> nul = SQLiteStore::open(withNul);
    ASSERT_FALSE(nul.ok());
    EXPECT_TRUE(nul.error().isPosix(EINVAL));
    EXPECT_FALSE(QFile::exists(td.file("x")));

    // SQLite's own message when the file cannot be opened.
    makeDir(td.file("folder.sqlite"));
    EXPECT_EQ(openError(td.file("folder.sqlite")), QStringLiteral("unable to open database file"));
}

TEST(SQLiteStore, SavingTwiceKeepsOneRowWithTheNewValueAndARenewedTime)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    ASSERT_TRUE(store->save(Note{"first", 1}, "k").ok());
    RawDatabase raw(path);
    EXPECT_EQ(raw.text("SELECT typeof(value) FROM records"), QStringLiteral("blob"));
    // "count" comes before "text" because QJsonObject keeps its members sorted by name, whatever
    // order they were set in.
    EXPECT_EQ(raw.text("SELECT CAST(value AS TEXT) FROM records"), QStringLiteral(R"({"count":1,"text":"first"})"));
    // Puts the time back to one second after 1970. Without this, the first save's time would
    // already lie in the window checked below and a second save that left it alone would pass.
    raw.exec("UPDATE records SET updated_at=1");

    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ASSERT_TRUE(store->save(Note{"second", 2}, "k").ok());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM records"), 1);
    const double updated = raw.number("SELECT updated_at FROM records");
    // The column holds seconds since 1970. One second of slack below and sixty above leave room
    // for rounding and for a slow machine.
    EXPECT_GE(updated, before - 1);
    EXPECT_LE(updated, before + 60);
    EXPECT_EQ(store->load<Note>("k")->value(), (Note{"second", 2}));
}

TEST(SQLiteStore, MissingKeysLoadNothingAndDeleteWithoutError)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    // Two layers: the outer result says whether the read worked, the inner optional whether there
    // was a record. A missing key is a successful read of nothing, and removing one succeeds too.
    Result<std::optional<Note>> missing = store->load<Note>("nothing");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(store->remove("nothing").ok());

    ASSERT_TRUE(store->save(Note{"x", 1}, "k").ok());
    ASSERT_TRUE(store->remove("k").ok());
    EXPECT_FALSE(store->load<Note>("k")->has_value());
}

TEST(SQLiteStore, AnEmptyStoredValueFailsToLoadAndStays)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    RawDatabase raw(path);
    // x'' is a blob of no bytes. It is not NULL, so the column's NOT NULL lets it in.
    raw.exec("INSERT INTO records VALUES('folder.view./a b', x'', 0)");
    Result<std::optional<Note>> loaded = store->load<Note>("folder.view./a b");
    // The load has to fail here. An empty optional would look like a key that was never saved, and
    // a caller could then write a default value over the damaged record.
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().domain(), Error::Domain::persistence);
    EXPECT_EQ(loaded.error().text(), QStringLiteral("The saved value for folder.view./a b is empty or corrupt."));
    // A damaged record like any other: the error names it, as a reader's own error does.
    EXPECT_EQ(loaded.error().record(), QStringLiteral("folder.view./a b"));
    EXPECT_TRUE(loaded.error().isUnreadableRecord());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM records"), 1);
}

TEST(SQLiteStore, AnUnreadableRecordFailsWithTheReadersErrorAndOthersStillLoad)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    ASSERT_TRUE(store->save(Note{"good", 1}, "good").ok());
    // A missing field, a text where a number belongs, and bytes that are no JSON at all. saveBytes
    // stores each of them as given, so they are first noticed when a load tries to decode them.
    const char* bad[] = {R"({"text":"no count"})", R"({"text":"x","count":"1"})", "not json"};
    for (const char* text : bad) {
        ASSERT_TRUE(store->saveBytes(QByteArray(text), "bad").ok());
        Result<std::optional<Note>> loaded = store->load<Note>("bad");
        ASSERT_FALSE(loaded.ok()) << text;
        EXPECT_EQ(loaded.error().domain(), Error::Domain::json) << text;
        EXPECT_EQ(store->loadBytes("bad")->value(), QByteArray(text));  // left as stored
    }
    EXPECT_EQ(store->load<Note>("good")->value(), (Note{"good", 1}));
}

TEST(SQLiteStore, AValueThatJsonCannotHoldIsNotSaved)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store->save(Note{"before", 1}, "k").ok());
    struct Odd {
        double number;
        // The number sits in a list inside the object, so a check of the top-level members alone
        // would miss it. Qt writes NaN and infinities as null, so without the refusal the value
        // would be lost silently.
        QJsonObject toJson() const { return QJsonObject{{"list", QJsonArray{1, number}}}; }
    };
    for (double number : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Status saved = store->save(Odd{number}, "k");
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().domain(), Error::Domain::json);
    }
    EXPECT_EQ(store->load<Note>("k")->value(), (Note{"before", 1}));
}

TEST(SQLiteStore, KeysWithNulAreRefusedAndTheEmptyKeyIsAccepted)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    // This record is the bait: a key cut at its NUL would turn "a\0b" and "a\0" into "a", so the
    // calls below would overwrite, return or delete it.
    ASSERT_TRUE(store->save(Note{"a", 1}, "a").ok());
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");

    Status saved = store->save(Note{"x", 1}, withNul);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(), invalidKey);
    Result<std::optional<Note>> loaded = store->load<Note>(withNul);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().text(), invalidKey);
    Status removed = store->remove(QStringLiteral("a") + QChar(u'\0'));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text(), invalidKey);
    Result<QStringList> listed = store->keys(QString(QChar(u'\0')));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().text(), invalidKey);
    EXPECT_EQ(RawDatabase(path).text("SELECT group_concat(key) FROM records"), QStringLiteral("a"));

    // A default-made QString stands for the empty key, which is an ordinary key: it can be saved,
    // loaded and removed, and it sorts before every other. As a prefix it matches all keys.
    ASSERT_TRUE(store->save(Note{"empty", 2}, QString()).ok());
    EXPECT_EQ(store->load<Note>(QString())->value(), (Note{"empty", 2}));
    EXPECT_EQ(*store->keys(QString()), (QStringList{"", "a"}));
    ASSERT_TRUE(store->remove(QString()).ok());
    EXPECT_EQ(*store->keys(QString()), QStringList{"a"});
}

TEST(SQLiteStore, KeysAreListedByPrefixInByteOrder)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    const QStringList all = {"a", "B", "a/b", "ab", "workspace/1", "workspace/2", "workspaces/1", "Workspace/3",
                             "café/1", "cafe/2", "a_c"};
    for (const QString& key : all)
        ASSERT_TRUE(store->save(Note{key, 0}, key).ok());

    // The expected order is that of the UTF-8 bytes. Capitals come before small letters,
    // "workspace/2" before "workspaces/1" because '/' is below 's', and "cafe/2" before "café/1"
    // because 'e' is 0x65 while 'é' starts with 0xC3. A LIKE pattern would fail the "a_" case,
    // where '_' matches any character, and the "Workspace/" case, as LIKE ignores the case of
    // ASCII letters.
    struct Case { QString prefix; QStringList expected; };
    const Case cases[] = {
        {"", {"B", "Workspace/3", "a", "a/b", "a_c", "ab", "cafe/2", "café/1", "workspace/1", "workspace/2",
              "workspaces/1"}},
        {"workspace/", {"workspace/1", "workspace/2"}},
        {"Workspace/", {"Workspace/3"}},
        {"a", {"a", "a/b", "a_c", "ab"}},
        {"a_", {"a_c"}},        // no pattern characters
        {"café", {"café/1"}},   // characters, not bytes
        {"café/1/", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        Result<QStringList> keys = store->keys(c.prefix);
        ASSERT_TRUE(keys.ok()) << c.prefix.toStdString();
        EXPECT_EQ(*keys, c.expected) << c.prefix.toStdString();
    }
}

TEST(SQLiteStore, RecordsAndKeysFromTheSizeLimitAreRefusedBeforeAnySql)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    // The limit itself is already too much: with 64, a record or key may have at most 63 bytes.
    // The two notes fall on either side, 21 + 42 = 63 and 21 + 43 = 64.
    store->setSizeLimit(64);
    // {"count":0,"text":"…"} is 21 bytes plus the text.
    const Note fits{QString(42, 'x'), 0};
    const Note tooLarge{QString(43, 'x'), 0};
    // Pins the arithmetic above. If the encoding grew by a byte, this would fail first and explain
    // the failures after it.
    ASSERT_EQ(encodeRecord(fits).size(), 63);
    ASSERT_TRUE(store->save(fits, "k").ok());
    Status refused = store->save(tooLarge, "k");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), QStringLiteral("This saved record is too large."));
    EXPECT_EQ(store->load<Note>("k")->value(), fits);  // the earlier record stays

    const QString longKey(64, 'k');
    Status longKeySave = store->save(fits, longKey);
    ASSERT_FALSE(longKeySave.ok());
    EXPECT_EQ(longKeySave.error().text(), invalidKey);
    EXPECT_EQ(store->keys(longKey).error().text(), invalidKey);
    // The limit counts UTF-8 bytes: 21 three-byte characters are 63 bytes, 22 are 66.
    EXPECT_TRUE(store->save(fits, QString(21, QChar(0x20AC))).ok());
    EXPECT_EQ(store->remove(QString(22, QChar(0x20AC))).error().text(), invalidKey);
}

TEST(SQLiteStore, WaitsForAnotherConnectionsWriteLock)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    RawDatabase other(path);
    // IMMEDIATE takes the write lock at once, so the store's save must meet it. A plain BEGIN
    // would wait for the first write to do so.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO records VALUES('other', CAST('{}' AS BLOB), 0)");
    std::atomic<bool> saving{false};
    std::thread committer([&] {
        while (!saving)
            std::this_thread::yield();
        // Long enough that the save has met the lock; well within the busy timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // From the moment this thread starts until it is joined, it alone uses the other
        // connection, so the two threads do not share it.
        other.exec("COMMIT");
    });
    saving = true;
    Status saved = store->save(Note{"mine", 1}, "mine");
    // Joined before the checks, since a std::thread destroyed while still joinable ends the
    // process. The listing that follows must hold both records: the save waited for the lock and
    // then went through.
    committer.join();
    EXPECT_TRUE(saved.ok()) << saved.error().text().toStdString();
    EXPECT_EQ(*store->keys(QString()), (QStringList{"mine", "other"}));
}

TEST(SQLiteStore, CallsFromManyThreadsRunOneAfterAnother)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    std::vector<std::thread> threads;
    // Failures are counted here and checked once on the main thread after the joins.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Each thread writes keys of its own, such as "t3/07", so no save replaces
                // another's record and 8 threads times 25 saves must leave 200 keys. The listing
                // by "t" reads across all threads' keys while they are being written.
                const QString key = QStringLiteral("t%1/%2").arg(t).arg(i, 2, 10, QLatin1Char('0'));
                if (!store->save(Note{key, i}, key).ok() || !store->load<Note>(key).ok() || !store->keys("t").ok())
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->keys(QString())->size(), 200);
}

namespace {

// The keys come from C strings and so end at the first NUL. A key with a NUL inside has to be
// built with its length, as the test below does.
std::vector<StoreRecord> records(std::initializer_list<const char*> keys, const QByteArray& value = "1")
{
    std::vector<StoreRecord> list;
    for (const char* key : keys)
        list.push_back(StoreRecord{QString::fromUtf8(key), value});
    return list;
}

QStringList keysOf(const std::vector<StoreRecord>& list)
{
    QStringList keys;
    for (const StoreRecord& record : list)
        keys << record.key;
    return keys;
}

} // namespace

// Refusals are tried at three points: a bad key at the end of the list, a value over the size
// limit, and an error raised by SQLite during the inserts. After them, the first pair of records
// must stand unchanged, including "a", to which each refused list gave a new value.
TEST(SQLiteStore, SavingSeveralRecordsIsAllOrNothing)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store->saveAll(records({"a", "b"}, "\"first\"")).ok());
    EXPECT_EQ(store->keys({}).value(), (QStringList{"a", "b"}));
    EXPECT_TRUE(store->saveAll({}).ok());

    // A refused record anywhere in the list leaves every record as it was.
    std::vector<StoreRecord> withBadKey = records({"a", "c"}, "\"second\"");
    // The length 7 counts the NUL, which keeps "key" in the string. The bad record comes after two
    // sound ones, so a store that wrote as it checked would already have replaced "a".
    withBadKey.push_back(StoreRecord{QString::fromUtf8("bad\0key", 7), "\"x\""});
    const Status refused = store->saveAll(withBadKey);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), invalidKey);
    // The value is 15 bytes with its quotes, over the limit of 8, while the one-letter keys stay
    // under it. That makes the value the reason for the refusal.
    store->setSizeLimit(8);
    EXPECT_EQ(store->saveAll(records({"a", "c"}, "\"much too long\"")).error().text(),
              QStringLiteral("This saved record is too large."));
    store->setSizeLimit(SQLiteStore::defaultSizeLimit);
    RawDatabase raw(td.file("Dozi.sqlite"));
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open with the rows
    // before it. "a" and "c" therefore disappear only if the store rolls the whole transaction
    // back. The trigger stays in place and also stops the last save of this test.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.key = 'z' "
             "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
    EXPECT_EQ(store->saveAll(records({"a", "c", "z"}, "\"second\"")).error().text(), QStringLiteral("refused here"));
    EXPECT_EQ(store->keys({}).value(), (QStringList{"a", "b"}));
    EXPECT_EQ(store->loadBytes("a").value(), QByteArray("\"first\""));

    // Replacing a prefix removes what lies under it and nothing else, in the same step.
    ASSERT_TRUE(store->saveAll(records({"p/1", "p/2", "p/3", "p0", "q"})).ok());
    // "p0" is the neighbour to watch: '0' is the byte right after '/', so it is the first possible
    // key past the range of "p/". A range end set one too far would delete it.
    ASSERT_TRUE(store->saveAll(records({"p/9"}), QStringLiteral("p/")).ok());
    EXPECT_EQ(store->keys({}).value(), (QStringList{"a", "b", "p/9", "p0", "q"}));
    // ... and a failed save keeps them too.
    EXPECT_FALSE(store->saveAll(records({"z"}), QStringLiteral("p/")).ok());
    EXPECT_EQ(store->keys(QStringLiteral("p/")).value(), QStringList{"p/9"});
}

TEST(SQLiteStore, RangesAndGroupsReadEveryKeyThatBeginsWithThePrefix)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    // '.', '/' and '0' are consecutive bytes, so "a." lies just below the range of "a/" and "a0"
    // just above it. The key "a/" equals its own prefix and belongs to the range.
    ASSERT_TRUE(store->saveAll(records({"a", "B", "a/b", "ab", "a/", "a0", "a.", "é/1", "é/2", "éa"})).ok());
    const struct {
        const char* prefix;
        QStringList keys;
    } cases[] = {
        {"a/", {"a/", "a/b"}},
        {"a", {"a", "a.", "a/", "a/b", "a0", "ab"}},
        {"é/", {"é/1", "é/2"}},
        {"", {"B", "a", "a.", "a/", "a/b", "a0", "ab", "é/1", "é/2", "éa"}},
        {"x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const Result<std::vector<StoreRecord>> range = store->loadRange(QString::fromUtf8(c.prefix));
        ASSERT_TRUE(range.ok());
        EXPECT_EQ(keysOf(*range), c.keys);
        // The same keys as the prefix listing.
        EXPECT_EQ(keysOf(*range), store->keys(QString::fromUtf8(c.prefix)).value());
    }
    EXPECT_EQ(store->loadRange(QString::fromUtf8("a\0", 2)).error().text(), invalidKey);
    // Every case visited in one read, each range as its own listing gives it.
    QStringList prefixes;
    for (const auto& c : cases)
        prefixes.append(QString::fromUtf8(c.prefix));
    // One list for each prefix, indexed by the range number the visitor is given. The ranges
    // overlap, so a key is visited once for each prefix that fits: "a/b" comes up under "a/", "a"
    // and the empty prefix.
    std::vector<QStringList> visitedKeys(std::size(cases));
    ASSERT_TRUE(store
                    ->visitRanges(prefixes,
                                  [&](qsizetype range, QByteArrayView key, QByteArrayView) -> Status {
                                      // Copied into a QString, so nothing kept here depends on how
                                      // long the views stay valid.
                                      visitedKeys[size_t(range)].append(QString::fromUtf8(key));
                                      return {};
                                  })
                    .ok());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(visitedKeys[i], cases[i].keys) << cases[i].prefix;
    // One bad prefix makes the whole call fail, even though the prefix before it is sound.
    EXPECT_EQ(store->visitRanges({QStringLiteral("a/"), QString::fromUtf8("a\0", 2)},
                                 [](qsizetype, QByteArrayView, QByteArrayView) { return Status(); })
                  .error()
                  .text(),
              invalidKey);

    // A group is the record at one key together with the records under a prefix. Here "a" gives
    // the value, while "a." and "a0" are in neither part. If both are missing, the read still
    // succeeds, with no value and an empty list.
    const Result<StoreGroup> group = store->loadGroup(QStringLiteral("a"), QStringLiteral("a/"));
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(group->value, QByteArray("1"));
    EXPECT_EQ(keysOf(group->records), (QStringList{"a/", "a/b"}));
    const Result<StoreGroup> none = store->loadGroup(QStringLiteral("none"), QStringLiteral("none/"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->value);
    EXPECT_TRUE(none->records.empty());

    // Visiting gives the same records, range by range, in the same order.
    std::vector<std::pair<qsizetype, StoreRecord>> visited;
    ASSERT_TRUE(store
                    ->visitRanges({QStringLiteral("a/"), QStringLiteral("é/")},
                                  [&](qsizetype range, QByteArrayView key, QByteArrayView value) -> Status {
                                      visited.push_back({range, StoreRecord{QString::fromUtf8(key), value.toByteArray()}});
                                      return {};
                                  })
                    .ok());
    // Each of the two ranges holds exactly two records, so its first and last are all of it.
    const std::vector<std::pair<qsizetype, StoreRecord>> expected = {
        {0, *store->loadRange(QStringLiteral("a/"))->begin()}, {0, store->loadRange(QStringLiteral("a/"))->back()},
        {1, *store->loadRange(QStringLiteral("é/"))->begin()}, {1, store->loadRange(QStringLiteral("é/"))->back()}};
    EXPECT_EQ(visited, expected);
    // A visitor's failure ends the read with it.
    int calls = 0;
    // The empty prefix covers all ten records, so a count of 1 shows that the read stopped at the
    // first. The visitor's own error comes back unchanged, which lets a caller tell a cancelled
    // read from a failed one.
    const Status stopped = store->visitRanges({QStringLiteral("")}, [&](qsizetype, QByteArrayView, QByteArrayView) -> Status {
        ++calls;
        return Error::cancelled();
    });
    EXPECT_TRUE(stopped.error().isCancelled());
    EXPECT_EQ(calls, 1);

    // An empty value in the range is the store's corrupt-record error, naming its key.
    RawDatabase raw(td.file("Dozi.sqlite"));
    // The damage is made behind the store's back through the raw connection, in the second record
    // of the range. Both ways of reading must report it rather than skip the record.
    raw.exec("UPDATE records SET value = x'' WHERE key = 'a/b'");
    EXPECT_EQ(store->loadRange(QStringLiteral("a/")).error().text(),
              QStringLiteral("The saved value for a/b is empty or corrupt."));
    EXPECT_EQ(store->visitRanges({QStringLiteral("a/")}, [](qsizetype, QByteArrayView, QByteArrayView) { return Status(); })
                  .error()
                  .text(),
              QStringLiteral("The saved value for a/b is empty or corrupt."));
}

// Reads on connections of their own run beside the store's other calls: a save made while
// one is under way neither waits for it nor is seen by it, the next read (on a connection kept
// from the last) sees it, and closing the store ends them too.
TEST(SQLiteStore, ReadsAsideRunBesideSavesAndSeeEachCommitAfterward)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto store = openStore(path);
    ASSERT_TRUE(store->saveAll(records({"n/1", "n/2", "o/1"})).ok());
    const std::vector<QByteArray> prefixes = {"n/", "o/"};
    // Reads both prefixes aside and returns the keys of each. The given function runs at the first
    // record visited and is then cleared, so it runs once, in the middle of the read.
    const std::function<std::vector<QStringList>(std::function<void()>)> readAside = [&](std::function<void()> during) {
        std::vector<QStringList> keys(prefixes.size());
        const Status read = store->visitRangesAside(prefixes, [&](qsizetype range, QByteArrayView key, QByteArrayView) {
            keys[size_t(range)].append(QString::fromUtf8(key));
            if (during) {
                during();
                during = {};
            }
            return Status();
        });
        EXPECT_TRUE(read.ok()) << read.error().text().toStdString();
        return keys;
    };
    EXPECT_EQ(readAside({}), (std::vector<QStringList>{{"n/1", "n/2"}, {"o/1"}}));

    // Saved, and read by another reader, while the first read still holds its transaction.
    std::vector<QStringList> inner;
    // The save and the inner read both happen inside the outer read's visitor. If either had to
    // wait for the outer read, this would never return. In write-ahead logging a reader keeps the
    // state it started with, so the outer read misses "n/3" while the inner one, started after the
    // commit, finds it.
    EXPECT_EQ(readAside([&] {
                  ASSERT_TRUE(store->saveAll(records({"n/3"})).ok());
                  inner = readAside({});
              }),
              (std::vector<QStringList>{{"n/1", "n/2"}, {"o/1"}}));
    EXPECT_EQ(inner, (std::vector<QStringList>{{"n/1", "n/2", "n/3"}, {"o/1"}}));
    EXPECT_EQ(readAside({}), inner);

    // A reader kept from before takes the store's size limit as it stands.
    store->setSizeLimit(4);
    // Six bytes against a limit of 4, so the prefix itself is refused as a key would be. The
    // readers used before were opened under the default limit and have to follow the change.
    const std::vector<QByteArray> longer = {"n/long"};
    EXPECT_EQ(store->visitRangesAside(longer, [](qsizetype, QByteArrayView, QByteArrayView) { return Status(); })
                  .error()
                  .text(),
              invalidKey);
    store->setSizeLimit(SQLiteStore::defaultSizeLimit);

    // Damage is the store's error, as the store's own connection gives it.
    RawDatabase(path).exec("UPDATE records SET value = x'' WHERE key = 'o/1'");
    EXPECT_EQ(store->visitRangesAside(prefixes, [](qsizetype, QByteArrayView, QByteArrayView) { return Status(); })
                  .error()
                  .text(),
              QStringLiteral("The saved value for o/1 is empty or corrupt."));

    // The log disappears only with the last connection to the file, so its absence shows that the
    // connections kept for reading aside were closed along with the store's own.
    store->close();
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_EQ(store->visitRangesAside(prefixes, [](qsizetype, QByteArrayView, QByteArrayView) { return Status(); })
                  .error()
                  .text(),
              QStringLiteral("Database unavailable."));
}

TEST(SQLiteStore, ASaveFlushedWithTheNextIsCommittedAtOnceAndTheNextIsFlushedAgain)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    // The nullopt means that no prefix is replaced. In write-ahead logging a commit under
    // synchronous NORMAL is visible to others at once but not forced to disk. The next commit
    // under FULL flushes the log and, with it, what this save wrote there.
    ASSERT_TRUE(store->saveAll(records({"a"}), std::nullopt, SQLiteStore::Flush::withNextSave).ok());
    // Committed: another connection reads it before any further save.
    RawDatabase raw(td.file("Dozi.sqlite"));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM records WHERE key = 'a'"), 1);
    // The store's connection is back to flushing at each commit for every other write.
    ASSERT_TRUE(store->saveBytes("2", QStringLiteral("b")).ok());
    EXPECT_EQ(store->synchronousSetting(), 2);  // FULL
    ASSERT_TRUE(store->saveAll(records({"c"}), std::nullopt, SQLiteStore::Flush::withNextSave).ok());
    EXPECT_EQ(store->synchronousSetting(), 1);  // NORMAL until the next write
    // Removing counts as a write like any other, so it too brings the connection back to FULL.
    ASSERT_TRUE(store->remove(QStringLiteral("c")).ok());
    EXPECT_EQ(store->synchronousSetting(), 2);
}

TEST(SQLiteStore, ASaveFlushedOnRequestIsCommittedAtOnceAndFlushedWhenAsked)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store->saveAll(records({"a"}), std::nullopt, SQLiteStore::Flush::onRequest).ok());
    EXPECT_EQ(store->synchronousSetting(), 1);  // not flushed at its commit
    RawDatabase raw(td.file("Dozi.sqlite"));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM records WHERE key = 'a'"), 1);
    // The flush may come from another thread while the store's owner goes on.
    Status flushed;
    // The thread is joined within the same statement, so its result is complete before the next
    // line reads it.
    std::thread([&] { flushed = store->flushCommitted(); }).join();
    EXPECT_TRUE(flushed.ok()) << flushed.error().text().toStdString();
    ASSERT_TRUE(store->saveBytes("2", QStringLiteral("b")).ok());
    EXPECT_EQ(store->synchronousSetting(), 2);
    store->close();
    // With the store closed, the request must end in an error, not in a success that would claim a
    // flush.
    EXPECT_EQ(store->flushCommitted().error().text(), QStringLiteral("Database unavailable."));
}

// Pages that removed records left free: a new store gives them back to the file system; a
// file made before it did (without incremental vacuuming) keeps its mode, works as before
// and reuses them.
TEST(SQLiteStore, FreedPagesAreGivenBackOrReused)
{
    TempDir td;
    // At 3000 bytes a value fills most of a 4096-byte page, so 500 of them take up hundreds of
    // pages. That is why the free-page count below can be tested against a bound as loose as 300.
    const QByteArray big(3000, 'x');
    const auto fill = [&](SQLiteStore& store, const char* prefix) {
        std::vector<StoreRecord> many;
        for (int i = 0; i < 500; ++i)
            many.push_back(StoreRecord{QString::fromLatin1(prefix) + QString::number(i), big});
        ASSERT_TRUE(store.saveAll(many).ok());
    };
    // An empty list with a prefix removes everything under that prefix and puts nothing in its
    // place.
    const auto emptied = [&](SQLiteStore& store, const char* prefix) {
        ASSERT_TRUE(store.saveAll({}, QString::fromLatin1(prefix)).ok());
    };

    const QString fresh = td.file("new/Dozi.sqlite");
    {
        auto store = openStore(fresh);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->save(Note{"kept", 1}, "k").ok());
        fill(*store, "r/");
        emptied(*store, "r/");
        // Removing records only moves their pages to the file's free list; the file does not
        // shrink until they are reclaimed. The kept record must survive that, as pages may be
        // moved while the file is cut.
        EXPECT_GT(RawDatabase(fresh).integer("PRAGMA freelist_count"), 300);
        ASSERT_TRUE(store->reclaimFreePages().ok());
        EXPECT_EQ(RawDatabase(fresh).integer("PRAGMA freelist_count"), 0);
        EXPECT_LT(RawDatabase(fresh).integer("PRAGMA page_count"), 20);
        EXPECT_EQ(store->load<Note>("k")->value(), (Note{"kept", 1}));
    }

    const QString old = td.file("old/Dozi.sqlite");
    {
        ::mkdir(td.file("old").toUtf8().constData(), 0700);
        RawDatabase raw(old);
        // No auto_vacuum is set before this first write, so the file is made with SQLite's default
        // of 0. SQLite could change that later only by rebuilding the whole file.
        raw.exec("PRAGMA journal_mode=WAL");
        raw.exec("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,updated_at REAL NOT NULL) "
                 "WITHOUT ROWID");
        raw.exec("PRAGMA user_version=1");
    }
    auto store = openStore(old);
    ASSERT_TRUE(store);
    fill(*store, "r/");
    emptied(*store, "r/");
    // There is nothing this mode lets SQLite give back, yet the call must still succeed, so
    // callers need not know how the file was made.
    ASSERT_TRUE(store->reclaimFreePages().ok());
    const int pages = RawDatabase(old).integer("PRAGMA page_count");
    EXPECT_EQ(RawDatabase(old).integer("PRAGMA auto_vacuum"), 0);
    // As many records of the same size, with keys of the same length, so they fit into the pages
    // the first batch left free and the page count must not rise above the one taken before.
    fill(*store, "s/");
    EXPECT_LE(RawDatabase(old).integer("PRAGMA page_count"), pages);  // the free pages were filled
}
