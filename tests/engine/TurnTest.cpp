// The turn: first in, first out among admitted plans; undo and leases only when it is free.
#include "EngineFixture.h"

#include <mutex>
#include <thread>
#include <vector>

namespace dozi::test {
namespace {

// Fixture for tests that put plans in line from several threads. A test that starts threads has to
// call joinAll() before it returns: destroying a std::thread that is still joinable ends the whole
// process.
class TurnTest : public EngineTest {
protected:
    // Holds the turn with a plan of its own, as a running operation does.
    QUuid holdTurn()
    {
        // Needs a free turn with nobody ahead, because waitForTurn() blocks the calling test
        // thread until the grant. The caller gives the turn back with releaseTurn(holder).
        const QUuid holder = QUuid::createUuid();
        EXPECT_TRUE(probe->reserve(holder));
        EXPECT_TRUE(probe->waitForTurn(holder));
        return holder;
    }

    // Parks `id` on a thread of its own; on the grant it records the id and gives the
    // turn back at once.
    void parkAndRecord(const QUuid& id)
    {
        // The id is captured by value, since the caller's reference may be gone by the time the
        // thread runs.
        threads.emplace_back([this, id] {
            const bool granted = probe->waitForTurn(id);
            {
                // Recorded before the turn is given back: the next plan cannot be granted until
                // releaseTurn(), so the order of outcomes is the order of grants. The inner block
                // drops the mutex before that call.
                std::lock_guard lock(mutex);
                outcomes.emplace_back(id, granted);
            }
            // A refused wait gives nothing back here. The test itself must then call releaseTurn()
            // for the cancelled id, or its reservation stays.
            if (granted)
                probe->releaseTurn(id);
        });
        // Returning only once the id is parked lets a test fix the order of parking by the order
        // of its calls.
        ASSERT_TRUE(waitUntil([&] { return probe->parked(id); }));
    }

    void joinAll()
    {
        for (auto& thread : threads)
            thread.join();
        // Joined threads are dropped so that a test can park more plans and call this again;
        // joining a thread twice throws.
        threads.clear();
    }

    std::vector<std::pair<QUuid, bool>> recorded()
    {
        // Returns a copy made under the lock, because tests poll this while parked threads may
        // still append.
        std::lock_guard lock(mutex);
        return outcomes;
    }

    // Guards outcomes. The threads vector needs no lock, as the test thread alone changes it.
    std::mutex mutex;
    std::vector<std::pair<QUuid, bool>> outcomes;
    std::vector<std::thread> threads;
};

TEST_F(TurnTest, AdmittedPlansTakeTheTurnInAdmissionOrderHoweverLateTheyPark)
{
    const QUuid holder = holdTurn();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    for (const QUuid& id : {a, b, c})
        ASSERT_TRUE(probe->reserve(id));
    // They park in the reverse order of their admission.
    parkAndRecord(c);
    parkAndRecord(b);
    parkAndRecord(a);
    // One release sets off the whole chain: each granted thread gives the turn back, which grants
    // the next. Parked as c, b, a, they are recorded as a, b, c.
    probe->releaseTurn(holder);
    joinAll();
    const std::vector<std::pair<QUuid, bool>> expected{{a, true}, {b, true}, {c, true}};
    EXPECT_EQ(recorded(), expected);
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(TurnTest, CancellingAQueuedPlanHandsTheTurnToTheNextOne)
{
    const QUuid holder = holdTurn();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(a));
    ASSERT_TRUE(probe->reserve(b));
    parkAndRecord(a);
    parkAndRecord(b);

    engine->cancel(a);
    // The refusal is recorded by a's own thread, so it has to be waited for. The holder still has
    // the turn, which shows that a cancelled wait ends without a grant.
    ASSERT_TRUE(waitUntil([&] { return recorded().size() == 1; }));
    EXPECT_EQ(recorded()[0], std::make_pair(a, false));
    EXPECT_TRUE(probe->parked(b));
    probe->releaseTurn(a);  // the cancelled plan gives back its reservation

    probe->releaseTurn(holder);
    joinAll();
    ASSERT_EQ(recorded().size(), 2u);
    EXPECT_EQ(recorded()[1], std::make_pair(b, true));
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(TurnTest, CancellingAnUnparkedFirstPlanGrantsTheParkedOneInTheSameCall)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(a));
    ASSERT_TRUE(probe->reserve(b));
    // Not parkAndRecord(), which would release the turn at once: b has to keep it for the check of
    // active() after the cancel.
    threads.emplace_back([&] {
        if (probe->waitForTurn(b)) {
            std::lock_guard lock(mutex);
            outcomes.emplace_back(b, true);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return probe->parked(b); }));
    EXPECT_FALSE(probe->active());

    engine->cancel(a);
    // Checked without waiting: the grant to b must have happened before cancel(a) returned.
    EXPECT_EQ(probe->active(), b);
    EXPECT_FALSE(probe->waitForTurn(a));  // a arrives late and finds its cancellation
    probe->releaseTurn(a);
    joinAll();
    probe->releaseTurn(b);
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(TurnTest, AnAdmittedPlanThatHasNotParkedKeepsItsPlaceAheadOfALaterOne)
{
    const QUuid early = QUuid::createUuid(), late = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(early));
    ASSERT_TRUE(probe->reserve(late));
    parkAndRecord(late);
    // The turn is free, yet the later plan waits for the earlier one.
    EXPECT_FALSE(probe->active());
    EXPECT_TRUE(probe->parked(late));

    // Called on the test thread, so it would hang here if the parked later plan could block the
    // earlier one.
    EXPECT_TRUE(probe->waitForTurn(early));
    EXPECT_TRUE(probe->parked(late));
    probe->releaseTurn(early);
    joinAll();
    // The early plan is missing from the list because it took its turn on the test thread, which
    // records nothing.
    EXPECT_EQ(recorded(), (std::vector<std::pair<QUuid, bool>>{{late, true}}));
}

TEST_F(TurnTest, UndoAndLeasesAreRefusedWhileAnythingHoldsOrWaitsForTheTurn)
{
    const QString busy = QStringLiteral("Another file operation is still running.");
    const auto expectRefused = [&](const char* state) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(engine->hasActiveOperation());
        auto undo = probe->takeIdleTurn(QUuid::createUuid());
        ASSERT_FALSE(undo.ok());
        EXPECT_TRUE(undo.error().isFileOperation(Error::FileOperationCase::busy));
        EXPECT_EQ(undo.error().text(), busy);
        auto lease = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
        ASSERT_FALSE(lease.ok());
        EXPECT_EQ(lease.error().text(), busy);
    };

    ASSERT_FALSE(engine->hasActiveOperation());
    const QUuid admitted = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(admitted));
    // A reservation alone already counts as activity, although no plan holds the turn yet.
    expectRefused("a plan admitted but not yet waiting");

    ASSERT_TRUE(probe->waitForTurn(admitted));
    expectRefused("a plan holding the turn");

    const QUuid queued = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(queued));
    parkAndRecord(queued);
    expectRefused("a plan parked behind the holder");
    // Grants the queued plan, whose thread releases the turn itself; after the join nothing holds
    // or waits for it.
    probe->releaseTurn(admitted);
    joinAll();
    ASSERT_FALSE(engine->hasActiveOperation());

    // An undo holds the turn: a second undo, a lease and a later plan's turn all wait.
    const QUuid undoID = QUuid::createUuid();
    // An undo takes the turn without a reservation, and is refused instead of queued when the turn
    // is not idle.
    auto token = probe->takeIdleTurn(undoID);
    ASSERT_TRUE(token.ok());
    expectRefused("an undo holding the turn");
    const QUuid behindUndo = QUuid::createUuid();
    ASSERT_TRUE(probe->reserve(behindUndo));
    parkAndRecord(behindUndo);
    probe->releaseTurn(undoID);
    joinAll();
    // The outcomes still hold the earlier queued plan, so the last entry is the one to check.
    EXPECT_EQ(recorded().back(), std::make_pair(behindUndo, true));
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(TurnTest, CancelWithoutAnIdentifierStopsTheHolderOnly)
{
    engine->cancel(std::nullopt);  // the turn is free: nothing happens
    EXPECT_FALSE(engine->hasActiveOperation());

    const QUuid undoID = QUuid::createUuid();
    auto token = probe->takeIdleTurn(undoID);
    ASSERT_TRUE(token.ok());
    EXPECT_FALSE((*token)->isCancelled());
    engine->cancel(std::nullopt);
    EXPECT_TRUE((*token)->isCancelled());
    EXPECT_TRUE(probe->cancellationRecorded(undoID));
    probe->releaseTurn(undoID);
    // Releasing the turn also forgets the cancellation recorded for that id.
    EXPECT_FALSE(probe->cancellationRecorded(undoID));

    // A cancellation recorded before an undo takes the turn sets its token at once.
    const QUuid early = QUuid::createUuid();
    engine->cancel(early);
    auto preCancelled = probe->takeIdleTurn(early);
    ASSERT_TRUE(preCancelled.ok());
    EXPECT_TRUE((*preCancelled)->isCancelled());
    probe->releaseTurn(early);
}

TEST_F(TurnTest, ExecuteRunsPlansInAdmissionOrderAndJournalsEveryStep)
{
    std::vector<QUuid> items;
    std::mutex itemsMutex;
    engine->setItemWork([&](const OperationItemStep& step) -> OperationItemOutcome {
        std::lock_guard lock(itemsMutex);
        items.push_back(step.item.id);
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });
    // Opened before execute(), so that the first write, the queued one, is among those read.
    auto stream = engine->updates();
    const FileOperationPlan plan = copyPlan(dir.url(), 3, {1});
    Result<OperationReceipt> done = engine->execute(plan);
    ASSERT_TRUE(done.ok()) << done.error().text().toStdString();
    EXPECT_EQ(done->status, OperationStatus::completed);
    EXPECT_EQ(done->items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(done->items[1].status, OperationItemStatus::skipped);
    EXPECT_EQ(done->items[1].error, QStringLiteral("Skipped in review."));
    EXPECT_EQ(items, (std::vector<QUuid>{plan.items[0].id, plan.items[2].id}));

    // queued, running, one write for the skipped item, two for each other, final
    std::vector<OperationReceipt> writes;
    // A zero wait is enough: execute() has returned, and the loop ends when no update is left.
    while (auto next = stream->next(std::chrono::milliseconds(0)))
        writes.push_back(*next);
    // With three items, of which index 1 is skipped: 3 for queued, running and the skipped item, 2
    // * 2 for the two that run, and 1 final, so 8. The journal version below is the same number.
    ASSERT_EQ(writes.size(), 3u + 2 * 2 + 1);
    EXPECT_EQ(writes[0].status, OperationStatus::queued);
    EXPECT_EQ(writes[0].message, QStringLiteral("Queued · waiting for earlier file operations."));
    EXPECT_EQ(writes[1].message, QStringLiteral("Starting 3 items."));
    EXPECT_EQ(writes[2].message, QStringLiteral("Processing 1 of 3 · source-0.txt"));
    const QString staging = QStringLiteral(".dozi-") + uuidText(plan.id) + QLatin1Char('-') + uuidText(plan.items[0].id);
    // The first write of an item names its staging location before the work is done; the second,
    // writes[3], clears it.
    ASSERT_TRUE(writes[2].items[0].stagingURL);
    EXPECT_EQ(*writes[2].items[0].stagingURL, childUrl(dir.url(), staging));
    EXPECT_FALSE(writes[3].items[0].stagingURL);
    EXPECT_EQ(writes.back(), *done);
    EXPECT_EQ(probe->version(plan.id), 8u);

    // The finished plan is refused by its journaled receipt, with another text than a plan still
    // queued or running gets.
    auto again = engine->execute(plan);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(),
              QStringLiteral("This operation has already been recorded. Make a fresh preview before trying again."));
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(TurnTest, AQueuedOperationCancelledByIdEndsCancelledBeforeStarting)
{
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    engine->setItemWork([&](const OperationItemStep& step) -> OperationItemOutcome {
        ++started;
        waitUntil([&] { return release.load(); });
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });
    const FileOperationPlan first = copyPlan(dir.url(), 1);
    // Item 0 is marked as skipped, yet must end as cancelled like the other: a plan cancelled
    // before its start does not settle its skips first.
    const FileOperationPlan second = copyPlan(dir.url(), 2, {0});
    QFuture<Result<OperationReceipt>> running = engine->run([&] { return engine->execute(first); });
    // The first plan must be inside its item before the second is submitted, or the second could
    // take the turn.
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    QFuture<Result<OperationReceipt>> queued = engine->run([&] { return engine->execute(second); });
    ASSERT_TRUE(waitUntil([&] { return probe->parked(second.id); }));

    auto duplicate = engine->execute(second);
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error().text(), QStringLiteral("This operation is already queued or running."));

    engine->cancel(second.id);
    // The first plan is still held at its item, so this returns only if the cancelled plan ends
    // without getting the turn.
    queued.waitForFinished();
    const Result<OperationReceipt> cancelled = queued.result();
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled->status, OperationStatus::cancelled);
    for (const OperationItemResult& result : cancelled->items)
        EXPECT_EQ(result.status, OperationItemStatus::cancelled);
    EXPECT_TRUE(cancelled->completedAt);
    EXPECT_TRUE(engine->hasActiveOperation());  // the first still runs

    release = true;
    running.waitForFinished();
    EXPECT_EQ(running.result()->status, OperationStatus::completed);
    // Still 1: no item of the cancelled plan reached the work.
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(engine->hasActiveOperation());
}

} // namespace
} // namespace dozi::test
