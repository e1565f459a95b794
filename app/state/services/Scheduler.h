#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace dozi {

// A pending call of Scheduler::after; cancelling it (or the scheduler's context going away)
// means it never runs. An empty handle cancels nothing.
class ScheduledCall {
public:
    ScheduledCall() = default;
    explicit ScheduledCall(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() const
    {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Delayed main-thread calls (the model's sleeping tasks): `work` runs on the context's
// thread after `delay`, unless cancelled or the context is gone by then.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual ScheduledCall after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;
};

// QTimer single shots.
class TimerScheduler : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
};

} // namespace dozi
