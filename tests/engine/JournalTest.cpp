// Receipt writes: version numbers, what reaches the live streams, and the streams' buffers.
#include "EngineFixture.h"

#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

namespace dozi::test {
namespace {

using JournalTest = EngineTest;

// Empties the stream without waiting: a zero timeout returns nothing as soon as no receipt is
// buffered. Call it after the writes have returned, since what is read is gone from the stream and
// later writes are missed.
std::vector<OperationReceipt> drain(OperationReceiptStream& stream)
{
    std::vector<OperationReceipt> receipts;
    while (auto next = stream.next(std::chrono::milliseconds(0)))
        receipts.push_back(*next);
    return receipts;
}

// A write takes its version number before its outcome is known. The third write is refused, yet it
// uses up version 3, while the stream and the journal both stay at the running receipt of version
// 2.
TEST_F(JournalTest, EveryWriteTakesTheNextVersionEvenWhenItFails)
{
    OperationReceipt receipt = receiptWith(OperationStatus::queued, 100, 1);
    auto stream = engine->updates();
    ASSERT_TRUE(probe->persist(receipt).ok());
    receipt.status = OperationStatus::running;
    ASSERT_TRUE(probe->persist(receipt).ok());
    EXPECT_EQ(probe->version(receipt.id), 2u);

    store->setSizeLimit(16);  // the store now refuses the record
    receipt.status = OperationStatus::completed;
    EXPECT_FALSE(probe->persist(receipt).ok());
    EXPECT_EQ(probe->version(receipt.id), 3u);
    // The limit is put back so that just the one write meets it.
    store->setSizeLimit(SQLiteStore::defaultSizeLimit);

    const std::vector<OperationReceipt> streamed = drain(*stream);
    ASSERT_EQ(streamed.size(), 2u);  // the failed write is not streamed
    EXPECT_EQ(streamed[1].status, OperationStatus::running);
    // The refused write must leave the stored record as it was, with the status of the second
    // write.
    auto stored = ReceiptJournal(store).read(OperationReceipt::key(receipt.id), receipt.id);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->status, OperationStatus::running);
}

// Two writes of one receipt are forced to overlap. The older save finishes when version 2 has
// already been taken, so it succeeds but is not streamed, and subscribers never see the status go
// backwards.
TEST_F(JournalTest, OverlappingWritesOfOneReceiptStreamOnlyTheNewest)
{
    OperationReceipt receipt = receiptWith(OperationStatus::queued, 100);
    auto stream = engine->updates();

    // Another connection holds the database's write lock, so the first save waits in
    // SQLite while the second write begins.
    RawDatabase other(databasePath());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first change.
    other.exec("BEGIN IMMEDIATE");
    std::thread older([&] { EXPECT_TRUE(probe->persist(receipt).ok()); });
    // The version is visible before the save is done. Waiting for 1 before the second thread
    // starts fixes which write is the older.
    ASSERT_TRUE(waitUntil([&] { return probe->version(receipt.id) == 1; }));
    OperationReceipt newer = receipt;
    newer.status = OperationStatus::running;
    std::thread newerWrite([&] { EXPECT_TRUE(probe->persist(newer).ok()); });
    ASSERT_TRUE(waitUntil([&] { return probe->version(receipt.id) == 2; }));
    other.exec("COMMIT");
    older.join();
    newerWrite.join();

    const std::vector<OperationReceipt> streamed = drain(*stream);
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(streamed[0].status, OperationStatus::running);
}

// A write is held up in SQLite and a history call starts meanwhile. The call has to wait for the
// write and return the undone receipt, not the completed one that is still stored when it begins.
TEST_F(JournalTest, AReadThatOverlapsAWriteReturnsWhatThatWriteStored)
{
    OperationReceipt receipt = receiptWith(OperationStatus::completed, 100, 1);
    ASSERT_TRUE(probe->persist(receipt).ok());

    RawDatabase other(databasePath());
    other.exec("BEGIN IMMEDIATE");
    OperationReceipt undone = receipt;
    undone.status = OperationStatus::undone;
    std::thread write([&] { EXPECT_TRUE(probe->persist(undone).ok()); });
    ASSERT_TRUE(waitUntil([&] { return probe->version(receipt.id) == 2; }));
    std::atomic<bool> read{false};
    std::vector<OperationReceipt> seen;
    // The reader starts only once version 2 is taken, so it is sure to overlap the write. Another
    // connection's BEGIN IMMEDIATE does not keep SQLite readers out, so the wait is not owed to
    // that lock.
    std::thread reader([&] {
        auto listed = engine->history();
        ASSERT_TRUE(listed.ok());
        seen = *listed;
        read = true;
    });
    // The reader cannot finish while the write is in flight.
    EXPECT_FALSE(waitUntil([&] { return read.load(); }, std::chrono::milliseconds(200)));
    other.exec("COMMIT");
    write.join();
    reader.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, OperationStatus::undone);
}

TEST_F(JournalTest, EverySubscriberGetsEveryFinalReceipt)
{
    engine->setItemWork([](const OperationItemStep& step) -> OperationItemOutcome {
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });
    // Both streams are opened before the first run, so neither can miss a receipt.
    auto first = engine->updates();
    auto second = engine->updates();
    QSet<QUuid> plans;
    std::vector<QFuture<Result<OperationReceipt>>> runs;
    std::vector<FileOperationPlan> planList;
    for (int i = 0; i < 6; ++i)
        planList.push_back(copyPlan(dir.url(), 2));
    for (const FileOperationPlan& plan : planList) {
        plans.insert(plan.id);
        runs.push_back(engine->run([&, plan] { return engine->execute(plan); }));
    }
    for (auto& run : runs) {
        run.waitForFinished();
        ASSERT_TRUE(run.result().ok());
    }
    // Queued and running receipts are skipped. The remaining ids must equal the plan ids, since a
    // receipt carries the id of its plan.
    for (OperationReceiptStream* stream : {first.get(), second.get()}) {
        QSet<QUuid> finished;
        for (const OperationReceipt& receipt : drain(*stream))
            if (receipt.status == OperationStatus::completed)
                finished.insert(receipt.id);
        EXPECT_EQ(finished, plans);
    }
}

// A subscriber that does not read must not hold up the writers, so its buffer is bounded and gives
// up the oldest receipts first. Of 100 writes, numbers 20 to 99 remain: kept[0] is written[20] and
// kept[79] is written[99].
TEST_F(JournalTest, ASubscriberThatFallsBehindKeepsTheNewestEighty)
{
    auto slow = engine->updates();
    std::vector<QUuid> written;
    for (int i = 0; i < 100; ++i) {
        OperationReceipt receipt = receiptWith(OperationStatus::completed, i);
        written.push_back(receipt.id);
        ASSERT_TRUE(probe->persist(receipt).ok());
    }
    const std::vector<OperationReceipt> kept = drain(*slow);
    ASSERT_EQ(kept.size(), 80u);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].id, written[20 + i]);
}

// Covers the ways a stream ends: stopped while a consumer waits, destroyed, and left behind by its
// engine. Each time the consumer gets an empty result rather than blocking.
TEST_F(JournalTest, AStoppedStreamIsForgottenAndAWaitingConsumerWakes)
{
    auto kept = engine->updates();
    auto stopped = engine->updates();
    EXPECT_EQ(probe->streams(), 2u);

    // Filled beforehand, so the empty value checked below can only come from next.
    std::optional<OperationReceipt> received = receiptWith(OperationStatus::queued, 0);
    std::thread consumer([&] { received = stopped->next(); });  // blocks with nothing to read
    // The stop may come before the consumer enters next or while it waits there. Both must end in
    // an empty result, or the join would hang.
    stopped->stop();
    consumer.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(probe->streams(), 1u);

    ASSERT_TRUE(probe->persist(receiptWith(OperationStatus::queued, 1)).ok());
    EXPECT_FALSE(stopped->next(std::chrono::milliseconds(0)));
    EXPECT_TRUE(kept->next(std::chrono::milliseconds(0)));

    kept.reset();  // destroying a stream stops it
    EXPECT_EQ(probe->streams(), 0u);

    // A stream may outlive the engine.
    auto orphan = engine->updates();
    // The stream must not need the engine any more: reading gives nothing, and stopping it has no
    // engine to report to.
    engine.reset();
    probe.reset();
    EXPECT_FALSE(orphan->next(std::chrono::milliseconds(0)));
    orphan->stop();
}

} // namespace
} // namespace dozi::test

namespace dozi::test {
namespace {

// Two engines on one store must both be able to read the journal, and the second must go on
// working after the first is destroyed.
TEST_F(JournalTest, EnginesOfOneProcessShareTheDataFolder)
{
    ASSERT_TRUE(probe->persist(receiptWith(OperationStatus::completed, 1, 2)).ok());
    auto second = std::make_unique<FileOperationEngine>(store, std::make_shared<RefusingTrash>(),
                                                        OperationPerformer::execution());
    // With no time to wait for the journal lock, the second engine works only if the first does
    // not shut it out.
    second->setJournalLockWait(std::chrono::milliseconds(0));
    EXPECT_EQ(second->history()->size(), 1u);
    engine.reset();
    probe.reset();
    EXPECT_EQ(second->history()->size(), 1u);
}

} // namespace
} // namespace dozi::test
