// The engine's own threads: queued operations never occupy Qt's global pool, and many
// callers at once end with every operation final and nothing stuck.
#include "EngineFixture.h"

#include <QRandomGenerator>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace dozi::test {
namespace {

using EngineThreadsTest = EngineTest;

// The global pool is cut to two threads while eight plans go through the engine, one held in its
// item work and seven waiting for their turn. If waiting runs sat on the global pool, two of them
// would fill it and the tasks started there later would never get a thread.
TEST_F(EngineThreadsTest, QueuedOperationsLeaveTheGlobalPoolFreeOnATwoCoreMachine)
{
    QThreadPool* global = QThreadPool::globalInstance();
    const int previous = global->maxThreadCount();
    global->setMaxThreadCount(2);

    std::atomic<bool> release{false};
    // The work blocks on release, so whichever plan gets the turn first keeps it and the other
    // seven must stay parked. The flag lives on this stack frame, so the runs have to finish
    // before the test leaves it.
    engine->setItemWork([&](const OperationItemStep& step) -> OperationItemOutcome {
        waitUntil([&] { return release.load(); });
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });
    std::vector<FileOperationPlan> plans;
    for (int i = 0; i < 8; ++i)
        plans.push_back(copyPlan(dir.url(), 1));
    std::vector<QFuture<Result<OperationReceipt>>> runs;
    for (const FileOperationPlan& plan : plans)
        runs.push_back(engine->run([&, plan] { return engine->execute(plan); }));
    // One runs (and waits in its item); the seven others park on engine threads.
    const bool parked = waitUntil([&] {
        return std::count_if(plans.begin(), plans.end(), [&](const auto& p) { return probe->parked(p.id); }) == 7;
    });
    // A failed assertion returns from the test at once, so the flag is set first; otherwise
    // nothing would ever release the blocked item.
    if (!parked)
        release = true;
    ASSERT_TRUE(parked);

    // Work on the global pool (a listing, a search) still runs at once.
    std::promise<void> listed;
    std::future<void> listing = listed.get_future();
    // Only the second task fulfils the promise, because a promise may be set just once.
    for (int i = 0; i < 2; ++i)
        global->start([&listed, i] {
            if (i == 1)
                listed.set_value();
        });
    // This check does not end the test, so the runs are still released and the pool limit put back
    // when it fails.
    EXPECT_EQ(listing.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    release = true;
    for (auto& run : runs) {
        run.waitForFinished();
        EXPECT_EQ(run.result()->status, OperationStatus::completed);
    }
    // The tasks refer to the local promise, so they must be done before it goes away. The limit
    // belongs to the whole process and would otherwise stay at two for later tests.
    global->waitForDone();
    global->setMaxThreadCount(previous);
}

// Eight threads call the engine at random for three seconds. Afterwards no call may have failed
// unexpectedly, the engine must be idle, and the returned receipts must agree with the journal.
TEST_F(EngineThreadsTest, ManyCallersAtOnceEndWithEveryOperationFinal)
{
    // The yields give other threads a chance to cancel in the middle of an item. A cancelled
    // operation must still return a receipt, since an error from execute counts as a failure
    // below.
    engine->setItemWork([](const OperationItemStep& step) -> OperationItemOutcome {
        for (int i = 0; i < 3; ++i) {
            if (step.cancellation->isCancelled())
                return OperationItemFailure{Error::cancelled(), std::nullopt, false};
            std::this_thread::yield();
        }
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });

    std::mutex mutex;
    std::vector<QUuid> admitted;
    std::vector<OperationReceipt> returned;
    std::atomic<int> failures{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);

    const auto worker = [&](int index) {
        // The seeds are fixed at 1 to 8, so each thread draws the same numbers in every run; only
        // the interleaving differs.
        QRandomGenerator random(quint32(index + 1));
        while (std::chrono::steady_clock::now() < deadline) {
            switch (random.bounded(8)) {
            case 0:
            case 1:
            case 2: {
                const FileOperationPlan plan = copyPlan(dir.url(), int(random.bounded(3)), {});
                {
                    // The id is published before execute starts, so another thread can cancel the
                    // operation while it waits or runs. The lock is dropped again first, or the
                    // callers would take turns instead of overlapping.
                    std::lock_guard lock(mutex);
                    admitted.push_back(plan.id);
                }
                Result<OperationReceipt> done = engine->execute(plan);
                std::lock_guard lock(mutex);
                if (done.ok())
                    returned.push_back(*done);
                else
                    ++failures;
                break;
            }
            case 3: {
                std::optional<QUuid> target;
                {
                    std::lock_guard lock(mutex);
                    if (!admitted.empty())
                        target = admitted[random.bounded(int(admitted.size()))];
                }
                // The target may be waiting, running or long finished, and half of the calls name
                // no operation.
                engine->cancel(random.bounded(2) ? target : std::nullopt);
                break;
            }
            case 4: {
                auto stream = engine->updates();
                for (int i = 0; i < 3; ++i)
                    stream->next(std::chrono::milliseconds(2));
                // Half of the streams are stopped by hand and the rest simply by being destroyed
                // at the end of the case.
                if (random.bounded(2))
                    stream->stop();
                break;
            }
            case 5: {
                auto token = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
                // A refused begin is expected while other work holds the engine and is not
                // counted. A lease that was granted must end without an error.
                if (token.ok() && !engine->endExternalMaintenance(*token, QStringLiteral("Done")).ok())
                    ++failures;
                break;
            }
            case 6:
                if (!engine->history().ok())
                    ++failures;
                break;
            default:
                engine->hasActiveOperation();
                break;
            }
        }
    };

    // Bounded in time: a deadlock fails the test instead of hanging the run.
    auto finished = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back(worker, i);
        for (auto& thread : threads)
            thread.join();
    });
    if (finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "engine calls did not return: deadlock\n");
        // Returning is no way out here: the destructor of a future from std::async waits for its
        // task, which would hang on the stuck threads.
        std::abort();
    }

    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(engine->hasActiveOperation());
    // Without a single receipt the loop below would pass without checking anything.
    ASSERT_FALSE(returned.empty());
    for (const OperationReceipt& receipt : returned)
        EXPECT_TRUE(isFinalStatus(receipt.status)) << caseName(receipt.status).toStdString();
    auto listed = engine->history();
    ASSERT_TRUE(listed.ok());
    // Every execute that returned a receipt must have left one record, no more and no fewer.
    EXPECT_EQ(listed->size(), returned.size());
    for (const OperationReceipt& receipt : *listed)
        EXPECT_TRUE(isFinalStatus(receipt.status)) << caseName(receipt.status).toStdString();
}

} // namespace
} // namespace dozi::test
