#include "state/folders/BatchPump.h"

#include "state/services/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <deque>
#include <mutex>

namespace dozi {

namespace {

// Batches read but not yet handed over, at most: enough to keep the listing going while the
// main thread publishes a large folder, bounded so a main thread that stopped answering does
// not hold a whole folder twice.
constexpr std::size_t largestLookAhead = 32;

// One read's result: a batch, or (none) the end of the listing with its outcome.
struct Read {
    std::optional<ListedBatch> batch;
    Status outcome;
};

} // namespace

struct BatchPump::State {
    std::mutex mutex;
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

namespace {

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
// batches' memory then comes from one thread's heap.
void readOne(std::shared_ptr<BatchPump::State> state)
{
    blockingPool()->start([state] {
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
            Read read;
            if (!next.ok()) {
                read.outcome = next.error();
            } else if (next->has_value()) {
                read.batch.emplace();
                read.batch->entries = std::move(**next);
                read.batch->keys = NameSortKey::makeAll(read.batch->entries);
            }
            bool handNow = false;
            bool more = false;
            {
                std::lock_guard lock(state->mutex);
                if (state->cancelled || !read.batch)
                    state->cursor.reset();
                if (state->cancelled) {
                    state->reading = false;
                    return;
                }
                // One read at a time goes to the main thread, so each batch comes as its own
                // event after whatever the previous one posted.
                if (state->handing) {
                    state->waiting.push_back(std::move(read));
                } else {
                    state->handing = true;
                    handNow = true;
                }
                more = state->cursor && state->waiting.size() < largestLookAhead;
                state->reading = more;
            }
            if (handNow)
                hand(state, std::move(read));
            if (!more)
                return;
        }
    });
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

BatchPump::BatchPump(std::unique_ptr<BatchCursor> cursor, CancellationFlag cancellation, BatchHandler onBatch,
                     EndHandler onEnd)
    : state_(std::make_shared<State>())
{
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
