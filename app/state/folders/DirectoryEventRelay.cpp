#include "state/folders/DirectoryEventRelay.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dozi {

DirectoryEventRelay::DirectoryEventRelay(EventTimer& timer, std::shared_ptr<const Clock> clock,
                                         std::function<void()> onChange)
    : timer_(timer), clock_(std::move(clock)), onChange_(std::move(onChange))
{
}

bool DirectoryEventRelay::isActive() const
{
    std::lock_guard lock(lock_);
    return active_;
}

quint64 DirectoryEventRelay::generation() const
{
    std::lock_guard lock(lock_);
    return generation_;
}

void DirectoryEventRelay::receive()
{
    quint64 generation = 0;
    std::optional<quint64> newWindow;
    {
        std::lock_guard lock(lock_);
        if (!active_)
            return;
        generation = ++generation_;
        if (!pendingSince_) {
            pendingSince_ = clock_->now();
            newWindow = ++pendingWindow_;
        }
    }
    std::weak_ptr<DirectoryEventRelay> weak = weak_from_this();
    timer_.after(debounce, [weak, generation] {
        const std::shared_ptr<DirectoryEventRelay> relay = weak.lock();
        if (!relay)
            return;
        {
            std::lock_guard lock(relay->lock_);
            if (!relay->active_ || relay->generation_ != generation)
                return;
        }
        // The window stays open until the call is made: a callback that arrives before the
        // main thread takes the call drops it, and the longest wait must still answer.
        relay->fire(generation, true);
    });
    if (!newWindow)
        return;
    // The longest wait: answers a window that debouncing keeps postponing.
    timer_.after(longestWait, [weak, window = *newWindow] {
        const std::shared_ptr<DirectoryEventRelay> relay = weak.lock();
        if (!relay)
            return;
        quint64 generation = 0;
        {
            std::lock_guard lock(relay->lock_);
            if (!relay->active_ || !relay->pendingSince_ || relay->pendingWindow_ != window)
                return;
            relay->pendingSince_.reset();
            // The debounce blocks of this window are answered by this call.
            generation = ++relay->generation_;
        }
        relay->fire(generation, false);
    });
}

void DirectoryEventRelay::fire(quint64 generation, bool checkGeneration)
{
    std::weak_ptr<DirectoryEventRelay> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, generation, checkGeneration] {
            const std::shared_ptr<DirectoryEventRelay> relay = weak.lock();
            if (!relay)
                return;
            {
                std::lock_guard lock(relay->lock_);
                if (!relay->active_)
                    return;
                // A debounced call gives way to a newer callback; a longest-wait call does not,
                // or a steady stream of callbacks would drop every one of them.
                if (checkGeneration && relay->generation_ != generation)
                    return;
                if (checkGeneration)
                    relay->pendingSince_.reset();
            }
            relay->onChange_();
        },
        Qt::QueuedConnection);
}

void DirectoryEventRelay::stop()
{
    std::lock_guard lock(lock_);
    active_ = false;
    ++generation_;
    pendingSince_.reset();
}

} // namespace dozi
