/*
 * Checks the stored form of a folder checkpoint: what toJson writes, what fromJson accepts or
 * refuses, and what survives a save and load through SQLiteStore. One sample checkpoint feeds the
 * tests, which alter single values in it or in its JSON and then read the result. The last two
 * tests need DOZI_DATA_DIRECTORY to name a writable folder, and each opens a store file of its own
 * there, so they do not depend on the order in which they run.
 */
#include "creative/CheckpointComparison.h"
#include "creative/FolderCheckpoint.h"

#include "CreativeTestSupport.h"
#include "common/JsonRecord.h"

#include <QFile>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

using namespace dozi;
using namespace dozi::test;

namespace {

// Tests address the entries by index, so their order matters: 0 is a folder without optional
// values, 1 a file with date and digest, 2 a file with a date but no digest. hashedBytes equals
// the size of the one hashed file, 1234. The single omission makes the coverage partial. The id is
// new on each call, so two samples are stored under different keys.
FolderCheckpoint sampleCheckpoint()
{
    FolderCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.name = QStringLiteral(" Before export ");
    // The space and the "é" force percent encoding in the stored URL, which the round trip test
    // looks for as %20 and %C3%A9.
    checkpoint.root = fileUrl(QStringLiteral("/srv/projects/Poster é"));
    checkpoint.createdAt = Date::fromUnixTimespec(1'765'000'000, 123'456'789);
    checkpoint.entries = {
        {QStringLiteral("art"), true, 0, std::nullopt, std::nullopt, {}},
        {QStringLiteral("art/cover.png"), false, 1234, Date::fromUnixTimespec(1'700'000'000, 999'999'999),
         QStringLiteral("ab").repeated(32), {}},
        {QStringLiteral("notes.txt"), false, 5, Date::fromUnixTimespec(1'600'000'000, 1), std::nullopt, {}},
    };
    checkpoint.omissions = {{QStringLiteral("notes.txt"), QStringLiteral("Checkpoint time budget reached.")}};
    checkpoint.hashedBytes = 1234;
    checkpoint.limits = CheckpointLimits(5000, 32 << 20, 1 << 30, 60.5);
    return checkpoint;
}

QJsonObject sampleObject() { return sampleCheckpoint().toJson(); }

// Returns a changed copy; the caller's object stays as it was. An undefined value removes the key,
// whereas a null value is written as JSON null, so both "missing" and "null" can be tested.
QJsonObject withEntry(QJsonObject object, int index, const QString& key, const QJsonValue& value)
{
    QJsonArray entries = object.value(QStringLiteral("entries")).toArray();
    QJsonObject entry = entries.at(index).toObject();
    if (value.isUndefined())
        entry.remove(key);
    else
        entry.insert(key, value);
    // toArray() and toObject() return copies, so the edited entry has to be put back into the
    // array and the array back into the object. Without both steps the edit would be lost.
    entries.replace(index, entry);
    object.insert(QStringLiteral("entries"), entries);
    return object;
}

Result<FolderCheckpoint> read(const QJsonObject& object) { return FolderCheckpoint::fromJson(object); }

} // namespace

TEST(CheckpointRecords, LimitsClampWhenBuiltButNotWhenRead)
{
    // Each value is below its lower bound and is raised to it: 0 entries to 1, -5 bytes to 0
    // twice, 0 seconds to 0.01.
    const CheckpointLimits built(0, -5, -5, 0);
    EXPECT_EQ(built, CheckpointLimits::unclamped(1, 0, 0, 0.01));
    // NaN compares false with every number, so a clamp can let it through depending on how its
    // comparison is written. Here it must end at the lower bound.
    EXPECT_EQ(CheckpointLimits(3, 4, 5, std::nan("")).maximumSeconds, 0.01);
    EXPECT_EQ(CheckpointLimits(3, 4, 5, 2.5), CheckpointLimits::unclamped(3, 4, 5, 2.5));

    // The same out-of-range numbers, now taken from a record. Reading keeps them as stored; a
    // reader that went through the clamping constructor would give 1, 0, 0 and 0.01.
    QJsonObject object = sampleObject();
    object.insert(QStringLiteral("limits"), QJsonObject{{QStringLiteral("maximumEntries"), 0},
                                                        {QStringLiteral("maximumFileBytes"), -5},
                                                        {QStringLiteral("maximumTotalBytes"), -5},
                                                        {QStringLiteral("maximumSeconds"), 0}});
    Result<FolderCheckpoint> stored = read(object);
    ASSERT_TRUE(stored.ok()) << stored.error().text().toStdString();
    EXPECT_EQ(stored->limits, CheckpointLimits::unclamped(0, -5, -5, 0));
}

TEST(CheckpointRecords, EntriesWriteOptionalKeysOnlyWhenPresent)
{
    const QJsonArray entries = sampleObject().value(QStringLiteral("entries")).toArray();
    const QJsonObject folder = entries.at(0).toObject();
    EXPECT_FALSE(folder.contains(QStringLiteral("modifiedAt")));
    EXPECT_FALSE(folder.contains(QStringLiteral("digest")));
    EXPECT_TRUE(entries.at(1).toObject().contains(QStringLiteral("digest")));
    const QJsonObject unhashed = entries.at(2).toObject();
    EXPECT_TRUE(unhashed.contains(QStringLiteral("modifiedAt")));
    EXPECT_FALSE(unhashed.contains(QStringLiteral("digest")));

    // A null digest reads like an absent one and leaves the date of the same entry intact.
    Result<FolderCheckpoint> nullDigest = read(withEntry(sampleObject(), 1, QStringLiteral("digest"), QJsonValue()));
    ASSERT_TRUE(nullDigest.ok());
    EXPECT_FALSE(nullDigest->entries[1].digest.has_value());
    EXPECT_TRUE(nullDigest->entries[1].modifiedAt.has_value());
}

TEST(CheckpointRecords, ReadingRefusesIncompleteOrMistypedRecords)
{
    struct Case {
        const char* what;
        // Receives its own copy of the sample object and returns it with one thing changed, so the
        // cases do not affect each other.
        std::function<QJsonObject(QJsonObject)> edit;
        const char* key;  // named in the error; empty when the record reads
    };
    const auto without = [](const char* key) {
        return [key](QJsonObject o) { o.remove(QLatin1String(key)); return o; };
    };
    // A fault inside an entry is reported under the enclosing key "entries", not under "size" or
    // "digest". In "path repeated" entry 2 is renamed to "art", which collides with entry 0. The
    // last two cases must read without error: neither an unknown key nor another schemaVersion
    // makes the reader refuse.
    const Case cases[] = {
        {"no hashedBytes", without("hashedBytes"), "hashedBytes"},
        {"no limits", without("limits"), "limits"},
        {"no omissions", without("omissions"), "omissions"},
        {"size as text", [](QJsonObject o) { return withEntry(o, 1, QStringLiteral("size"), QStringLiteral("1234")); },
         "entries"},
        {"fractional size", [](QJsonObject o) { return withEntry(o, 1, QStringLiteral("size"), 12.5); }, "entries"},
        {"digest as a number", [](QJsonObject o) { return withEntry(o, 1, QStringLiteral("digest"), 7); }, "entries"},
        {"path repeated", [](QJsonObject o) { return withEntry(o, 2, QStringLiteral("path"), QStringLiteral("art")); },
         "entries"},
        {"relative root", [](QJsonObject o) { o.insert(QStringLiteral("root"), QStringLiteral("projects")); return o; },
         "root"},
        {"unknown key", [](QJsonObject o) { o.insert(QStringLiteral("colour"), QStringLiteral("teal")); return o; }, ""},
        {"schemaVersion 2", [](QJsonObject o) { o.insert(QStringLiteral("schemaVersion"), 2); return o; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<FolderCheckpoint> result = read(c.edit(sampleObject()));
        if (*c.key == 0) {
            // The streamed text is evaluated only if the check fails, so error() is not called on
            // a good result.
            EXPECT_TRUE(result.ok()) << result.error().text().toStdString();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().text().contains(QLatin1String(c.key))) << result.error().text().toStdString();
        }
    }
}

TEST(CheckpointRecords, IdentitiesKeysAndCoverage)
{
    // The id does not mark where the path ends and the reason begins: "a" with "bc" and "ab" with
    // "c" both run together as "abc". A different reason for the same path does change it.
    EXPECT_EQ((CheckpointOmission{QStringLiteral("a"), QStringLiteral("bc")}.id()),
              (CheckpointOmission{QStringLiteral("ab"), QStringLiteral("c")}.id()));
    EXPECT_NE((CheckpointOmission{QStringLiteral("x"), QStringLiteral("r1")}.id()),
              (CheckpointOmission{QStringLiteral("x"), QStringLiteral("r2")}.id()));

    const QUuid id = QUuid::createUuid();
    const QString key = FolderCheckpoint::recordKey(id);
    // The prefix "creative.checkpoints.v1/" has 24 characters and the UUID with its hyphens 36,
    // which makes 60.
    EXPECT_EQ(key.size(), 60);
    // QUuid::toString writes lower-case digits, hence toUpper() to match the key.
    EXPECT_EQ(key, QStringLiteral("creative.checkpoints.v1/") + id.toString(QUuid::WithoutBraces).toUpper());

    FolderCheckpoint full = sampleCheckpoint();
    full.omissions.clear();
    const FolderCheckpoint partial = sampleCheckpoint();
    EXPECT_FALSE(full.hasPartialCoverage());
    EXPECT_TRUE(partial.hasPartialCoverage());
    // The list of changes is empty in these three cases, so the answer comes from the two scans:
    // one partial scan on either side is enough.
    EXPECT_FALSE((CheckpointComparison{full, full, {}, 0}.hasPartialCoverage()));
    EXPECT_TRUE((CheckpointComparison{partial, full, {}, 0}.hasPartialCoverage()));
    EXPECT_TRUE((CheckpointComparison{full, partial, {}, 0}.hasPartialCoverage()));

    EXPECT_EQ(checkpointChangeKind(QStringLiteral("modified")), CheckpointChangeKind::modified);
    EXPECT_EQ(rawValue(CheckpointChangeKind::unverified), QStringLiteral("unverified"));
    // Names are matched with their case, so "Added" is no kind and gives an empty optional.
    EXPECT_FALSE(checkpointChangeKind(QStringLiteral("Added")).has_value());
}

TEST(CheckpointRecords, RoundTripThroughTheStore)
{
    std::unique_ptr<SQLiteStore> store = openDataStore(QStringLiteral("records.sqlite"));
    ASSERT_TRUE(store);
    const FolderCheckpoint checkpoint = sampleCheckpoint();
    const QString key = FolderCheckpoint::recordKey(checkpoint.id);
    ASSERT_TRUE(store->save(checkpoint, key).ok());
    Result<std::optional<FolderCheckpoint>> loaded = store->load<FolderCheckpoint>(key);
    // Two separate outcomes: ok() says that loading worked, has_value() that a record exists under
    // the key. Both must hold before the double dereference below.
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    EXPECT_EQ(**loaded, checkpoint);

    // The stored text keeps the conventions: upper-case UUID, absolute file URL.
    Result<std::optional<QByteArray>> bytes = store->loadBytes(key);
    ASSERT_TRUE(bytes.ok() && bytes->has_value());
    EXPECT_TRUE((*bytes)->contains(uuidText(checkpoint.id).toUtf8()));
    EXPECT_TRUE((*bytes)->contains("\"root\":\"file:///srv/projects/Poster%20%C3%A9\""));

    // A record edited into a wrong shape fails to load with the reader's error.
    QJsonObject broken = checkpoint.toJson();
    broken.remove(QStringLiteral("hashedBytes"));
    // saveBytes puts raw text under the key that already holds the good record, so the next load
    // meets the damaged one.
    ASSERT_TRUE(store->saveBytes(QJsonDocument(broken).toJson(), key).ok());
    Result<std::optional<FolderCheckpoint>> unreadable = store->load<FolderCheckpoint>(key);
    // A damaged record gives an error and not an empty optional, which keeps it distinct from a
    // key that was never saved.
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(unreadable.error().text().contains(QStringLiteral("hashedBytes")));
}

TEST(CheckpointRecords, StoredModificationDateEqualsAFreshReading)
{
    // Dates with nanoseconds that a double cannot keep exactly still come back identical.
    std::unique_ptr<SQLiteStore> store = openDataStore(QStringLiteral("dates.sqlite"));
    ASSERT_TRUE(store);
    const QString path = QString::fromLocal8Bit(qgetenv("DOZI_DATA_DIRECTORY")) + QStringLiteral("/dated.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closing flushes the buffered byte. Flushed after utimensat, it would set the modification
    // time anew.
    file.close();
    // 0 and 999'999'999 are the ends of the valid range. As Unix seconds in a double, a value near
    // 1'765'432'101 has steps of about 238 nanoseconds, so the 1 would round away.
    for (long nanoseconds : {0L, 1L, 123'456'789L, 999'999'999L}) {
        const struct timespec times[2] = {{1'765'432'101, nanoseconds}, {1'765'432'101, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        struct stat st;
        // The time is read back because a file system may keep it more coarsely than requested;
        // the test relies on what stat reports, not on the number it set.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        FolderCheckpoint checkpoint = sampleCheckpoint();
        checkpoint.entries[2].modifiedAt = CheckpointEntry::modificationDate(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        ASSERT_TRUE(store->save(checkpoint, FolderCheckpoint::recordKey(checkpoint.id)).ok());
        Result<std::optional<FolderCheckpoint>> loaded =
            store->load<FolderCheckpoint>(FolderCheckpoint::recordKey(checkpoint.id));
        ASSERT_TRUE(loaded.ok() && loaded->has_value());
        // A second stat gives the fresh reading. It passes through the same conversion as the
        // saved date, so a difference could come only from storing and loading.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ((*loaded)->entries[2].modifiedAt,
                  CheckpointEntry::modificationDate(st.st_mtim.tv_sec, st.st_mtim.tv_nsec))
            << nanoseconds;
    }
}
