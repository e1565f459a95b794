#include "storage/DamagedRecord.h"
#include "storage/EntryRecord.h"
#include "storage/RecordMerge.h"

#include "StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

std::optional<QByteArray> stored(SQLiteStore& store, const QString& key)
{
    std::optional<QByteArray> found;
    EXPECT_TRUE(store.transact([&](StoreTransaction& t) -> Status {
        Result<std::optional<QByteArray>> bytes = t.load(key, true);
        if (!bytes.ok())
            return bytes.error();
        found = *bytes;
        return {};
    }).ok());
    return found;
}

// Records as another version, a sync tool or a disk error leave them: none reads as a note.
const std::vector<std::pair<const char*, QByteArray>>& damagedNotes()
{
    static const std::vector<std::pair<const char*, QByteArray>> rows = {
        {"cut short", R"({"text":"x","cou)"},
        {"nested deeply", QByteArray(5000, '[') + QByteArray(5000, ']')},
        {"a count out of range", R"({"text":"x","count":1e12})"},
        {"a count beyond any number", R"({"text":"x","count":1e400})"},
        {"a fraction for a count", R"({"text":"x","count":2.5})"},
        {"not UTF-8", "{\"text\":\"caf\xe9\",\"count\":1}"},
        {"empty", QByteArray()},
    };
    return rows;
}

} // namespace

// A change that must not lose the user's explicit choice sets the damaged record aside, byte
// for byte, and saves in its place; a change the app makes on its own refuses and keeps it.
TEST(DamagedRecord, AMergedSaveKeepsOrSetsAsideEveryDamagedFormAndNeverWritesOverIt)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store);
    for (const auto& [label, bytes] : damagedNotes()) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(store->transact([&](StoreTransaction& t) { return t.save("note", bytes); }).ok());

        Status kept = saveMerged(*store, Note{"new", 2}, "note", Unreadable::keep);
        ASSERT_FALSE(kept.ok());
        if (!bytes.isEmpty()) {
            EXPECT_EQ(kept.error().record(), QStringLiteral("note"));
        }
        EXPECT_EQ(stored(*store, "note"), bytes);

        Result<std::optional<QString>> aside = saveMergedNoting(*store, Note{"new", 2}, "note", Unreadable::setAside);
        ASSERT_TRUE(aside.ok()) << aside.error().text().toStdString();
        ASSERT_TRUE(aside->has_value());
        EXPECT_TRUE((*aside)->startsWith(DamagedRecord::prefix) && (*aside)->endsWith(QStringLiteral("/note")))
            << (*aside)->toStdString();
        EXPECT_EQ(stored(*store, **aside), bytes);
        EXPECT_EQ(store->load<Note>("note")->value(), (Note{"new", 2}));

        // Sound now: the next save merges and sets nothing aside.
        Result<std::optional<QString>> again = saveMergedNoting(*store, Note{"newer", 3}, "note", Unreadable::setAside);
        ASSERT_TRUE(again.ok());
        EXPECT_FALSE(again->has_value());
        ASSERT_TRUE(store->remove(**aside).ok());
    }
}

// Setting aside moves the bytes out of the record's own listing, under a key no other aside
// record has, in one transaction; a record that reads (or is gone) is left alone.
TEST(DamagedRecord, SettingAsideMovesTheBytesOutOfTheListingAndLeavesSoundRecordsAlone)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store);
    const QString key = QStringLiteral("workspace/A");
    auto unreadable = [](const QByteArray& bytes) { return !decodeRecord<Note>(bytes).ok(); };
    QStringList asides;
    for (int round = 0; round < 3; ++round) {
        const QByteArray damaged = "{\"text\":" + QByteArray::number(round);
        ASSERT_TRUE(store->saveBytes(damaged, key).ok());
        Result<std::optional<QString>> aside = DamagedRecord::setAside(*store, key, unreadable);
        ASSERT_TRUE(aside.ok() && aside->has_value());
        EXPECT_FALSE(asides.contains(**aside));
        asides.append(**aside);
        EXPECT_EQ(stored(*store, **aside), damaged);
        EXPECT_FALSE(stored(*store, key).has_value());
    }
    EXPECT_TRUE(store->keys(QStringLiteral("workspace/"))->isEmpty());
    EXPECT_EQ(store->keys(DamagedRecord::prefix)->size(), 3);

    const QByteArray sound = R"({"text":"x","count":1})";
    ASSERT_TRUE(store->saveBytes(sound, key).ok());
    Result<std::optional<QString>> none = DamagedRecord::setAsideUnless<Note>(*store, key, QByteArray("{}"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(stored(*store, key), sound);
    ASSERT_TRUE(store->remove(key).ok());
    none = DamagedRecord::setAsideUnless<Note>(*store, key);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(store->keys(DamagedRecord::prefix)->size(), 3);
}

// One transaction: what the body saved and removed goes when it fails.
TEST(DamagedRecord, ATransactionThatFailsLeavesNothingOfItself)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->saveBytes("1", "kept").ok());
    Status failed = store->transact([](StoreTransaction& t) -> Status {
        DOZI_TRY(t.save("added", "2"));
        DOZI_TRY(t.remove("kept"));
        return Error::persistence(QStringLiteral("stop"));
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), QStringLiteral("stop"));
    EXPECT_EQ(stored(*store, "kept"), QByteArray("1"));
    EXPECT_FALSE(stored(*store, "added").has_value());
}

// A member stored twice is the last one when read, the one a change edits, and the only one
// written back.
TEST(DamagedRecord, AMemberStoredTwiceIsReadAndChangedAsTheLastAndWrittenOnce)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->saveBytes(R"({"a":{"text":"first","count":1},"b":{"text":"b","count":2},"a":{"text":"last","count":3}})",
                                 "notes").ok());
    EntryRecord<Note> record(
        QStringLiteral("notes"), RecordEntries::Shape::object,
        [](const QJsonValue& value) -> std::optional<Note> {
            Result<Note> note = Note::fromJson(value);
            return note.ok() ? std::optional<Note>(*note) : std::nullopt;
        },
        [](const Note& note) { return encodeDocument(note.toJson()); });
    Result<ReadEntries<Note>> read = record.load(*store);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(read->entries[1], std::make_pair(QStringLiteral("a"), Note{"last", 3}));
    ASSERT_TRUE(record.update(*store, [](auto& entries) {
        for (auto& [name, note] : entries)
            if (name == QLatin1String("a"))
                note.count = 9;
    }).ok());
    EXPECT_EQ(stored(*store, "notes"), QByteArray(R"({"b":{"count":2,"text":"b"},"a":{"count":9,"text":"last"}})"));
}
