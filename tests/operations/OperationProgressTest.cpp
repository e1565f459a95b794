// A receipt's progress: counted from its items, and carried forward from one write to the next
// by what changed, reading the same few items at the thousandth write of a large operation as
// at the first.
#include "operations/OperationProgress.h"

#include "support/StoredReceipt.h"

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using S = OperationItemStatus;

OperationItemList itemsOf(std::initializer_list<S> statuses)
{
    OperationItemList items;
    for (S status : statuses) {
        OperationItemResult item;
        item.id = QUuid::createUuid();
        item.status = status;
        items.push_back(item);
    }
    return items;
}

TEST(OperationProgress, CountsEachStatusAndFindsTheFirstPendingItem)
{
    struct Row {
        const char* what;
        std::initializer_list<S> items;
        size_t processed;
        std::optional<size_t> firstPending;
    };
    const Row rows[] = {
        {"no items", {}, 0, std::nullopt},
        {"all pending", {S::pending, S::pending}, 0, 0},
        {"in order", {S::succeeded, S::skipped, S::pending, S::pending}, 2, 2},
        {"none pending", {S::succeeded, S::failed, S::cancelled}, 3, std::nullopt},
        {"a gap", {S::undone, S::pending, S::copiedOriginalRetained}, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const OperationProgress progress = OperationProgress::of(itemsOf(row.items));
        EXPECT_EQ(progress.total, row.items.size());
        EXPECT_EQ(progress.processed(), row.processed);
        EXPECT_EQ(progress.firstPending, row.firstPending);
        size_t counted = 0;
        for (size_t n : progress.counts)
            counted += n;
        EXPECT_EQ(counted, row.items.size());
    }
}

TEST(OperationProgress, CarriedForwardItMatchesACountOfEveryItem)
{
    OperationItemList items = itemsOf({S::pending, S::pending, S::pending, S::pending});
    for (size_t i = 0; i < 130; ++i)
        items.push_back(items[0]);
    OperationProgress progress = OperationProgress::of(items);
    // Writes as an operation makes them, then the ones an undo and a stop make.
    const std::vector<std::function<void(OperationItemList&)>> writes{
        [](OperationItemList& l) { l[0].status = S::succeeded; },
        [](OperationItemList& l) { l[1].status = S::skipped; },
        [](OperationItemList& l) { l[2].status = S::failed; },
        [](OperationItemList& l) { l[70].status = S::succeeded; },  // past a pending one
        [](OperationItemList& l) { l[0].status = S::pending; },     // back before the first
        [](OperationItemList& l) { l[0].status = S::undone; },
        [](OperationItemList& l) {
            for (size_t i = 3; i < l.size(); ++i)
                l[i].status = S::cancelled;
        },
    };
    for (size_t w = 0; w < writes.size(); ++w) {
        SCOPED_TRACE(w);
        const OperationItemList before = items;
        writes[w](items);
        progress = progress.advanced(before, items);
        EXPECT_EQ(progress, OperationProgress::of(items));
    }
    // Items added or removed: counted again.
    const OperationItemList before = items;
    items.push_back(items[0]);
    EXPECT_EQ(progress.advanced(before, items), OperationProgress::of(items));
}

TEST(OperationProgress, TheThousandthWriteOfALargeOperationReadsWhatTheFirstDid)
{
    constexpr size_t count = 200000;
    OperationReceipt receipt = storedReceipt(count);
    // Where a new operation starts: every item pending (as counting them would find).
    OperationProgress progress;
    progress.total = count;
    progress.counts[size_t(S::pending)] = count;
    progress.firstPending = 0;

    // Each write changes one item, as the engine's writes do; what the write itself decodes
    // (the chunk it changes) is the engine's, not the progress's.
    std::vector<size_t> read;
    for (size_t done = 0; done < 1000; ++done) {
        const OperationItemList before = receipt.items;
        receipt.items[done].status = S::succeeded;
        decodedItems() = 0;
        progress = progress.advanced(before, receipt.items);
        read.push_back(decodedItems());
    }
    EXPECT_EQ(read.front(), read.back());
    EXPECT_EQ(read.back(), 0u);
    EXPECT_EQ(progress.processed(), 1000u);
    EXPECT_EQ(progress.firstPending, 1000u);
    EXPECT_EQ(progress.count(S::succeeded), 1000u);
    decodedItems() = 0;
    EXPECT_EQ(OperationProgress::of(receipt), progress);
    EXPECT_GT(decodedItems(), count / 2);  // what a count of every item would have read each time
}

} // namespace
} // namespace dozi::test
