#pragma once

#include "common/CancellationFlag.h"

namespace dozi {

// One main-thread task of a model: copies share the flag, so the model keeps one copy to
// cancel and the task's continuations test another before they touch state.
class TaskHandle {
public:
    void cancel() const { flag_.cancel(); }
    bool isCancelled() const { return flag_.isCancelled(); }
    // The flag handed to blocking work (a listing, a search) so it stops early too.
    const CancellationFlag& flag() const { return flag_; }

private:
    CancellationFlag flag_;
};

} // namespace dozi
