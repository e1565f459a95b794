#pragma once

#include "state/services/AppContext.h"
#include "state/folders/BatchCursor.h"
#include "state/services/Clock.h"
#include "state/services/Scheduler.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace dozi::test {

// A clock that moves only when told, or by a fixed step at every reading.
class ManualClock : public Clock {
public:
    std::chrono::nanoseconds now() const override
    {
        const std::chrono::nanoseconds reading = now_;
        now_ += step_;
        return reading;
    }
    void advance(std::chrono::milliseconds by) { now_ += by; }
    void setStepPerReading(std::chrono::milliseconds step) { step_ = step; }

private:
    mutable std::chrono::nanoseconds now_{1'000'000'000};
    std::chrono::nanoseconds step_{0};
};

// Delayed calls that run only when the test advances time.
class ManualScheduler : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
    // Runs every call due within `by`, in due order, moving time to each.
    void advance(std::chrono::milliseconds by);
    size_t pendingCount() const;
    std::chrono::milliseconds now() const { return now_; }

private:
    struct Pending {
        std::chrono::milliseconds due;
        quint64 order;
        QPointer<QObject> context;
        ScheduledCall handle;
        std::function<void()> work;
    };
    std::vector<Pending> pending_;
    std::chrono::milliseconds now_{0};
    quint64 nextOrder_ = 0;
};

// Pumps the event loop until the condition holds or the limit passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Pumps the event loop for a while.
void spin(std::chrono::milliseconds duration);

// Sets a file's modification time (seconds since 1970).
void setModified(const QString& path, double unixSeconds);

// The models' context on a real store in the test's data folder, with fake defaults,
// scheduler and clock and the real listings.
struct AppStateFixture : ::testing::Test {
    AppStateFixture();
    ~AppStateFixture() override;

    TempDir temp;
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<AppContext> context;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualScheduler> scheduler;
    std::shared_ptr<MemoryUserDefaults> defaults;
};

} // namespace dozi::test
