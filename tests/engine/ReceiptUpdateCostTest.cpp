// What one item's update of a running operation costs the engine's consumers of the receipt:
// the journal, which writes what changed, and each live stream, which carries the progress
// forward. Counted as the allocations the writing thread makes (through the counting
// operator new below) and as the records written, never timed.
#include "EngineFixture.h"

#include <cstdlib>
#include <new>

#include <sys/resource.h>

namespace {

thread_local bool countingNew = false;
thread_local size_t newCalls = 0;
thread_local size_t newBytes = 0;

} // namespace

namespace {

void* counted(std::size_t size) noexcept
{
    if (countingNew) {
        ++newCalls;
        newBytes += size;
    }
    return std::malloc(size ? size : 1);
}

void* countedOrThrow(std::size_t size)
{
    if (void* block = counted(size))
        return block;
    throw std::bad_alloc();
}

} // namespace

// Counts, on threads that ask for it, every allocation made through operator new (the item
// lists, their chunks and pages, the snapshots the streams share). Qt's containers and SQLite
// allocate with malloc and are not counted. Every form that pairs with free is replaced, so
// that none is freed by another allocator (over-aligned ones keep the library's own pair).
void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace dozi::test {
namespace {

struct Cost {
    size_t allocations = 0;
    size_t bytes = 0;
};

// A running copy of `count` pending items; they share their texts, so that 200,000 of them
// hold little more than the list itself.
OperationReceipt runningCopy(size_t count)
{
    OperationReceipt receipt = receiptWith(OperationStatus::running, 10);
    OperationItemResult item;
    item.source = fileUrl(QStringLiteral("/tmp/source/photo.jpg"));
    item.destination = fileUrl(QStringLiteral("/tmp/destination/photo.jpg"));
    for (size_t i = 0; i < count; ++i) {
        item.id = QUuid::createUuid();
        receipt.items.push_back(item);
    }
    return receipt;
}

using ReceiptUpdateCostTest = EngineTest;

TEST_F(ReceiptUpdateCostTest, TheThousandthUpdateOfALargeOperationCostsWhatTheFirstDid)
{
    // The cost of the first `updates` item updates of a `count`-item copy, each written and
    // taken from a stream as the engine's run does it.
    const auto updateCosts = [&](size_t count, size_t updates) {
        OperationReceipt receipt = runningCopy(count);
        const std::unique_ptr<OperationReceiptStream> stream = engine->updates();
        EXPECT_TRUE(probe->persist(receipt, SQLiteStore::Flush::withNextSave).ok());
        EXPECT_TRUE(stream->nextUpdate(std::chrono::seconds(5)).has_value());
        std::vector<Cost> costs;
        for (size_t i = 0; i < updates; ++i) {
            receipt.message = QStringLiteral("Processing %1 of %2 · photo.jpg").arg(i + 1).arg(count);
            countingNew = true;
            newCalls = newBytes = 0;
            receipt.items[i].status = OperationItemStatus::succeeded;
            const Status written = probe->persist(receipt, SQLiteStore::Flush::withNextSave);
            const std::optional<ReceiptUpdate> update = stream->nextUpdate(std::chrono::seconds(5));
            countingNew = false;
            costs.push_back(Cost{newCalls, newBytes});
            EXPECT_TRUE(written.ok());
            if (!update) {
                ADD_FAILURE() << "update " << i + 1 << " not streamed";
                break;
            }
            EXPECT_EQ(update->progress.processed(), i + 1);
            EXPECT_EQ(update->progress.firstPending, std::optional<size_t>(i + 1));
        }
        // The last item updated is on record as it now is.
        const Result<std::optional<QByteArray>> last = store->loadBytes(ReceiptJournal::itemKey(receipt.id, updates - 1));
        EXPECT_TRUE(last.ok() && last->has_value() && (*last)->contains("\"succeeded\""));
        return costs;
    };

    const std::vector<Cost> large = updateCosts(200000, 1000);
    ASSERT_EQ(large.size(), 1000u);
    EXPECT_EQ(large[999].allocations, large[0].allocations);
    EXPECT_EQ(large[999].bytes, large[0].bytes);

    // Nor does it grow with the operation: an update of 200,000 items allocates about what
    // one of 2,000 does: a few hundred bytes more for its list of pages, where a copy of
    // the whole list of chunks would be 50 KB.
    const std::vector<Cost> small = updateCosts(2000, 1);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(large[0].allocations, small[0].allocations);
    EXPECT_LE(large[0].bytes, small[0].bytes + 4096) << "2,000 items: " << small[0].bytes
                                                     << " bytes; 200,000 items: " << large[0].bytes;
}

long voluntarySwitches()
{
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST_F(ReceiptUpdateCostTest, AskingAnEmptyStreamWhatIsThereNowNeverSleeps)
{
    // The main thread asks so after each batch it takes, hundreds of times a second during a
    // long operation: each sleep, however short, is time the window does not answer.
    const std::unique_ptr<OperationReceiptStream> stream = engine->updates();
    const long before = voluntarySwitches();
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(stream->nextUpdate(std::chrono::milliseconds(0)).has_value());
    EXPECT_LT(voluntarySwitches() - before, 20) << "a thread put to sleep by most of 200 empty asks";
}

} // namespace
} // namespace dozi::test
