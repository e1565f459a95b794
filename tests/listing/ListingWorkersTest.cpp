#include "common/ListingWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace dozi;

namespace {

// Work that takes a little while, so helpers and caller overlap.
void busyWork()
{
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < 2000; ++i)
        sink = sink + i;
}

} // namespace

// Every item runs exactly once, also with several callers sharing the helpers and with
// counts below and above the sharing threshold.
TEST(ListingWorkers, EachItemRunsOnce)
{
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&failures] {
            for (const size_t count : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(257), size_t(1000)}) {
                std::vector<std::atomic<int>> runs(count);
                ListingWorkers::forEach(count, [&](size_t i) {
                    busyWork();
                    runs[i].fetch_add(1);
                });
                for (size_t i = 0; i < count; ++i) {
                    if (runs[i].load() != 1)
                        failures.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(failures.load(), 0);
}

// Items offered while the caller is still producing them see their data in place; finish()
// returns after all of them ran.
TEST(ListingWorkers, FeedRunsItemsOfferedOneByOne)
{
    const size_t count = 600;
    std::vector<int> inputs;
    inputs.reserve(count);
    std::vector<int> outputs(count, -1);
    const std::function<void(size_t)> work = [&](size_t i) {
        busyWork();
        outputs[i] = inputs[i] * 2;
    };
    ListingWorkers::Feed feed(work, count);
    for (size_t i = 0; i < count; ++i) {
        inputs.push_back(int(i));
        feed.offer(inputs.size());
    }
    feed.finish();
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(outputs[i], int(i) * 2) << i;
}

// A feed dropped before it is finished (the caller ends early with an error) runs none of the
// items not yet taken afterwards, and returns only when those already taken are done.
TEST(ListingWorkers, DroppedFeedWaitsForRunningItemsAndStartsNoMore)
{
    for (int round = 0; round < 20; ++round) {
        const size_t count = 512;
        std::atomic<bool> dropped{false};
        std::atomic<int> startedAfterDrop{0};
        std::vector<std::atomic<int>> started(count);
        std::vector<std::atomic<int>> ended(count);
        const std::function<void(size_t)> work = [&](size_t i) {
            if (dropped.load())
                startedAfterDrop.fetch_add(1);
            started[i].store(1);
            busyWork();
            ended[i].store(1);
        };
        {
            ListingWorkers::Feed feed(work, count);
            feed.offer(count);
        }
        dropped.store(true);
        EXPECT_EQ(startedAfterDrop.load(), 0);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(started[i].load(), ended[i].load()) << "item " << i << " still running";
    }
}

// A caller that uses results in order waits for each item in turn while later ones run and
// more are offered: each item has run when its wait returns, and runs once, also where fine
// items are taken several at a time.
TEST(ListingWorkers, WaitingForItemsInTurnFindsEachRun)
{
    for (const auto grain : {ListingWorkers::Grain::coarse, ListingWorkers::Grain::fine})
    for (const size_t ahead : {size_t(1), size_t(4), size_t(64)}) {
        SCOPED_TRACE(::testing::Message() << "ahead " << ahead << (grain == ListingWorkers::Grain::fine ? " fine" : " coarse"));
        const size_t count = 40;
        std::vector<std::atomic<int>> runs(count);
        const std::function<void(size_t)> work = [&](size_t i) {
            busyWork();
            runs[i].fetch_add(1);
        };
        ListingWorkers::Feed feed(work, count, grain);
        feed.offer(std::min(ahead, count));
        for (size_t i = 0; i < count; ++i) {
            feed.waitFor(i);
            ASSERT_EQ(runs[i].load(), 1) << i;
            feed.offer(std::min(i + 1 + ahead, count));
        }
        feed.finish();
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

// With every helper held by other work, waiting for an item runs it on the caller's thread
// rather than waiting for a helper that never comes.
TEST(ListingWorkers, WaitingForAnItemRunsItWhenEveryHelperIsBusy)
{
    const int helpers = ListingWorkers::helperCount();
    if (helpers == 0)
        GTEST_SKIP() << "one processor: there are no helpers to hold";
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::thread other([&] {
        ListingWorkers::forEach(
            size_t(helpers) + 1,
            [&](size_t) {
                holding.fetch_add(1);
                while (!release.load())
                    std::this_thread::yield();
            },
            ListingWorkers::Grain::coarse);
    });
    while (holding.load() < helpers + 1)
        std::this_thread::yield();

    std::vector<int> outputs(3, 0);
    const std::function<void(size_t)> work = [&](size_t i) { outputs[i] = int(i) + 1; };
    {
        ListingWorkers::Feed feed(work, outputs.size(), ListingWorkers::Grain::coarse);
        feed.offer(outputs.size());
        feed.waitFor(2);
        EXPECT_EQ(outputs, (std::vector<int>{1, 2, 3}));
        feed.finish();
    }
    release.store(true);
    other.join();
}

// While the item waited for runs on a helper, the caller runs the later items offered rather
// than idle: here the helper's item can end only once the next one has run, and the job has
// that one helper alone.
TEST(ListingWorkers, WaitingForAnItemRunsLaterOnesMeanwhile)
{
    if (ListingWorkers::helperCount() == 0)
        GTEST_SKIP() << "one processor: there are no helpers";
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> firstSawSecond{false};
    std::thread::id secondThread;
    const std::function<void(size_t)> work = [&](size_t i) {
        if (i == 1) {
            secondThread = std::this_thread::get_id();
            secondRan.store(true);
            return;
        }
        firstStarted.store(true);
        // Bounded, so that a caller that only waits fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!secondRan.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        firstSawSecond.store(secondRan.load());
    };
    ListingWorkers::Feed feed(work, 2, ListingWorkers::Grain::coarse);
    feed.offer(1);
    while (!firstStarted.load())
        std::this_thread::yield();
    feed.offer(2);
    feed.waitFor(0);
    EXPECT_TRUE(firstSawSecond.load());
    EXPECT_EQ(secondThread, std::this_thread::get_id());
    feed.finish();
}
