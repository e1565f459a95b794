/*
 * Runs tasks one at a time on a worker thread that the first start() creates. Owner and worker
 * meet only in State, whose mutex guards every field. One condition variable carries new tasks,
 * task ends, closing and outside wakes, so each wait rechecks its own predicate.
 */
#include "engine/ItemThread.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

namespace dozi {

struct ItemThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::function<void()>> task;
    bool done = true;
    bool closing = false;
    bool left = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return task.has_value() || closing; });
            // Closing alone ends the loop: a task handed over before it still runs.
            if (!task)
                return;
            std::function<void()> work = std::move(*task);
            task.reset();
            lock.unlock();
            work();
            // Whatever the task held goes now, before the engine hears that it ended.
            work = nullptr;
            lock.lock();
            done = true;
            changed.notify_all();
            // Read under the lock that set done, so either leave() finds the task ended or this
            // sees left.
            if (left)
                return;
        }
    }
};

ItemThread::ItemThread() : state_(std::make_shared<State>()) {}

ItemThread::~ItemThread()
{
    if (!thread_.joinable())
        return;
    bool left = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        left = state_->left;
        state_->changed.notify_all();
    }
    // The detached thread's own shared_ptr keeps State alive until run() returns.
    if (left)
        thread_.detach();
    else
        thread_.join();
}

void ItemThread::start(std::function<void()> task)
{
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([state = state_] { state->run(); });
        } catch (const std::system_error&) {
            // No thread to spare: the item is worked on here, as it was before, without a bound.
            task();
            // done is still true here, so a following waitUntil returns true at once.
            return;
        }
    }
    std::lock_guard lock(state_->mutex);
    state_->done = false;
    state_->task = std::move(task);
    state_->changed.notify_all();
}

bool ItemThread::waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop)
{
    std::unique_lock lock(state_->mutex);
    const auto ready = [&] { return state_->done || (stop && stop()); };
    if (deadline == std::chrono::steady_clock::time_point::max())
        state_->changed.wait(lock, ready);
    else
        state_->changed.wait_until(lock, deadline, ready);
    // When the task has ended and stop holds too, the ended task wins.
    return state_->done;
}

std::function<void()> ItemThread::waker() const
{
    return [state = std::weak_ptr<State>(state_)] {
        if (std::shared_ptr<State> alive = state.lock()) {
            // Without the lock, a wake could fall between waitUntil's check of stop and its sleep,
            // and be lost. So stop itself must not call the waker.
            std::lock_guard lock(alive->mutex);
            alive->changed.notify_all();
        }
    };
}

bool ItemThread::leave()
{
    std::lock_guard lock(state_->mutex);
    if (state_->done)
        return false;
    state_->left = true;
    return true;
}

} // namespace dozi
