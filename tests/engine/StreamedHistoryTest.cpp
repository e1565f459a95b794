// History handed over receipt by receipt: what history() gives, in its order, with its
// repairs and its errors, and stable against writes made while it is read.
#include "EngineFixture.h"

#include "operations/ReceiptJsonCodec.h"

#include <atomic>
#include <thread>

namespace dozi::test {
namespace {

using StreamedHistoryTest = EngineTest;

Result<std::vector<OperationReceipt>> streamed(FileOperationEngine& engine)
{
    std::vector<OperationReceipt> receipts;
    const Status read = engine.readHistory([&](OperationReceipt&& receipt) {
        receipts.push_back(std::move(receipt));
        return Status();
    });
    if (!read.ok())
        return read.error();
    return receipts;
}

QByteArray printed(const std::vector<OperationReceipt>& receipts)
{
    QByteArray text;
    for (const OperationReceipt& receipt : receipts)
        ReceiptJsonCodec::appendReceipt(text, receipt);
    return text;
}

// Receipts as the journal stores them, in one transaction (fast for hundreds of them).
void saveSplit(SQLiteStore& store, const std::vector<OperationReceipt>& receipts)
{
    std::vector<StoreRecord> records;
    for (const OperationReceipt& receipt : receipts) {
        records.push_back(*ReceiptJournal::receiptRecord(receipt));
        for (size_t i = 0; i < receipt.items.size(); ++i)
            records.push_back(*ReceiptJournal::itemRecord(receipt.id, i, receipt.items[i]));
    }
    ASSERT_TRUE(store.saveAll(records).ok());
}

// Two ids, the first lower in key order.
std::pair<QUuid, QUuid> orderedIds()
{
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    if (uuidText(b) < uuidText(a))
        std::swap(a, b);
    return {a, b};
}

TEST_F(StreamedHistoryTest, GivesWhatHistoryGivesInItsOrderWithItsRepairs)
{
    // More receipts and items than one read of items takes, ties in start date, an empty
    // receipt, an item written with escapes, one receipt in the earlier one-record layout
    // and one an earlier run left running.
    std::vector<OperationReceipt> split;
    for (int i = 0; i < 300; ++i) {
        OperationReceipt receipt = receiptWith(OperationStatus::completed, 1000 + i % 97, i % 3);
        receipt.completedAt = Date{2000};
        split.push_back(receipt);
    }
    split[5].items[0].error = QStringLiteral("“Été” couldn’t be copied.");
    split.push_back(receiptWith(OperationStatus::partial, 1050, 4100));
    saveSplit(*store, split);
    OperationReceipt old = receiptWith(OperationStatus::completed, 1040, 3);
    OperationReceipt running = receiptWith(OperationStatus::running, 1030, 2);
    running.items[0].status = OperationItemStatus::succeeded;
    {
        RawDatabase earlierRun(databasePath());
        earlierRun.insert(OperationReceipt::key(old.id), encodeRecord(old));
        earlierRun.insert(OperationReceipt::key(running.id), encodeRecord(running));
    }
    openEngine();

    const Result<std::vector<OperationReceipt>> read = streamed(*engine);
    ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
    ASSERT_EQ(read->size(), split.size() + 2);
    const auto repaired = std::find_if(read->begin(), read->end(), [&](const auto& r) { return r.id == running.id; });
    ASSERT_NE(repaired, read->end());
    EXPECT_EQ(repaired->status, OperationStatus::interrupted);
    EXPECT_EQ(repaired->items, running.items);

    // The repair was written back: history() now reads exactly what was handed over.
    const Result<std::vector<OperationReceipt>> whole = engine->history();
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*read, *whole);
    EXPECT_EQ(printed(*read), printed(*whole));
}

// Successive reads of items use the same memory once nothing holds it: receipts a receiver
// keeps must stay as they were handed, whichever of them it keeps.
TEST_F(StreamedHistoryTest, ReceiptsKeptByTheReceiverStayAsHandedWhileLaterOnesAreRead)
{
    std::vector<OperationReceipt> receipts;
    for (int i = 0; i < 400; ++i)
        receipts.push_back(receiptWith(OperationStatus::completed, 5000 - i, 40));
    saveSplit(*store, receipts);
    const Result<std::vector<OperationReceipt>> whole = engine->history();
    ASSERT_TRUE(whole.ok());

    const struct {
        const char* name;
        int keepEvery;  // 0: none
    } cases[] = {{"none kept", 0}, {"every third kept", 3}, {"all kept", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<OperationReceipt, QByteArray>> kept;
        QByteArray handed;
        int index = 0;
        const Status read = engine->readHistory([&](OperationReceipt&& receipt) {
            QByteArray text;
            ReceiptJsonCodec::appendReceipt(text, receipt);
            handed += text;
            if (c.keepEvery > 0 && index % c.keepEvery == 0)
                kept.emplace_back(std::move(receipt), text);
            ++index;
            return Status();
        });
        ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
        EXPECT_EQ(handed, printed(*whole));
        for (const auto& [receipt, text] : kept) {
            QByteArray now;
            ReceiptJsonCodec::appendReceipt(now, receipt);
            ASSERT_EQ(now, text);
        }
    }
}

TEST_F(StreamedHistoryTest, ADamagedJournalFailsWithTheErrorHistoryGives)
{
    // The damaged receipt first in key order is the older one: history(), reading in key
    // order, names it, while a reading newest first meets the other one first.
    const auto missingItem = [](RawDatabase& raw, const QUuid& id) {
        raw.exec(("DELETE FROM records WHERE key = '" + ReceiptJournal::itemKey(id, 1) + "'").toUtf8());
    };
    const auto itemNotJson = [](RawDatabase& raw, const QUuid& id) {
        raw.insert(ReceiptJournal::itemKey(id, 0), "not json");
    };
    const auto unknownStatus = [](RawDatabase& raw, const QUuid& id) {
        raw.exec(("UPDATE records SET value = replace(value, '\"completed\"', '\"paused\"') WHERE key = '"
                  + ReceiptJournal::receiptKey(id) + "'")
                     .toUtf8());
    };
    // An item in the compact form an earlier version stored, cut short.
    const auto compactCut = [](RawDatabase& raw, const QUuid& id) {
        const QString key = ReceiptJournal::itemKey(id, 2);
        const Result<OperationItemResult> item = ReceiptJsonCodec::decodeItem(raw.value(key));
        ASSERT_TRUE(item.ok());
        raw.insert(key, ReceiptJsonCodec::encodeItemRecord(*item).left(30));
    };
    using Damage = std::function<void(RawDatabase&, const QUuid&)>;
    const struct {
        const char* name;
        Damage first, last;
    } cases[] = {
        {"items of both", missingItem, itemNotJson},
        {"items of the first, the record of the last", itemNotJson, unknownStatus},
        {"a compact item of the first, the record of the last", compactCut, unknownStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [firstID, lastID] = orderedIds();
        OperationReceipt older = receiptWith(OperationStatus::completed, 10, 3);
        older.id = firstID;
        OperationReceipt newer = receiptWith(OperationStatus::completed, 30, 3);
        newer.id = lastID;
        saveSplit(*store, {older, newer, receiptWith(OperationStatus::completed, 20, 2),
                           receiptWith(OperationStatus::completed, 40, 2)});
        {
            RawDatabase raw(databasePath());
            c.first(raw, firstID);
            c.last(raw, lastID);
        }
        const Result<std::vector<OperationReceipt>> whole = engine->history();
        ASSERT_FALSE(whole.ok());
        EXPECT_TRUE(whole.error().text().endsWith(OperationReceipt::key(firstID))) << whole.error().text().toStdString();
        const Result<std::vector<OperationReceipt>> read = streamed(*engine);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain(), whole.error().domain());
        EXPECT_EQ(read.error().text(), whole.error().text());
        RawDatabase(databasePath()).exec("DELETE FROM records");
    }
}

TEST_F(StreamedHistoryTest, AReceiptRewrittenWhileTheHistoryIsReadIsHandedAsItsWriteStoredIt)
{
    const OperationReceipt newest = receiptWith(OperationStatus::completed, 300, 2);
    OperationReceipt rewritten = receiptWith(OperationStatus::completed, 100, 70);
    ASSERT_TRUE(probe->persist(newest).ok());
    ASSERT_TRUE(probe->persist(rewritten).ok());
    rewritten.status = OperationStatus::undone;
    rewritten.message = QStringLiteral("Undone.");
    for (size_t i : {size_t(0), size_t(69)})
        rewritten.items[i].status = OperationItemStatus::undone;

    // The rewrite starts once the newest receipt is handed over, after the rewritten one's
    // record and items were read, and waits in SQLite behind another connection's lock.
    RawDatabase other(databasePath());
    other.exec("BEGIN IMMEDIATE");
    std::thread write;
    std::vector<OperationReceipt> seen;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const Status read = engine->readHistory([&](OperationReceipt&& receipt) {
            if (seen.empty()) {
                write = std::thread([&] { EXPECT_TRUE(probe->persist(rewritten).ok()); });
                EXPECT_TRUE(waitUntil([&] { return probe->version(rewritten.id) == 2; }));
            }
            seen.push_back(std::move(receipt));
            return Status();
        });
        EXPECT_TRUE(read.ok());
        done = true;
    });
    // The reader cannot hand the rewritten receipt over while its write is in flight.
    EXPECT_FALSE(waitUntil([&] { return done.load(); }, std::chrono::milliseconds(200)));
    other.exec("COMMIT");
    reader.join();
    write.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], newest);
    EXPECT_EQ(seen[1], rewritten);
}

TEST_F(StreamedHistoryTest, AFailureOfTheReceiverEndsTheReading)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(probe->persist(receiptWith(OperationStatus::completed, i, 1)).ok());
    int handed = 0;
    const Status read = engine->readHistory([&](OperationReceipt&&) {
        ++handed;
        return Status(Error::unavailable(QStringLiteral("The disk is full.")));
    });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), QStringLiteral("The disk is full."));
    EXPECT_EQ(handed, 1);
}

} // namespace
} // namespace dozi::test
