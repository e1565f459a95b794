#include "engine/ReceiptChannel.h"

namespace dozi {

bool ReceiptChannel::push(ReceiptUpdate update)
{
    std::shared_ptr<const std::function<void()>> onPush;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return false;
        if (buffer_.size() == capacity)
            buffer_.pop_front();
        buffer_.push_back(std::move(update));
        onPush = onPush_;
    }
    ready_.notify_one();
    if (onPush)
        (*onPush)();
    return true;
}

void ReceiptChannel::setOnPush(std::function<void()> onPush)
{
    std::lock_guard lock(mutex_);
    onPush_ = onPush ? std::make_shared<const std::function<void()>>(std::move(onPush)) : nullptr;
}

std::optional<ReceiptUpdate> ReceiptChannel::pop(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    const auto available = [this] { return stopped_ || !buffer_.empty(); };
    // A deadline already past (a consumer asking what is there now) is answered without
    // waiting: a timed wait that has already expired still puts the thread to sleep once,
    // and the main thread asks that after every batch of receipts it takes.
    if (!deadline)
        ready_.wait(lock, available);
    else if (*deadline > std::chrono::steady_clock::now())
        ready_.wait_until(lock, *deadline, available);
    if (stopped_ || buffer_.empty())
        return std::nullopt;
    ReceiptUpdate update = std::move(buffer_.front());
    buffer_.pop_front();
    return update;
}

void ReceiptChannel::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        buffer_.clear();
        onPush_.reset();
    }
    ready_.notify_all();
}

bool ReceiptChannel::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

size_t ReceiptChannel::size() const
{
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

} // namespace dozi
