#include "engine/ReceiptChannel.h"

namespace dozi {

bool ReceiptChannel::push(std::shared_ptr<const OperationReceipt> receipt)
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return false;
        if (buffer_.size() == capacity)
            buffer_.pop_front();
        buffer_.push_back(std::move(receipt));
    }
    ready_.notify_one();
    return true;
}

std::shared_ptr<const OperationReceipt> ReceiptChannel::pop(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    const auto available = [this] { return stopped_ || !buffer_.empty(); };
    if (deadline)
        ready_.wait_until(lock, *deadline, available);
    else
        ready_.wait(lock, available);
    if (stopped_ || buffer_.empty())
        return nullptr;
    std::shared_ptr<const OperationReceipt> receipt = std::move(buffer_.front());
    buffer_.pop_front();
    return receipt;
}

void ReceiptChannel::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        buffer_.clear();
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
