#include "storage/EntryRecord.h"

#include "StoreTestSupport.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

EntryRecord<Note> noteRecord(RecordEntries::Shape shape)
{
    return EntryRecord<Note>(
        QStringLiteral("notes"), shape,
        [](const QJsonValue& value) -> std::optional<Note> {
            Result<Note> note = Note::fromJson(value);
            // A later version's notes say so; this one cannot read them.
            if (!note.ok() || value.toObject().value("version").toInt(1) > 1)
                return std::nullopt;
            return *note;
        },
        [](const Note& note) { return encodeDocument(note.toJson()); });
}

void setNote(EntryRecord<Note>::Entries& entries, const QString& name, const Note& note)
{
    for (auto& entry : entries)
        if (entry.first == name) {
            entry.second = note;
            return;
        }
    entries.emplace_back(name, note);
}

QByteArray stored(SQLiteStore& store, const QString& key)
{
    Result<std::optional<QByteArray>> bytes = store.loadBytes(key);
    return bytes.ok() && bytes->has_value() ? **bytes : QByteArray();
}

} // namespace

// Damaged entries, written as another version or a fault might leave them: each one must
// come back byte for byte after any number of changes to the readable entries.
TEST(EntryRecord, UnreadableEntriesSurviveEverySaveByteForByte)
{
    const std::vector<QByteArray> damaged = {
        R"({"count":3})",                                // a field missing
        R"({ "text" : "x", "count" : "three" })",         // a text where a number belongs
        R"({"text":"caf\u00e9","count":1,"version":7})",  // a newer version
        R"("just text")",                                 // not an object
    };
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    for (RecordEntries::Shape shape : {RecordEntries::Shape::object, RecordEntries::Shape::array}) {
        const bool object = shape == RecordEntries::Shape::object;
        QByteArray text = object ? R"({"good":{"text":"kept","count":1})" : R"([{"text":"kept","count":1})";
        for (qsizetype i = 0; i < qsizetype(damaged.size()); ++i)
            text += (object ? ",\n  \"bad" + QByteArray::number(i) + "\" : " : QByteArray(" , ")) + damaged[size_t(i)];
        text += object ? "}" : "]";
        ASSERT_TRUE(store->saveBytes(text, "notes").ok());
        EntryRecord<Note> record = noteRecord(shape);

        Result<ReadEntries<Note>> read = record.load(*store);
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(read->someUnreadable);
        ASSERT_EQ(read->entries.size(), 1u);
        EXPECT_EQ(read->entries[0].second.text, "kept");

        for (int round = 0; round < 3; ++round) {
            Result<ReadEntries<Note>> saved = record.update(*store, [&](EntryRecord<Note>::Entries& entries) {
                if (object)
                    setNote(entries, QStringLiteral("new"), Note{"round", round});
                else
                    entries.emplace_back(QString(), Note{"round", round});
            });
            ASSERT_TRUE(saved.ok()) << saved.error().text().toStdString();
            EXPECT_TRUE(saved->someUnreadable);
        }
        const QByteArray after = stored(*store, "notes");
        for (const QByteArray& entry : damaged)
            EXPECT_TRUE(after.contains(entry)) << after.toStdString();
        if (object) {
            EXPECT_TRUE(after.contains("\"bad0\" : " + damaged[0])) << after.toStdString();
        }
        Result<ReadEntries<Note>> reread = record.load(*store);
        ASSERT_TRUE(reread.ok());
        EXPECT_EQ(reread->entries.size(), object ? 2u : 4u);
    }
}

// A new value for the name of an unreadable member is the user's choice for that name.
TEST(EntryRecord, ANewValueReplacesTheUnreadableMemberOfItsName)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    ASSERT_TRUE(store->saveBytes(R"({"a":{"count":1},"b":{"count":2}})", "notes").ok());
    EntryRecord<Note> record = noteRecord(RecordEntries::Shape::object);
    ASSERT_TRUE(record.update(*store, [](auto& entries) { setNote(entries, "a", Note{"fresh", 5}); }).ok());
    EXPECT_EQ(stored(*store, "notes"), R"({"a":{"count":5,"text":"fresh"},"b":{"count":2}})");
}

// A record that starts with a UTF-8 byte-order mark is read whole: every entry, and a
// change writes valid JSON that keeps them all.
TEST(EntryRecord, ARecordWithAByteOrderMarkIsReadAndChangedWhole)
{
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    for (RecordEntries::Shape shape : {RecordEntries::Shape::object, RecordEntries::Shape::array}) {
        const bool object = shape == RecordEntries::Shape::object;
        const QByteArray text = object ? "\xEF\xBB\xBF{\"a\":{\"text\":\"x\",\"count\":1},\"b\":{\"count\":2}}"
                                       : "\xEF\xBB\xBF [{\"text\":\"x\",\"count\":1},{\"count\":2}]";
        ASSERT_TRUE(store->saveBytes(text, "notes").ok());
        EntryRecord<Note> record = noteRecord(shape);
        Result<ReadEntries<Note>> read = record.load(*store);
        ASSERT_TRUE(read.ok());
        ASSERT_EQ(read->entries.size(), 1u);
        EXPECT_EQ(read->entries[0].second, (Note{"x", 1}));
        EXPECT_TRUE(read->someUnreadable);

        ASSERT_TRUE(record.update(*store, [&](auto& entries) { entries.emplace_back(object ? "c" : "", Note{"y", 3}); }).ok());
        const QByteArray after = stored(*store, "notes");
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(after, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << after.toStdString();
        EXPECT_EQ(object ? document.object().size() : document.array().size(), 3) << after.toStdString();
        EXPECT_TRUE(after.contains(R"({"count":2})")) << after.toStdString();
        Result<ReadEntries<Note>> reread = record.load(*store);
        ASSERT_TRUE(reread.ok());
        EXPECT_EQ(reread->entries.size(), 2u);
    }
}

// A record that is not readable as a whole is never written over, whatever the change.
TEST(EntryRecord, ARecordUnreadableAsAWholeIsNeverSavedOver)
{
    const std::vector<QByteArray> damaged = {
        R"({"a":{"text":"x","count":1},"b":{"te)",  // cut short
        R"([{"text":"x","count":1}])",              // an array where a map belongs
        "\xff\xfe garbage",
    };
    TempDir td;
    auto store = openStore(td.file("Dozi.sqlite"));
    EntryRecord<Note> record = noteRecord(RecordEntries::Shape::object);
    for (const QByteArray& text : damaged) {
        ASSERT_TRUE(store->saveBytes(text, "notes").ok());
        EXPECT_FALSE(record.load(*store).ok());
        EXPECT_FALSE(record.update(*store, [](auto& entries) { setNote(entries, "c", Note{"y", 2}); }).ok());
        EXPECT_EQ(stored(*store, "notes"), text);
    }
}

// Two processes, each with its own store on one file, change the record by turns as fast
// as they can: every change of both is in the record at the end.
TEST(EntryRecord, TwoProcessesChangingOneRecordKeepEveryChange)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    { auto created = openStore(path); }
    constexpr int changes = 40;
    auto run = [&](const QString& side) {
        auto store = openStore(path);
        if (!store)
            return false;
        EntryRecord<Note> record = noteRecord(RecordEntries::Shape::object);
        for (int i = 0; i < changes; ++i)
            if (!record.update(*store, [&](auto& entries) { setNote(entries, side + QString::number(i), Note{side, i}); }).ok())
                return false;
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(run("child") ? 0 : 1);
    const bool parentRan = run("parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(parentRan);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto store = openStore(path);
    Result<ReadEntries<Note>> read = noteRecord(RecordEntries::Shape::object).load(*store);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->entries.size(), size_t(2 * changes));
}

// The revision moves with this store's changes and with those of another connection.
TEST(EntryRecord, TheRevisionMovesWithEveryCommittedChange)
{
    TempDir td;
    const QString path = td.file("Dozi.sqlite");
    auto mine = openStore(path);
    auto other = openStore(path);
    const qint64 start = *mine->revision();
    EXPECT_EQ(*mine->revision(), start);
    ASSERT_TRUE(noteRecord(RecordEntries::Shape::object).update(*mine, [](auto& e) { setNote(e, "a", Note{"a", 1}); }).ok());
    const qint64 afterMine = *mine->revision();
    EXPECT_NE(afterMine, start);
    ASSERT_TRUE(noteRecord(RecordEntries::Shape::object).update(*other, [](auto& e) { setNote(e, "b", Note{"b", 1}); }).ok());
    EXPECT_NE(*mine->revision(), afterMine);
}
