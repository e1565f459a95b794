#include "state/folders/BatchPump.h"

#include "common/ListingWorkers.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>

namespace dozi {

namespace {

// Batches read but not yet handed over, at most: enough to keep the listing going while the
// main thread publishes a large folder, bounded so a main thread that stopped answering does
// not hold a whole folder twice.
constexpr std::size_t largestLookAhead = 32;
// The batches one step of the cursor reads at most, once its steps have grown: a few long
// steps meet the listing's threads far less often than one step per batch.
constexpr std::size_t largestStepBatches = 16;
// Spent key arrays kept for later reads: as many as the listing keeps of its batches.
constexpr std::size_t largestSpareKeyArrays = 4;

// One read's result: a batch, or (none) the end of the listing with its outcome.
struct Read {
    std::optional<ListedBatch> batch;
    Status outcome;
};

} // namespace

// The room of blocks done with: their entries' goes back to the listing, their keys' to the
// pump's next reads.
struct ListedRoom {
    std::shared_ptr<BatchRoom> entries;
    std::mutex mutex;
    std::vector<std::vector<NameSortKey>> keys;

    std::vector<NameSortKey> takeKeys(std::size_t size)
    {
        std::vector<NameSortKey> taken;
        {
            std::lock_guard lock(mutex);
            if (!keys.empty()) {
                taken = std::move(keys.back());
                keys.pop_back();
            }
        }
        taken.resize(size);
        return taken;
    }
};

struct BatchPump::State {
    QUrl folder;
    std::mutex mutex;
    std::size_t batchSize = 1;
    std::shared_ptr<ListedRoom> room = std::make_shared<ListedRoom>();
    std::unique_ptr<BatchCursor> cursor; // guarded by mutex while no read runs; gone once the end was read
    bool reading = false;                // a read is queued or under way
    bool cancelled = false;              // written on the main thread under mutex
    bool ended = false;                  // the end was delivered: the flag is no longer ours to set
    bool handing = false;                // a read is on its way to the main thread
    std::deque<Read> waiting;            // read after it, in order
    CancellationFlag cancellation;
    BatchHandler onBatch;                // main thread only
    EndHandler onEnd;
};

ListedBlock::ListedBlock(std::vector<FileEntry> entries, std::vector<NameSortKey> keys)
    : entries(std::move(entries)), keys(std::move(keys))
{
}

ListedBlock::~ListedBlock()
{
    if (!room)
        return;
    if (room->entries)
        room->entries->giveBack(std::move(entries));
    keys.clear();
    std::lock_guard lock(room->mutex);
    if (room->keys.size() < largestSpareKeyArrays)
        room->keys.push_back(std::move(keys));
}

ListedBatch ListedBatch::whole(std::vector<FileEntry> entries, std::vector<NameSortKey> keys)
{
    auto block = std::make_shared<ListedBlock>(std::move(entries), std::move(keys));
    const std::size_t size = block->entries.size();
    return ListedBatch{std::move(block), 0, size};
}

namespace {

// One read's entries as batches of `batchSize`, their keys made batch by batch on the
// listing's threads.
std::deque<ListedBatch> split(std::vector<FileEntry> entries, std::size_t batchSize,
                              const std::shared_ptr<ListedRoom>& room)
{
    auto block = std::make_shared<ListedBlock>();
    block->entries = std::move(entries);
    block->room = room;
    const std::size_t count = block->entries.size();
    const std::size_t batches = (count + batchSize - 1) / batchSize;
    block->keys = room->takeKeys(count);
    ListingWorkers::forEach(
        batches,
        [&block, count, batchSize](std::size_t batch) {
            const std::size_t end = std::min(count, (batch + 1) * batchSize);
            for (std::size_t i = batch * batchSize; i < end; ++i)
                block->keys[i] = NameSortKey::make(block->entries[i].name);
        },
        ListingWorkers::Grain::coarse);
    std::deque<ListedBatch> split;
    for (std::size_t from = 0; from < count; from += batchSize)
        split.push_back(ListedBatch{block, from, std::min(count, from + batchSize)});
    return split;
}

void deliver(const std::shared_ptr<BatchPump::State>& state, Read read);

void hand(const std::shared_ptr<BatchPump::State>& state, Read read)
{
    // The application object lives on the main thread for the whole run; the state's
    // cancelled flag, tested there, stands for the pump's owner.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state, read = std::move(read)]() mutable { deliver(state, std::move(read)); },
        Qt::QueuedConnection);
}

// Reads batches on one pool thread, one after another while the look-ahead has room: the
// batches' memory then comes from one thread's heap. A read still waiting in its file
// system's lane when the listing is cancelled is dropped there.
void readOne(std::shared_ptr<BatchPump::State> state)
{
    const QUrl folder = state->folder;
    const CancellationFlag dropped = state->cancellation;
    FileSystemLanes::shared().start(folder, [state] {
        for (;;) {
            BatchCursor* cursor = nullptr;
            {
                std::lock_guard lock(state->mutex);
                if (state->cancelled) {
                    state->reading = false;
                    state->cursor.reset();
                    return;
                }
                cursor = state->cursor.get();
            }
            Result<std::optional<std::vector<FileEntry>>> next = cursor->next();
            std::deque<Read> reads;
            if (!next.ok()) {
                reads.push_back(Read{std::nullopt, next.error()});
            } else if (next->has_value() && (*next)->empty()) {
                reads.push_back(Read{ListedBatch::whole({}, {}), Status()});
            } else if (next->has_value()) {
                for (ListedBatch& batch : split(std::move(**next), state->batchSize, state->room))
                    reads.push_back(Read{std::move(batch), Status()});
            } else {
                reads.push_back(Read{std::nullopt, Status()});
            }
            const bool ended = !reads.back().batch;
            std::optional<Read> handNow;
            bool more = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->cancelled || ended)
                    state->cursor.reset();
                if (state->cancelled) {
                    state->reading = false;
                    return;
                }
                // One read at a time goes to the main thread, so each batch comes as its own
                // event after whatever the previous one posted.
                if (!state->handing) {
                    state->handing = true;
                    handNow.emplace(std::move(reads.front()));
                    reads.pop_front();
                }
                std::move(reads.begin(), reads.end(), std::back_inserter(state->waiting));
                more = state->cursor && state->waiting.size() < largestLookAhead;
                state->reading = more;
            }
            if (handNow)
                hand(state, std::move(*handNow));
            if (!more)
                return;
        }
    }, dropped);
}

void deliver(const std::shared_ptr<BatchPump::State>& state, Read read)
{
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled)
            return;
    }
    if (!read.batch) {
        {
            std::lock_guard lock(state->mutex);
            state->ended = true;
        }
        // Keep the handler alive while it runs: it may destroy the pump.
        const BatchPump::EndHandler onEnd = state->onEnd;
        onEnd(read.outcome);
        return;
    }
    const BatchPump::BatchHandler onBatch = state->onBatch;
    onBatch(std::move(*read.batch));

    std::optional<Read> next;
    bool restart = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled)
            return;
        if (state->waiting.empty()) {
            state->handing = false;
        } else {
            next.emplace(std::move(state->waiting.front()));
            state->waiting.pop_front();
        }
        // Reading held back by a full look-ahead goes on now that one was taken.
        if (!state->reading && state->cursor) {
            state->reading = true;
            restart = true;
        }
    }
    if (next)
        hand(state, std::move(*next));
    if (restart)
        readOne(state);
}

} // namespace

BatchPump::BatchPump(const QUrl& folder, std::unique_ptr<BatchCursor> cursor, std::size_t batchSize,
                     CancellationFlag cancellation, BatchHandler onBatch, EndHandler onEnd)
    : state_(std::make_shared<State>())
{
    state_->folder = folder;
    state_->batchSize = std::max<std::size_t>(batchSize, 1);
    cursor->growSteps(int(state_->batchSize * largestStepBatches));
    state_->room->entries = cursor->room();
    state_->cursor = std::move(cursor);
    state_->cancellation = std::move(cancellation);
    state_->onBatch = std::move(onBatch);
    state_->onEnd = std::move(onEnd);
    state_->reading = true;
    readOne(state_);
}

BatchPump::~BatchPump() { cancel(); }

void BatchPump::cancel()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->waiting.clear();
    if (!state_->ended)
        state_->cancellation.cancel();
    if (!state_->reading)
        state_->cursor.reset();
}

} // namespace dozi
