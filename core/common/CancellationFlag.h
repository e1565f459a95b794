#pragma once

#include <atomic>
#include <memory>

namespace dozi {

// A cancellation token for listings, searches, fingerprints and archive checks: copies share
// one flag, so the caller keeps a copy and cancels while the work tests it at its checkpoints.
class CancellationFlag {
public:
    CancellationFlag() : state_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { state_->store(true, std::memory_order_release); }
    bool isCancelled() const { return state_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

} // namespace dozi
