#include "state/folders/BatchPump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>

namespace dozi {

struct BatchPump::State {
    std::mutex mutex;
    std::unique_ptr<BatchCursor> cursor; // guarded by mutex while no read runs
    bool reading = false;
    bool cancelled = false;              // written on the main thread under mutex
    bool ended = false;                  // the end was delivered: the flag is no longer ours to set
    CancellationFlag cancellation;
    BatchHandler onBatch;                // main thread only
    EndHandler onEnd;
};

namespace {

void deliver(const std::shared_ptr<BatchPump::State>& state, std::optional<ListedBatch> batch, Status outcome);

void readOne(std::shared_ptr<BatchPump::State> state)
{
    QThreadPool::globalInstance()->start([state] {
        BatchCursor* cursor = nullptr;
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) {
                state->cursor.reset();
                return;
            }
            state->reading = true;
            cursor = state->cursor.get();
        }
        Result<std::optional<std::vector<FileEntry>>> next = cursor->next();
        std::optional<ListedBatch> batch;
        Status outcome;
        if (!next.ok()) {
            outcome = next.error();
        } else if (next->has_value()) {
            batch.emplace();
            batch->entries = std::move(**next);
            batch->keys = NameSortKey::makeAll(batch->entries);
        }
        {
            std::lock_guard lock(state->mutex);
            state->reading = false;
            if (state->cancelled || !batch)
                state->cursor.reset();
            if (state->cancelled)
                return;
        }
        // The application object lives on the main thread for the whole run; the state's
        // cancelled flag, tested there, stands for the pump's owner.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state, batch = std::move(batch), outcome]() mutable { deliver(state, std::move(batch), outcome); },
            Qt::QueuedConnection);
    });
}

void deliver(const std::shared_ptr<BatchPump::State>& state, std::optional<ListedBatch> batch, Status outcome)
{
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled)
            return;
    }
    if (!batch) {
        {
            std::lock_guard lock(state->mutex);
            state->ended = true;
        }
        // Keep the handler alive while it runs: it may destroy the pump.
        const BatchPump::EndHandler onEnd = state->onEnd;
        onEnd(outcome);
        return;
    }
    readOne(state);
    const BatchPump::BatchHandler onBatch = state->onBatch;
    onBatch(std::move(*batch));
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
    readOne(state_);
}

BatchPump::~BatchPump() { cancel(); }

void BatchPump::cancel()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    if (!state_->ended)
        state_->cancellation.cancel();
    if (!state_->reading)
        state_->cursor.reset();
}

} // namespace dozi
