#pragma once

#include "state/services/Clock.h"
#include "state/folders/DirectoryEventQueue.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dozi {

// Turns a watcher's event callbacks into main-thread calls of `onChange`: a burst of
// callbacks gives one call 150 ms after the last; while callbacks keep coming (a file
// being written) a call also comes at most about 1 s after the first pending one, so a
// growing download does not show a stale size until it ends. Nothing is called once
// stopped. Its blocks run on the event queue; `onChange` on the main thread; no lock is
// held while calling it.
class DirectoryEventRelay : public std::enable_shared_from_this<DirectoryEventRelay> {
public:
    static constexpr std::chrono::milliseconds debounce{150};
    static constexpr std::chrono::milliseconds longestWait{1000};

    DirectoryEventRelay(EventTimer& timer, std::shared_ptr<const Clock> clock, std::function<void()> onChange);

    // One event callback, on the queue's thread.
    void receive();
    // Stops the relay: pending blocks and calls are dropped.
    void stop();

    bool isActive() const;
    quint64 generation() const;

private:
    void fire(quint64 generation, bool checkGeneration);

    EventTimer& timer_;
    std::shared_ptr<const Clock> clock_;
    std::function<void()> onChange_;

    mutable std::mutex lock_;
    bool active_ = true;
    quint64 generation_ = 0;
    // When the oldest callback not yet answered arrived; a count tells windows apart.
    std::optional<std::chrono::nanoseconds> pendingSince_;
    quint64 pendingWindow_ = 0;
};

} // namespace dozi
