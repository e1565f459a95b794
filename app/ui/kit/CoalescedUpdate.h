#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace dozi {

// Runs a view's update once on the event loop however many changes asked for it before then.
// The update calls done() first, so running it directly also settles a queued run.
class CoalescedUpdate {
public:
    CoalescedUpdate(QObject* owner, std::function<void()> work) : owner_(owner), work_(std::move(work)) {}
    CoalescedUpdate(const CoalescedUpdate&) = delete;
    CoalescedUpdate& operator=(const CoalescedUpdate&) = delete;

    void schedule()
    {
        if (pending_)
            return;
        pending_ = true;
        // Queued on the owner: a view that goes first takes the call with it.
        QMetaObject::invokeMethod(owner_, [this] { flush(); }, Qt::QueuedConnection);
    }
    // For a view that skips updates while hidden: queues the update when the view is visible,
    // else only marks it due for the view's showEvent to flush().
    void scheduleWhenVisible(bool visible)
    {
        if (visible)
            schedule();
        else
            pending_ = true;
    }
    // Runs a pending update now.
    void flush()
    {
        if (pending_)
            work_();
    }
    void done() { pending_ = false; }
    bool pending() const { return pending_; }

private:
    QObject* owner_;
    std::function<void()> work_;
    bool pending_ = false;
};

} // namespace dozi
