#pragma once

#include "engine/ReceiptUpdate.h"
#include "operations/OperationReceipt.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dozi {

class ReceiptChannel;

// One subscriber's live view of the engine's receipt writes (FileOperationEngine::updates).
// It carries the writes that end after it was created, keeps the newest 80 undelivered
// ones, and ends only when its consumer stops it; destroying it stops it. `next` may
// block on one thread while another calls `stop`.
class OperationReceiptStream {
public:
    OperationReceiptStream(std::shared_ptr<ReceiptChannel> channel, std::function<void()> onStop);
    ~OperationReceiptStream();
    OperationReceiptStream(const OperationReceiptStream&) = delete;
    OperationReceiptStream& operator=(const OperationReceiptStream&) = delete;

    // The next receipt, waiting as long as it takes; nothing once stopped. A copy shares
    // the items of the delivered receipt, so taking one costs little at any size.
    std::optional<OperationReceipt> next();
    // The next receipt, waiting at most `timeout`; nothing on time-out or once stopped.
    std::optional<OperationReceipt> next(std::chrono::milliseconds timeout);
    // The delivered receipt itself, shared with every other subscriber; null as above.
    std::shared_ptr<const OperationReceipt> nextShared(std::chrono::milliseconds timeout);
    // The delivered write with its progress, waiting at most `timeout` (0: only what is
    // there already); nothing on time-out or once stopped.
    std::optional<ReceiptUpdate> nextUpdate(std::chrono::milliseconds timeout);
    // `ready` is told, on the engine's writing thread and without any lock held, each time a
    // receipt arrives: a consumer on an event loop takes what is there with nextUpdate(0)
    // rather than waiting on a thread of its own. It must not call back into the engine.
    void notifyOnArrival(std::function<void()> ready);

    // Ends the stream: a waiting `next` returns nothing, and the engine forgets it.
    void stop();
    bool isStopped() const;

private:
    std::shared_ptr<ReceiptChannel> channel_;
    std::function<void()> onStop_;
    std::once_flag stopOnce_;
};

} // namespace dozi
