// The item list of a receipt: copies share its chunks and pages, a change copies only what
// it touches, and what two versions no longer share is found without looking at the rest.
#include "operations/OperationItemList.h"
#include "operations/OperationReceipt.h"

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

constexpr size_t chunk = OperationItemList::chunkSize;
constexpr size_t page = OperationItemList::chunkSize * OperationItemList::pageSize;

OperationItemList numbered(size_t count)
{
    OperationItemList items;
    for (size_t i = 0; i < count; ++i) {
        OperationItemResult item;
        item.error = QString::number(i);
        items.push_back(item);
    }
    return items;
}

std::vector<std::pair<size_t, size_t>> unshared(const OperationItemList& now, const OperationItemList& before)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    now.forEachUnsharedChunk(before, [&](size_t first, size_t end) { ranges.emplace_back(first, end); });
    return ranges;
}

TEST(OperationItemList, AChangeCopiesAndReportsOnlyItsChunkAcrossPages)
{
    struct Row {
        size_t count;
        size_t changed;
    };
    // The first and last item of a page, the last item of a partly filled last chunk.
    for (const Row row : {Row{1, 0}, Row{page, page - 1}, Row{page + 1, page}, Row{2 * page + chunk + 5, page},
                          Row{2 * page + chunk + 5, 2 * page + chunk + 4}}) {
        SCOPED_TRACE(testing::Message() << row.count << " items, item " << row.changed << " changed");
        const OperationItemList before = numbered(row.count);
        OperationItemList now = before;
        EXPECT_TRUE(unshared(now, before).empty());
        EXPECT_EQ(now, before);
        now[row.changed].status = OperationItemStatus::succeeded;
        const size_t first = row.changed / chunk * chunk;
        EXPECT_EQ(unshared(now, before), (std::vector<std::pair<size_t, size_t>>{{first, std::min(row.count, first + chunk)}}));
        EXPECT_EQ(before[row.changed].status, OperationItemStatus::pending);  // the copy is untouched
        EXPECT_NE(now, before);
        // A changed chunk that holds equal items is still equal.
        now[row.changed].status = OperationItemStatus::pending;
        EXPECT_EQ(now, before);
    }
}

TEST(OperationItemList, GrowingAndShrinkingAcrossPagesKeepsTheItems)
{
    OperationItemList items = numbered(page + chunk + 1);
    const OperationItemList kept = items;
    while (items.size() > page - 1)
        items.pop_back();
    items.push_back(kept[0]);
    ASSERT_EQ(items.size(), page);
    EXPECT_EQ(items.chunkCount(), OperationItemList::pageSize);
    for (size_t i : {size_t(0), chunk, page - 2})
        EXPECT_EQ(items[i].error, QString::number(i));
    EXPECT_EQ(items.back().error, QStringLiteral("0"));
    EXPECT_EQ(kept.size(), page + chunk + 1);
    EXPECT_EQ(kept.back().error, QString::number(page + chunk));
}

} // namespace
} // namespace dozi::test
