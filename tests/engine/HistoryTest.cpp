// History: newest first, and receipts an earlier run left unfinished turned interrupted.
#include "EngineFixture.h"

namespace dozi::test {
namespace {

using HistoryTest = EngineTest;

// The exact message an unfinished receipt carries once it is turned interrupted. It replaces
// whatever message was there, such as the progress text of the running receipt below.
const QString interrupted = QStringLiteral(
    "Dozi stopped during this operation. Inspect source, destination and any staging location before creating a "
    "new operation. Nothing has been replayed.");

// Receipts are written straight into the database, as if by an earlier run, and a new engine then
// lists them. The first listing has to convert the two unfinished ones and store the result; the
// second must change nothing more.
TEST_F(HistoryTest, ReceiptsLeftUnfinishedByAnEarlierRunComeBackInterruptedOnce)
{
    EXPECT_TRUE(engine->history()->empty());

    // The start dates 300, 200 and 400 give the expected order: completed, then queued, then
    // running.
    OperationReceipt queued = receiptWith(OperationStatus::queued, 300, 1);
    OperationReceipt running = receiptWith(OperationStatus::running, 200, 2);
    // One item is done and the other has a staging location, so the comparison of the items below
    // would notice if the conversion touched either.
    running.items[0].status = OperationItemStatus::succeeded;
    running.items[1].stagingURL = fileUrl(QStringLiteral("/tmp/.dozi-staging"));
    running.message = QStringLiteral("Processing 2 of 2 · b");
    OperationReceipt completed = receiptWith(OperationStatus::completed, 400, 1);
    completed.items[0].status = OperationItemStatus::succeeded;
    completed.completedAt = Date{401};
    {
        RawDatabase earlierRun(databasePath());
        for (const OperationReceipt* receipt : {&queued, &running, &completed})
            earlierRun.insert(OperationReceipt::key(receipt->id), encodeRecord(*receipt));
    }
    // The new engine has admitted none of these ids, which is what marks the queued and running
    // receipts as left over. Receipts an engine did admit stay unfinished, as the next test shows.
    openEngine();  // a new run

    // Taken after the engine is open and before the first listing, so it is a lower bound for the
    // completion date that the conversion sets.
    const Date before = Date::now();
    auto first = engine->history();
    ASSERT_TRUE(first.ok()) << first.error().text().toStdString();
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ((*first)[0], completed);
    const OperationReceipt& wasQueued = (*first)[1];
    const OperationReceipt& wasRunning = (*first)[2];
    EXPECT_EQ(wasQueued.id, queued.id);
    EXPECT_EQ(wasRunning.id, running.id);
    for (const OperationReceipt* receipt : {&wasQueued, &wasRunning}) {
        EXPECT_EQ(receipt->status, OperationStatus::interrupted);
        EXPECT_EQ(receipt->message, interrupted);
        ASSERT_TRUE(receipt->completedAt);
        EXPECT_GE(*receipt->completedAt, before);
        EXPECT_FALSE(receipt->canUndo());
    }
    // Items stay as the earlier run left them.
    EXPECT_EQ(wasRunning.items, running.items);
    EXPECT_EQ(wasRunning.startedAt, running.startedAt);

    // The equality includes completedAt, so a second conversion with a fresh date would show up
    // here.
    auto second = engine->history();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    // Reading the journal directly proves that the interrupted receipt was saved and not just made
    // up for the listing.
    auto stored = ReceiptJournal(store).read(OperationReceipt::key(running.id), running.id);
    EXPECT_EQ(**stored, wasRunning);
}

// A queued or running receipt is unfinished for good only when no live operation stands behind it.
// Here one id holds the turn and the other is admitted behind it, so history must return both
// unchanged.
TEST_F(HistoryTest, ReceiptsOfThisEngineAreLeftAsTheyAreAndTiesKeepKeyOrder)
{
    const QUuid admittedID = QUuid::createUuid();
    OperationReceipt admitted = receiptWith(OperationStatus::queued, 50);
    admitted.id = admittedID;
    OperationReceipt holding = receiptWith(OperationStatus::running, 50);
    const QUuid holdingID = holding.id;
    ASSERT_TRUE(probe->takeIdleTurn(holdingID).ok());  // held as an undo holds it
    ASSERT_TRUE(probe->reserve(admittedID));           // admitted behind it
    ASSERT_TRUE(probe->persist(admitted).ok());
    ASSERT_TRUE(probe->persist(holding).ok());

    auto listed = engine->history();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    // Equal start dates: ascending key order.
    const bool admittedFirst = uuidText(admittedID) < uuidText(holdingID);
    // The ids are random, so the expected places are worked out from the keys. If the admitted id
    // begins with 1 and the holding id with 9, the admitted receipt comes first, at index 0.
    EXPECT_EQ((*listed)[admittedFirst ? 0 : 1], admitted);
    EXPECT_EQ((*listed)[admittedFirst ? 1 : 0], holding);
    probe->releaseTurn(admittedID);
    probe->releaseTurn(holdingID);
}

// The strict reading gives no partial list: one bad record makes the whole call fail, and the
// error names that record by its key.
TEST_F(HistoryTest, ABadRecordFailsTheWholeHistoryWithItsError)
{
    const OperationReceipt good = receiptWith(OperationStatus::completed, 10);
    const OperationReceipt other = receiptWith(OperationStatus::completed, 20);
    struct Case {
        const char* name;
        QString key;
        QByteArray value;
        QString text;
    };
    const std::vector<Case> cases{
        {"tail is not a UUID", QStringLiteral("operations/not-a-uuid"), encodeRecord(good),
         QStringLiteral("An operation receipt has an invalid journal key.")},
        {"id differs from its key", OperationReceipt::key(good.id), encodeRecord(other),
         QStringLiteral("An operation receipt does not match its journal key.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawDatabase raw(databasePath());
        // Each case starts from an empty table, so the error can come from no record but its own.
        raw.exec("DELETE FROM records");
        raw.insert(c.key, c.value);
        auto listed = engine->history();
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().domain(), Error::Domain::persistence);
        EXPECT_EQ(listed.error().text(), c.text + QStringLiteral(" Record: ") + c.key);
    }

    RawDatabase raw(databasePath());
    raw.exec("DELETE FROM records");
    QByteArray badStatus = encodeRecord(good);
    // The document is still well-formed JSON, but its status is one the reader does not know. That
    // is reported in the json domain, while the key mismatches above belong to persistence.
    badStatus.replace("\"completed\"", "\"paused\"");
    raw.insert(OperationReceipt::key(good.id), badStatus);
    auto listed = engine->history();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().domain(), Error::Domain::json);
    // The reader's error says which record could not be read.
    EXPECT_TRUE(listed.error().text().endsWith(QStringLiteral(" Record: ") + OperationReceipt::key(good.id)))
        << listed.error().text().toStdString();
}

// Each case damages the journal in one way, compares the strict reading with the readable one,
// sets the damaged record aside and checks that its bytes survived under the new keys.
TEST_F(HistoryTest, ADamagedRecordIsNamedBesideTheOthersAndSetAsideWithItsBytes)
{
    // With start dates 10, 30 and 20 the hurt receipt sorts between the others, so newer is first
    // and older last whether or not it is listed.
    OperationReceipt older = receiptWith(OperationStatus::completed, 10, 2);
    OperationReceipt newer = receiptWith(OperationStatus::completed, 30, 2);
    OperationReceipt hurt = receiptWith(OperationStatus::completed, 20, 3);
    for (const OperationReceipt* receipt : {&older, &newer, &hurt})
        ASSERT_TRUE(probe->persist(*receipt).ok());
    const QString hurtKey = OperationReceipt::key(hurt.id);
    const QString itemKey = ReceiptJournal::itemKey(hurt.id, 1);
    struct Case {
        const char* name;
        QString key;  // the record history names
        std::function<void(RawDatabase&)> damage;
    };
    const std::vector<Case> cases{
        {"an item record cut short", hurtKey, [&](RawDatabase& raw) { raw.insert(itemKey, "{\"id\":"); }},
        {"an item record missing", hurtKey,
         [&](RawDatabase& raw) { raw.exec(("DELETE FROM records WHERE key = '" + itemKey + "'").toUtf8().constData()); }},
        {"the receipt record empty", hurtKey, [&](RawDatabase& raw) { raw.insert(hurtKey, QByteArray()); }},
        {"a key that names no receipt", QStringLiteral("operations/not-a-uuid"),
         [&](RawDatabase& raw) { raw.insert(QStringLiteral("operations/not-a-uuid"), encodeRecord(hurt)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saving the receipt again undoes the previous case, which damaged its records or moved
        // them aside.
        ASSERT_TRUE(probe->persist(hurt).ok());
        // The items of a receipt share its id as the part after their prefix, and the closing
        // slash keeps the match to that one id. The same rule is applied to the key that is not a
        // UUID.
        const QString items = ReceiptJournal::itemPrefix + c.key.mid(ReceiptJournal::receiptPrefix.size()) + QLatin1Char('/');
        QHash<QString, QByteArray> before;
        {
            RawDatabase raw(databasePath());
            c.damage(raw);
            // The snapshot is taken after the damage, because the bytes to be preserved are the
            // damaged ones. It covers the record and its items.
            before = raw.records(c.key);
            before.insert(raw.records(items));
        }
        ASSERT_TRUE(before.contains(c.key));

        // The strict reading fails as before; the readable one lists every other receipt and
        // names the damaged record.
        const auto strict = engine->history();
        ASSERT_FALSE(strict.ok());
        EXPECT_TRUE(strict.error().text().contains(c.key)) << strict.error().text().toStdString();
        const Result<OperationHistory> read = engine->readableHistory();
        ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
        // The first three cases make the hurt receipt itself unreadable, which leaves two. The
        // last adds a stray record beside it, so all three receipts are still listed.
        ASSERT_EQ(read->receipts.size(), c.key == hurtKey ? 2u : 3u);
        EXPECT_EQ(read->receipts[0], newer);
        ASSERT_EQ(read->damaged.size(), 1u);
        EXPECT_EQ(read->damaged[0].key, c.key);
        // Both readings must report the same error for the record, so a caller can show either
        // one.
        EXPECT_EQ(read->damaged[0].error, strict.error());

        // A record that reads is never set aside.
        ASSERT_TRUE(engine->setAsideDamagedReceipt(OperationReceipt::key(older.id)).ok());
        // The damaged one goes aside whole, every byte kept, and the journal reads again.
        ASSERT_TRUE(engine->setAsideDamagedReceipt(c.key).ok());
        const Result<OperationHistory> after = engine->readableHistory();
        ASSERT_TRUE(after.ok());
        EXPECT_TRUE(after->damaged.empty());
        ASSERT_TRUE(engine->history().ok());
        EXPECT_EQ(after->receipts[0], newer);
        // The older receipt is still listed, so the request to set it aside succeeded without
        // moving it.
        EXPECT_EQ(after->receipts.back(), older);
        RawDatabase raw(databasePath());
        QHash<QString, QByteArray> aside;
        const QHash<QString, QByteArray> setAside = raw.records(SQLiteStore::damagedPrefix);
        // Dropping the first two parts of the new key gives back the old one:
        // damaged/x/operations/abc becomes operations/abc. The result can then be compared with
        // the snapshot directly.
        for (auto it = setAside.cbegin(); it != setAside.cend(); ++it)
            aside.insert(it.key().section(QLatin1Char('/'), 2), it.value());
        EXPECT_EQ(aside, before);
        EXPECT_TRUE(raw.records(c.key).isEmpty());
        EXPECT_TRUE(raw.records(items).isEmpty());
        // Records left here would turn up in the next case's comparison.
        raw.exec("DELETE FROM records WHERE key LIKE 'damaged/%'");
    }
}

} // namespace
} // namespace dozi::test
