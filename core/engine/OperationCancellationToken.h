#pragma once

#include <mutex>

namespace dozi {

// The stop signal of one running operation or undo: set once (by the engine's cancel or
// by a stopped caller), never reset, read by the per-item work at its safe checkpoints.
// It is the only engine state touched outside the engine's own calls, so every read and
// every write takes its lock.
class OperationCancellationToken {
public:
    OperationCancellationToken() = default;
    OperationCancellationToken(const OperationCancellationToken&) = delete;
    OperationCancellationToken& operator=(const OperationCancellationToken&) = delete;

    void cancel()
    {
        std::lock_guard lock(mutex_);
        flag_ = true;
    }

    bool isCancelled() const
    {
        std::lock_guard lock(mutex_);
        return flag_;
    }

private:
    mutable std::mutex mutex_;
    bool flag_ = false;
};

} // namespace dozi
