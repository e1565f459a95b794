// Receipts in the journal: one record per receipt and one per item, written as they change.
#include "OperationFixture.h"

#include "operations/ReceiptJsonCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <thread>

namespace dozi::test {
namespace {

const QString mismatch = QStringLiteral("An operation receipt does not match its journal key.");

// Bytes this process has written so far (every write() and pwrite(), SQLite's included).
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

OperationItemResult succeeded(OperationItemResult item)
{
    item.status = OperationItemStatus::succeeded;
    item.after = FileFingerprint{QStringLiteral("1:2"), QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("m"),
                                 42, QStringLiteral("file")};
    item.stagingURL.reset();
    return item;
}

// The keys of the records a change saves, in the order it saves them.
QStringList keysOf(const ReceiptJournal::Change& change, const OperationReceipt& receipt)
{
    QStringList keys;
    if (change.head)
        keys << change.head->key;
    for (size_t i = 0; change.whole && i < receipt.items.size(); ++i)
        keys << ReceiptJournal::itemKey(receipt.id, i);
    for (const size_t i : change.items)
        keys << ReceiptJournal::itemKey(receipt.id, i);
    return keys;
}

using ReceiptJournalTest = EngineTest;

TEST_F(ReceiptJournalTest, AWriteSavesOnlyWhatChangedAndReadsBackWhole)
{
    ReceiptJournal journal(store);
    OperationReceipt receipt = receiptWith(OperationStatus::queued, 10, 300);
    Result<ReceiptJournal::Change> first = journal.change(receipt);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->whole);
    EXPECT_EQ(keysOf(*first, receipt).size(), 301);  // the receipt and every item
    ASSERT_TRUE(journal.write(std::make_shared<const OperationReceipt>(receipt)).ok());

    const auto written = [&](const OperationReceipt& next) {
        Result<ReceiptJournal::Change> change = journal.change(next);
        EXPECT_TRUE(change.ok());
        EXPECT_TRUE(journal.write(std::make_shared<const OperationReceipt>(next)).ok());
        return keysOf(*change, next);
    };
    receipt.status = OperationStatus::running;
    EXPECT_EQ(written(receipt), QStringList{ReceiptJournal::receiptKey(receipt.id)});
    receipt.items[200] = succeeded(receipt.items[200]);
    EXPECT_EQ(written(receipt), QStringList{ReceiptJournal::itemKey(receipt.id, 200)});
    receipt.message = QStringLiteral("Processing 2 of 300 · b");
    receipt.items[1].stagingURL = fileUrl(QStringLiteral("/tmp/.dozi-1"));
    EXPECT_EQ(written(receipt),
              (QStringList{ReceiptJournal::receiptKey(receipt.id), ReceiptJournal::itemKey(receipt.id, 1)}));
    // Nothing changed: the receipt's own record is saved again, so the write still commits.
    EXPECT_EQ(written(receipt), QStringList{ReceiptJournal::receiptKey(receipt.id)});

    // A journal with nothing remembered reads the same receipt and, once it has read it,
    // writes only what changes after.
    ReceiptJournal later(store);
    const Result<std::optional<OperationReceipt>> read = later.read(ReceiptJournal::receiptKey(receipt.id), receipt.id);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ(**read, receipt);
    receipt.status = OperationStatus::interrupted;
    EXPECT_EQ(keysOf(*later.change(receipt), receipt).size(), 1);
}

TEST_F(ReceiptJournalTest, ItemWritesCostTheSameWhateverTheItemCount)
{
    // The bytes that reach the disk for one item's write, measured over a run of such
    // writes after the queued write of a 100-item and of a 2,000-item receipt.
    const auto perItemWrite = [&](int count) -> double {
        OperationReceipt receipt = receiptWith(OperationStatus::running, 10, count);
        EXPECT_TRUE(probe->persist(receipt).ok());
        constexpr int writes = 40;
        const qint64 before = bytesWritten();
        for (int i = 0; i < writes; ++i) {
            const size_t at = size_t(i) * size_t(count) / writes;
            receipt.items[at] = succeeded(receipt.items[at]);
            receipt.message = QStringLiteral("Processing %1 of %2 · item").arg(at + 1).arg(count);
            EXPECT_TRUE(probe->persist(receipt).ok());
        }
        return double(bytesWritten() - before) / writes;
    };
    const double small = perItemWrite(100);
    const double large = perItemWrite(2000);
    ASSERT_GT(small, 0);
    EXPECT_LT(large / small, 2.0) << "100 items: " << small << " bytes a write; 2,000 items: " << large;
    EXPECT_LT(small / large, 2.0) << "100 items: " << small << " bytes a write; 2,000 items: " << large;
}

TEST_F(ReceiptJournalTest, DamagedItemRecordsAreAnErrorNeverFewerItems)
{
    const struct {
        const char* name;
        std::function<void(RawDatabase&, const QUuid&)> damage;
        QString error;
    } cases[] = {
        {"an item record missing",
         [](RawDatabase& raw, const QUuid& id) {
             raw.exec(("DELETE FROM records WHERE key = '" + ReceiptJournal::itemKey(id, 1) + "'").toUtf8());
         },
         mismatch},
        {"an item record too many",
         [](RawDatabase& raw, const QUuid& id) {
             raw.insert(ReceiptJournal::itemKey(id, 3), encodeRecord(receiptWith(OperationStatus::queued, 0, 1).items[0]));
         },
         mismatch},
        {"an item record out of place",
         [](RawDatabase& raw, const QUuid& id) {
             raw.exec(("UPDATE records SET key = '" + ReceiptJournal::itemsKey(id) + "2b' WHERE key = '"
                       + ReceiptJournal::itemKey(id, 2) + "'")
                          .toUtf8());
         },
         mismatch},
        {"the receipt record holding another id",
         [](RawDatabase& raw, const QUuid& id) {
             raw.exec(("UPDATE records SET value = replace(value, '" + uuidText(id) + "', '"
                       + uuidText(QUuid::createUuid()) + "') WHERE key = '" + ReceiptJournal::receiptKey(id) + "'")
                          .toUtf8());
         },
         mismatch},
        {"an item record that is not JSON",
         [](RawDatabase& raw, const QUuid& id) { raw.insert(ReceiptJournal::itemKey(id, 0), "not json"); },
         QString()},
        {"a compact item record cut short",
         [](RawDatabase& raw, const QUuid& id) {
             raw.exec(("UPDATE records SET value = substr(value, 1, 30) WHERE key = '" + ReceiptJournal::itemKey(id, 1)
                       + "'")
                          .toUtf8());
         },
         QString()},
        {"a compact item record with a byte too many",
         [](RawDatabase& raw, const QUuid& id) {
             raw.exec(("UPDATE records SET value = value || x'00' WHERE key = '" + ReceiptJournal::itemKey(id, 2) + "'")
                          .toUtf8());
         },
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationReceipt receipt = receiptWith(OperationStatus::completed, 10, 3);
        ASSERT_TRUE(probe->persist(receipt).ok());
        {
            RawDatabase raw(databasePath());
            c.damage(raw, receipt.id);
        }
        const Result<std::optional<OperationReceipt>> read =
            ReceiptJournal(store).read(ReceiptJournal::receiptKey(receipt.id), receipt.id);
        ASSERT_FALSE(read.ok());
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(read.error().text().startsWith(c.error)) << read.error().text().toStdString();
        }
        ASSERT_FALSE(engine->history().ok());
        RawDatabase(databasePath()).exec("DELETE FROM records");
    }
}

// History keeps items as the journal stored them until they are read: what it hands out must
// be the receipt itself, printed and compared as such, shared safely, and changed like any.
TEST_F(ReceiptJournalTest, ItemsReadLaterAreTheStoredItems)
{
    OperationReceipt receipt = receiptWith(OperationStatus::completed, 10, 150);  // three chunks
    receipt.items[70] = succeeded(receipt.items[70]);
    receipt.items[71].error = QStringLiteral("“Été” couldn’t be copied.");  // written with escapes
    ASSERT_TRUE(probe->persist(receipt).ok());
    {
        // One item record in another shape than the journal writes still reads as the same item.
        RawDatabase raw(databasePath());
        raw.insert(ReceiptJournal::itemKey(receipt.id, 100), "{ " + encodeRecord(receipt.items[100]).mid(1));
    }

    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 1u);
    const OperationReceipt& read = history->front();
    ASSERT_TRUE(read.items.storedText(0).has_value());
    EXPECT_FALSE(read.items.storedText(100).has_value());
    QByteArray printed;
    ReceiptJsonCodec::appendReceipt(printed, read);
    EXPECT_EQ(printed.toStdString(), encodeDocument(receipt.toJson()).toStdString());

    // Read for an undo, every item comes decoded and no text is kept beside it: the same items,
    // printed as the same bytes.
    const auto decoded = ReceiptJournal(store).read(OperationReceipt::key(receipt.id), receipt.id,
                                                    ReceiptJournal::ItemForm::decoded);
    ASSERT_TRUE(decoded.ok() && decoded->has_value());
    EXPECT_EQ(**decoded, receipt);
    for (const size_t i : {size_t(0), size_t(70), size_t(100), size_t(149)})
        EXPECT_FALSE((*decoded)->items.storedText(i).has_value()) << i;
    QByteArray printedDecoded;
    ReceiptJsonCodec::appendReceipt(printedDecoded, **decoded);
    EXPECT_EQ(printedDecoded.toStdString(), printed.toStdString());

    // Several threads read one shared copy at once.
    const auto shared = std::make_shared<const OperationReceipt>(read);
    std::vector<std::thread> readers;
    std::atomic<int> equal{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] { equal += (*shared == receipt) ? 1 : 0; });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(equal.load(), 4);

    // A change is printed as changed; the copy it came from keeps the stored item.
    OperationReceipt changed = read;
    changed.items[130].status = OperationItemStatus::undone;
    receipt.items[130].status = OperationItemStatus::undone;
    printed.clear();
    ReceiptJsonCodec::appendReceipt(printed, changed);
    EXPECT_EQ(printed.toStdString(), encodeDocument(receipt.toJson()).toStdString());
    EXPECT_FALSE(changed.items.storedText(130).has_value());
    EXPECT_TRUE(read.items.storedText(130).has_value());
    EXPECT_EQ(read.items[130].status, OperationItemStatus::pending);
}

TEST_F(ReceiptJournalTest, EverySubscriberSharesOneReceiptPerWrite)
{
    auto first = engine->updates();
    auto second = engine->updates();
    OperationReceipt receipt = receiptWith(OperationStatus::running, 10, 200);
    ASSERT_TRUE(probe->persist(receipt).ok());
    receipt.items[5] = succeeded(receipt.items[5]);
    ASSERT_TRUE(probe->persist(receipt).ok());

    const auto a1 = first->nextShared(std::chrono::milliseconds(0));
    const auto a2 = first->nextShared(std::chrono::milliseconds(0));
    const auto b1 = second->nextShared(std::chrono::milliseconds(0));
    const auto b2 = second->nextShared(std::chrono::milliseconds(0));
    ASSERT_TRUE(a1 && a2 && b1 && b2);
    EXPECT_EQ(a1.get(), b1.get());
    EXPECT_EQ(a2.get(), b2.get());
    EXPECT_EQ(a2->items[5].status, OperationItemStatus::succeeded);
    EXPECT_EQ(a1->items[5].status, OperationItemStatus::pending);  // the earlier write kept its state
    // Successive writes share every chunk of items but the changed one.
    EXPECT_FALSE(a2->items.sharesChunk(a1->items, 0));
    for (size_t c = 1; c < a2->items.chunkCount(); ++c)
        EXPECT_TRUE(a2->items.sharesChunk(a1->items, c)) << c;
}

// After an operation the window reads the whole history again: a receipt the journal wrote
// last is handed over as written, sharing its items, not read and decoded a second time. Once
// another connection (another process) commits, everything is read from the store again.
TEST_F(ReceiptJournalTest, HistoryHandsOverTheReceiptsTheJournalWroteUntilAnotherConnectionCommits)
{
    auto stream = engine->updates();
    const OperationReceipt older = receiptWith(OperationStatus::completed, 5, 70);
    OperationReceipt newest = receiptWith(OperationStatus::completed, 20, 200);
    ASSERT_TRUE(probe->persist(older).ok());
    ASSERT_TRUE(probe->persist(newest).ok());
    (void)stream->nextShared(std::chrono::milliseconds(0));
    const auto written = stream->nextShared(std::chrono::milliseconds(0));
    ASSERT_TRUE(written);

    const auto sharesEveryChunk = [](const OperationReceipt& a, const OperationReceipt& b) {
        bool all = a.items.chunkCount() == b.items.chunkCount();
        for (size_t c = 0; all && c < a.items.chunkCount(); ++c)
            all = a.items.sharesChunk(b.items, c);
        return all;
    };
    Result<OperationHistory> read = engine->readableHistory();
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->receipts.size(), 2u);
    EXPECT_EQ(read->receipts[0], newest);
    EXPECT_EQ(read->receipts[1], older);
    EXPECT_TRUE(sharesEveryChunk(read->receipts[0], *written));

    // Another connection writes the same bytes again: the journal can no longer vouch for
    // its memory, so the receipt is read from the store (and found whole).
    const QString itemKey = ReceiptJournal::itemKey(newest.id, 130);
    {
        RawDatabase raw(databasePath());
        raw.insert(itemKey, raw.records(itemKey).value(itemKey));
    }
    read = engine->readableHistory();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->receipts[0], newest);
    EXPECT_FALSE(sharesEveryChunk(read->receipts[0], *written));

    // Nor does a write that saves only what it changed: the rest is as the other connection
    // left it.
    newest.items[3].error = QStringLiteral("changed");
    ASSERT_TRUE(probe->persist(newest).ok());
    const auto partly = stream->nextShared(std::chrono::milliseconds(0));
    ASSERT_TRUE(partly);
    read = engine->readableHistory();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->receipts[0], newest);
    EXPECT_FALSE(sharesEveryChunk(read->receipts[0], *partly));

    // Damage another connection leaves is seen at once, however recently the receipt was written.
    ASSERT_TRUE(probe->persist(newest).ok());
    RawDatabase(databasePath()).exec(("DELETE FROM records WHERE key = '" + itemKey + "'").toUtf8());
    read = engine->readableHistory();
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->damaged.size(), 1u);
    EXPECT_EQ(read->damaged[0].key, OperationReceipt::key(newest.id));
    EXPECT_EQ(read->receipts, std::vector<OperationReceipt>{older});
}

class OldLayoutTest : public OperationTest {
protected:
    void expectEarlierLayoutUndoes(const std::function<void(RawDatabase&, const OperationReceipt&)>& store);
};

// Receipts as earlier versions stored them: one record holding its items, one JSON text
// record per item, or one compact record per item. Each reads as it was and undoes; the
// first write moves it to the journal's own layout, every record JSON text.
TEST_F(OldLayoutTest, ReceiptsOfEarlierLayoutsReadAndUndoAsBefore)
{
    const struct {
        const char* name;
        std::function<void(RawDatabase&, const OperationReceipt&)> store;
    } layouts[] = {
        {"one record holding its items",
         [](RawDatabase& raw, const OperationReceipt& done) {
             raw.exec(("DELETE FROM records WHERE key LIKE '" + ReceiptJournal::itemsKey(done.id) + "%'").toUtf8());
             raw.insert(OperationReceipt::key(done.id), encodeRecord(done));
         }},
        {"one JSON text per item",
         [](RawDatabase& raw, const OperationReceipt& done) {
             for (size_t i = 0; i < done.items.size(); ++i)
                 raw.insert(ReceiptJournal::itemKey(done.id, i), ReceiptJsonCodec::encodeItem(done.items[i]));
         }},
        {"one compact record per item",
         [](RawDatabase& raw, const OperationReceipt& done) {
             for (size_t i = 0; i < done.items.size(); ++i)
                 raw.insert(ReceiptJournal::itemKey(done.id, i), ReceiptJsonCodec::encodeItemRecord(done.items[i]));
         }},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        expectEarlierLayoutUndoes(layout.store);
    }
}

void OldLayoutTest::expectEarlierLayoutUndoes(const std::function<void(RawDatabase&, const OperationReceipt&)>& store)
{
    removeTree(path("dest"));
    makeDir(path("dest"));
    for (const char* name : {"a.txt", "b.txt"})
        writeFile(path(QString::fromLatin1(name)), QByteArray("contents of ") + name);
    const OperationReceipt done = executed(planned(OperationKind::copy, {"a.txt", "b.txt"}, QStringLiteral("dest")));
    ASSERT_EQ(done.status, OperationStatus::completed);
    expectEveryRecordJsonText();
    {
        RawDatabase raw(databasePath());
        store(raw, done);
    }
    openEngine();
    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok()) << history.error().text().toStdString();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front(), done);

    const Result<OperationReceipt> undone = engine->undo(done.id);
    ASSERT_TRUE(undone.ok()) << undone.error().text().toStdString();
    EXPECT_EQ(undone->status, OperationStatus::undone);
    EXPECT_FALSE(exists(path("dest/a.txt")));
    EXPECT_FALSE(exists(path("dest/b.txt")));
    // Its first write moved it to one record per item; it reads back as written.
    EXPECT_EQ(this->store->keys(ReceiptJournal::itemsKey(done.id))->size(), 2u);
    EXPECT_EQ(*stored(done.id), *undone);
    expectEveryRecordJsonText();
    RawDatabase(databasePath()).exec("DELETE FROM records");
}

// A journal the previous version wrote, its item records in the compact form (a trash of
// four items, a folder among them, two copies, one of them undone, and a rename): it lists
// as that version listed it, and undoes as before (above, in that form).
TEST_F(OldLayoutTest, AJournalThePreviousVersionWroteListsAsItListedIt)
{
    probe.reset();
    engine.reset();
    store.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(databasePath() + QString::fromLatin1(suffix));
    const QString fixtures = QStringLiteral(DOZI_SOURCE_DIR "/tests/engine/fixtures/");
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("compact-items.sqlite"), databasePath()));
    openEngine();

    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok()) << history.error().text().toStdString();
    QJsonArray listed;
    for (const OperationReceipt& receipt : *history)
        listed.append(receipt.toJson());
    EXPECT_EQ(QJsonDocument(listed), QJsonDocument::fromJson(readFile(fixtures + QStringLiteral("compact-items.history.json"))));

    // Those records are what the compact writer kept here gives for the items they hold.
    const Result<std::vector<StoreRecord>> items = store->loadRange(ReceiptJournal::itemPrefix);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 8u);
    for (const StoreRecord& record : *items) {
        ASSERT_TRUE(ReceiptJsonCodec::isCompactRecord(record.value)) << record.key.toStdString();
        QByteArray text;
        ASSERT_TRUE(ReceiptJsonCodec::expandCompact(text, ReceiptJsonCodec::compactOfRecord(record.value)));
        const Result<OperationItemResult> item = ReceiptJsonCodec::decodeItem(text);
        ASSERT_TRUE(item.ok());
        EXPECT_EQ(ReceiptJsonCodec::encodeItemRecord(*item), record.value) << record.key.toStdString();
    }
}

// Fields a later version wrote into a receipt, at its top level, in each item and in an
// item's fingerprint, stay with their values through every rewrite of the stored receipt,
// in either layout; the fields this version knows change as they should.
class LaterFieldsTest : public OperationTest {
protected:
    static QJsonObject parsed(const QByteArray& value) { return QJsonDocument::fromJson(value).object(); }
    static std::string text(const QJsonValue& value) { return encodeDocument(value).toStdString(); }

    static QJsonObject laterTop()
    {
        return QJsonObject{{"laterPolicy", QJsonObject{{"keep", QJsonArray{1, "two", QJsonObject{{"three", true}}}}}},
                           {"laterNote", "top ☂"}};
    }
    static QJsonObject laterItem(size_t i)
    {
        return QJsonObject{{"laterOrigin", QJsonObject{{"index", int(i)}, {"tags", QJsonArray{"x", "y"}}}},
                           {"laterFlag", i == 0}};
    }
    static QJsonValue laterDigest(size_t i) { return QStringLiteral("blake3:%1").arg(i); }

    static void add(QJsonObject& object, const QJsonObject& fields)
    {
        for (auto field = fields.begin(); field != fields.end(); ++field)
            object.insert(field.key(), field.value());
    }
    static QJsonObject withLaterItemFields(QJsonObject item, size_t i)
    {
        add(item, laterItem(i));
        QJsonObject after = item.value("after").toObject();
        after.insert("laterDigest", laterDigest(i));
        item.insert("after", after);
        return item;
    }

    // Rewrites the stored receipt as a later version would have left it: `status` and
    // `message` as given, and its own fields besides; `whole`: one record holding the items.
    void storeAsLaterVersion(const OperationReceipt& done, const char* status, const QString& message, bool whole)
    {
        RawDatabase raw(databasePath());
        const QString key = OperationReceipt::key(done.id);
        QJsonObject head = parsed(raw.value(key));
        head.insert("status", status);
        head.insert("message", message);
        add(head, laterTop());
        QJsonArray items;
        for (size_t i = 0; i < done.items.size(); ++i) {
            const QString itemKey = ReceiptJournal::itemKey(done.id, i);
            const QJsonObject item = withLaterItemFields(parsed(raw.value(itemKey)), i);
            if (whole)
                items.append(item);
            else
                raw.insert(itemKey, encodeDocument(item));
        }
        if (whole) {
            raw.exec(("DELETE FROM records WHERE key LIKE '" + ReceiptJournal::itemsKey(done.id) + "%'").toUtf8());
            head.remove("itemRecords");
            head.insert("items", items);
        }
        raw.insert(key, encodeDocument(head));
    }

    // The later fields are all in the journal as they were written; gives the head and items.
    std::pair<QJsonObject, std::vector<QJsonObject>> expectLaterFieldsKept(const OperationReceipt& done)
    {
        RawDatabase raw(databasePath());
        const QJsonObject head = parsed(raw.value(OperationReceipt::key(done.id)));
        EXPECT_FALSE(head.contains("items"));
        const QJsonObject later = laterTop();
        for (auto field = later.begin(); field != later.end(); ++field)
            EXPECT_EQ(text(head.value(field.key())), text(field.value()));
        std::vector<QJsonObject> items;
        for (size_t i = 0; i < done.items.size(); ++i) {
            const QJsonObject item = parsed(raw.value(ReceiptJournal::itemKey(done.id, i)));
            const QJsonObject later = laterItem(i);
            for (auto field = later.begin(); field != later.end(); ++field)
                EXPECT_EQ(text(item.value(field.key())), text(field.value())) << i;
            EXPECT_EQ(text(item.value("after").toObject().value("laterDigest")), text(laterDigest(i))) << i;
            items.push_back(item);
        }
        return {head, items};
    }
};

TEST_F(LaterFieldsTest, EveryRewriteOfAStoredReceiptKeepsTheFieldsOfALaterVersion)
{
    const QString running = QStringLiteral("Processing 2 of 2 · b.txt");
    const struct {
        const char* name;
        const char* status;
        QString message;
        bool whole;
        bool undo;  // else the history rewrites it
        const char* ends;
    } cases[] = {
        {"undo", "completed", QStringLiteral("Moved 2 items to the Trash."), false, true, "undone"},
        {"undo of one record holding its items", "completed", QStringLiteral("Moved 2 items to the Trash."), true, true,
         "undone"},
        {"undo of an undo left running", "running", FileOperationEngine::undoInProgressMessage, false, true, "undone"},
        {"history ending a receipt left running", "running", running, false, false, "interrupted"},
        {"history ending one record left running", "running", running, true, false, "interrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"a.txt", "b.txt"})
            writeFile(path(QString::fromLatin1(name)), QByteArray("contents of ") + name);
        const OperationReceipt done = executed(planned(OperationKind::trash, {"a.txt", "b.txt"}));
        ASSERT_EQ(done.status, OperationStatus::completed);
        ASSERT_FALSE(exists(path("a.txt")));
        storeAsLaterVersion(done, c.status, c.message, c.whole);
        openEngine();  // nothing remembered of what was written

        if (c.undo) {
            const Result<OperationReceipt> undone = engine->undo(done.id);
            ASSERT_TRUE(undone.ok()) << undone.error().text().toStdString();
            EXPECT_EQ(readFile(path("a.txt")), "contents of a.txt");
            EXPECT_EQ(readFile(path("b.txt")), "contents of b.txt");
        } else {
            const Result<std::vector<OperationReceipt>> history = engine->history();
            ASSERT_TRUE(history.ok()) << history.error().text().toStdString();
        }
        const auto [head, items] = expectLaterFieldsKept(done);
        EXPECT_EQ(text(head.value("status")), text(QString::fromLatin1(c.ends)));
        EXPECT_NE(head.value("message"), c.message);
        for (const QJsonObject& item : items)
            EXPECT_EQ(text(item.value("status")), text(QString::fromLatin1(c.undo ? "undone" : "succeeded")));
        RawDatabase(databasePath()).exec("DELETE FROM records");
    }
}

// A receipt this version cannot read (a status it does not know) is refused by undo and by
// the history, and its records stay byte for byte as they are.
TEST_F(LaterFieldsTest, AReceiptThatCannotBeReadIsNeverSavedOver)
{
    writeFile(path("a.txt"), "a");
    const OperationReceipt done = executed(planned(OperationKind::trash, {"a.txt"}));
    ASSERT_EQ(done.status, OperationStatus::completed);
    storeAsLaterVersion(done, "paused", QStringLiteral("Paused by a later version."), false);
    const QString itemKey = ReceiptJournal::itemKey(done.id, 0);
    const QByteArray head = RawDatabase(databasePath()).value(OperationReceipt::key(done.id));
    const QByteArray item = RawDatabase(databasePath()).value(itemKey);
    openEngine();

    EXPECT_FALSE(engine->undo(done.id).ok());
    EXPECT_FALSE(engine->history().ok());
    EXPECT_FALSE(exists(path("a.txt")));
    RawDatabase raw(databasePath());
    EXPECT_EQ(raw.value(OperationReceipt::key(done.id)), head);
    EXPECT_EQ(raw.value(itemKey), item);
}

} // namespace
} // namespace dozi::test
