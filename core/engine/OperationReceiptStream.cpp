/*
 * Gives one subscriber its end of a ReceiptChannel: every read ends in the channel's pop, and the
 * variants differ only in how long they wait and what they hand back. Stopping closes the channel
 * first and then runs the callback given at construction.
 */
#include "engine/OperationReceiptStream.h"

#include "engine/ReceiptChannel.h"

namespace dozi {

OperationReceiptStream::OperationReceiptStream(std::shared_ptr<ReceiptChannel> channel, std::function<void()> onStop)
    : channel_(std::move(channel)), onStop_(std::move(onStop))
{
}

OperationReceiptStream::~OperationReceiptStream() { stop(); }

namespace {

std::optional<OperationReceipt> copied(const std::optional<ReceiptUpdate>& update)
{
    if (!update)
        return std::nullopt;
    return *update->receipt;
}

} // namespace

std::optional<OperationReceipt> OperationReceiptStream::next() { return copied(channel_->pop(std::nullopt)); }

std::optional<OperationReceipt> OperationReceiptStream::next(std::chrono::milliseconds timeout)
{
    return copied(nextUpdate(timeout));
}

std::shared_ptr<const OperationReceipt> OperationReceiptStream::nextShared(std::chrono::milliseconds timeout)
{
    std::optional<ReceiptUpdate> update = nextUpdate(timeout);
    return update ? std::move(update->receipt) : nullptr;
}

std::optional<ReceiptUpdate> OperationReceiptStream::nextUpdate(std::chrono::milliseconds timeout)
{
    // With a timeout of 0 the deadline has passed by the time pop compares it, so pop answers
    // without waiting.
    return channel_->pop(std::chrono::steady_clock::now() + timeout);
}

void OperationReceiptStream::notifyOnArrival(std::function<void()> ready) { channel_->setOnPush(std::move(ready)); }

void OperationReceiptStream::stop()
{
    // The destructor stops again after an explicit stop(); onStop_ still runs once. It must not
    // call stop() itself, which would deadlock in call_once.
    std::call_once(stopOnce_, [this] {
        channel_->stop();
        if (onStop_)
            onStop_();
    });
}

bool OperationReceiptStream::isStopped() const { return channel_->stopped(); }

} // namespace dozi
