#pragma once

#include "common/CancellationFlag.h"

#include <functional>
#include <mutex>

namespace dozi {

// The stop signal of one running operation or undo: set once (by the engine's cancel or
// by a stopped caller), never reset, read by the per-item work at its safe checkpoints.
// It is the only engine state touched outside the engine's own calls, so every read and
// every write takes its lock.
//
// It also fences the changes a user sees (a publication, a move, a trash, tags): the work
// begins one only through beginChange(), which refuses once a stop was asked. So when the
// engine gives up waiting for an item whose file system stopped answering (drop), it knows
// whether that item may have changed something, or may still when the call it waits in
// returns.
class OperationCancellationToken {
public:
    OperationCancellationToken() = default;
    OperationCancellationToken(const OperationCancellationToken&) = delete;
    OperationCancellationToken& operator=(const OperationCancellationToken&) = delete;

    void cancel()
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            flag_ = true;
            wake = wake_;
        }
        if (wake)
            wake();
    }

    bool isCancelled() const
    {
        std::lock_guard lock(mutex_);
        return flag_;
    }

    // Called, with no lock held, each time cancel() is: the engine waits for the item's work or
    // for the stop, whichever comes first.
    void setWake(std::function<void()> wake)
    {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    // The engine starts the work of the next item: it has changed nothing yet.
    void beginItem()
    {
        std::lock_guard lock(mutex_);
        changed_ = false;
    }
    // A change the user will see may begin: false once a stop was asked. From then on the
    // current item counts as changed, whether or not the change succeeds.
    bool beginChange()
    {
        std::lock_guard lock(mutex_);
        if (flag_)
            return false;
        changed_ = true;
        return true;
    }

    // The engine stopped waiting for the work: the token counts as stopped, and the work is to
    // change nothing more on disk (no further data, no clean-up) once its call returns.
    // Whether the current item began a change the user sees: it may have happened, or may
    // still happen when the call the work waits in returns.
    bool drop()
    {
        std::lock_guard lock(mutex_);
        flag_ = true;
        dropped_.cancel();
        return changed_;
    }
    // Set by drop(); handed to copies and checks that can stop part-way.
    const CancellationFlag& dropped() const { return dropped_; }

private:
    mutable std::mutex mutex_;
    bool flag_ = false;
    bool changed_ = false;
    CancellationFlag dropped_;
    std::function<void()> wake_;
};

} // namespace dozi
