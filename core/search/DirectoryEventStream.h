#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace dozi {

// The producing side of a stream of change signals. Signals carry nothing and only the
// newest undelivered one is kept, so a burst of changes reaches a slow reader as one.
// Thread-safe: any thread may yield or finish.
class DirectoryEventChannel {
public:
    // `onTermination` runs once, on the thread that finishes the stream or gives it up,
    // after the channel's own lock is released.
    explicit DirectoryEventChannel(std::function<void()> onTermination = {});

    // Marks one signal pending; does nothing once the stream has ended.
    void yield();
    // Ends the stream: a pending signal is still delivered, then the reader sees the end.
    void finish();

    enum class Next { signal, finished, timedOut };
    Next next(std::chrono::milliseconds timeout);
    Next next();

private:
    friend class DirectoryEventStream;
    void terminate(bool dropPending);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool finished_ = false;
    std::function<void()> onTermination_;
};

// The reading side handed to a consumer. Dropping it (or `cancel()`) gives the stream up,
// which stops its watch.
class DirectoryEventStream {
public:
    using Next = DirectoryEventChannel::Next;

    explicit DirectoryEventStream(std::shared_ptr<DirectoryEventChannel> channel);
    ~DirectoryEventStream();
    DirectoryEventStream(DirectoryEventStream&&) noexcept = default;
    DirectoryEventStream& operator=(DirectoryEventStream&& other) noexcept;
    DirectoryEventStream(const DirectoryEventStream&) = delete;
    DirectoryEventStream& operator=(const DirectoryEventStream&) = delete;

    // Waits for the next signal: `signal` takes it, `finished` means the stream has ended.
    Next next() { return channel_->next(); }
    Next next(std::chrono::milliseconds timeout) { return channel_->next(timeout); }

    // Stops listening: the stream ends and its watch is stopped.
    void cancel();

private:
    std::shared_ptr<DirectoryEventChannel> channel_;
};

} // namespace dozi
