#pragma once

#include "common/Date.h"

#include <chrono>
#include <memory>

namespace dozi {

// The two clocks a bounded task reads: a monotonic one for its deadlines and the wall clock
// for ages. Tests replace it to move time at exact moments.
class TaskClock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~TaskClock() = default;
    virtual Instant monotonicNow() const { return std::chrono::steady_clock::now(); }
    virtual Date wallNow() const { return Date::now(); }

    // The system's clocks.
    static std::shared_ptr<const TaskClock> system()
    {
        static const std::shared_ptr<const TaskClock> clock = std::make_shared<const TaskClock>();
        return clock;
    }
};

} // namespace dozi
