#include "engine/ItemRecording.h"

namespace dozi {

ItemRecording::ItemRecording(std::function<void()> wake, Write write)
    : owner_(std::this_thread::get_id()), wake_(std::move(wake)), write_(std::move(write))
{
}

Status ItemRecording::record(const QUrl& place)
{
    std::unique_lock lock(mutex_);
    if (closed_)
        return Error::cancelled();
    if (std::this_thread::get_id() == owner_) {
        // No thread to spare: the work runs on the engine's own thread, which writes at once.
        lock.unlock();
        return write_(place);
    }
    asked_ = place;
    answer_.reset();
    lock.unlock();
    wake_();
    lock.lock();
    answered_.wait(lock, [this] { return answer_.has_value() || closed_; });
    if (!answer_)
        return Error::cancelled();
    Status written = std::move(*answer_);
    answer_.reset();
    return written;
}

bool ItemRecording::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_.has_value() && !closed_;
}

bool ItemRecording::answer()
{
    std::unique_lock lock(mutex_);
    if (!asked_ || closed_)
        return false;
    const QUrl place = *asked_;
    asked_.reset();
    lock.unlock();
    // write_ changes only on this thread (close), so it is called without the lock.
    Status written = write_(place);
    lock.lock();
    answer_ = std::move(written);
    answered_.notify_all();
    return true;
}

void ItemRecording::close()
{
    Write gone;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        asked_.reset();
        gone = std::move(write_);
        write_ = nullptr;
        answered_.notify_all();
    }
}

} // namespace dozi
