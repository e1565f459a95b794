#pragma once

#include "engine/ReceiptUpdate.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dozi {

// The buffer between the engine and one receipt subscriber. The engine pushes without
// ever waiting; when the consumer falls behind, the oldest undelivered receipts are
// dropped so that at most `capacity` wait. Once stopped it takes nothing more. Receipts are
// shared, never copied per subscriber. `onPush`, when set, is told of each receipt taken, with
// no lock held: a consumer that is not waiting in `pop` learns so that there is one.
class ReceiptChannel {
public:
    static constexpr size_t capacity = 80;

    // Returns false when the consumer has stopped.
    bool push(ReceiptUpdate update);

    // Waits for the next receipt until the deadline; nothing on time-out or once stopped.
    std::optional<ReceiptUpdate> pop(std::optional<std::chrono::steady_clock::time_point> deadline);

    void setOnPush(std::function<void()> onPush);
    void stop();
    bool stopped() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ReceiptUpdate> buffer_;
    bool stopped_ = false;
    std::shared_ptr<const std::function<void()>> onPush_;
};

} // namespace dozi
