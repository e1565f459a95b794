#pragma once

#include "operations/OperationReceipt.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace dozi {

// The buffer between the engine and one receipt subscriber. The engine pushes without
// ever waiting; when the consumer falls behind, the oldest undelivered receipts are
// dropped so that at most `capacity` wait. Once stopped it takes nothing more. Receipts are
// shared, never copied per subscriber.
class ReceiptChannel {
public:
    static constexpr size_t capacity = 80;

    // Returns false when the consumer has stopped.
    bool push(std::shared_ptr<const OperationReceipt> receipt);

    // Waits for the next receipt until the deadline; null on time-out or once stopped.
    std::shared_ptr<const OperationReceipt> pop(std::optional<std::chrono::steady_clock::time_point> deadline);

    void stop();
    bool stopped() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<const OperationReceipt>> buffer_;
    bool stopped_ = false;
};

} // namespace dozi
