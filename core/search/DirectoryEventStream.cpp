/*
 * Passes change signals to a waiting reader through two mutex-guarded flags, with a condition
 * variable to wake it; both ways of ending a stream, `finish` and `cancel`, meet in `terminate`.
 */
#include "search/DirectoryEventStream.h"

#include <utility>

namespace dozi {

DirectoryEventChannel::DirectoryEventChannel(std::function<void()> onTermination)
    : onTermination_(std::move(onTermination))
{
}

void DirectoryEventChannel::yield()
{
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        pending_ = true;
    }
    changed_.notify_all();
}

void DirectoryEventChannel::finish() { terminate(false); }

void DirectoryEventChannel::terminate(bool dropPending)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Comes before the finished check, so cancelling a stream that has already finished still
        // discards its undelivered signal.
        if (dropPending)
            pending_ = false;
        if (finished_)
            return;
        finished_ = true;
        // Taken out under the lock but called after it: the handler runs once at most and can use
        // this channel without deadlocking.
        handler = std::move(onTermination_);
        onTermination_ = nullptr;
    }
    changed_.notify_all();
    if (handler)
        handler();
}

DirectoryEventChannel::Next DirectoryEventChannel::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return pending_ || finished_; }))
        return Next::timedOut;
    // Tested before the end is reported, so a signal followed by `finish` gives `signal` first and
    // `finished` on the next call.
    if (pending_) {
        pending_ = false;
        return Next::signal;
    }
    return Next::finished;
}

DirectoryEventChannel::Next DirectoryEventChannel::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ || finished_; });
    if (pending_) {
        pending_ = false;
        return Next::signal;
    }
    return Next::finished;
}

DirectoryEventStream::DirectoryEventStream(std::shared_ptr<DirectoryEventChannel> channel)
    : channel_(std::move(channel))
{
}

DirectoryEventStream::~DirectoryEventStream() { cancel(); }

DirectoryEventStream& DirectoryEventStream::operator=(DirectoryEventStream&& other) noexcept
{
    if (this != &other) {
        cancel();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

void DirectoryEventStream::cancel()
{
    // Null once the stream has been moved from, so destroying that object ends nothing.
    if (channel_)
        channel_->terminate(true);
}

} // namespace dozi
