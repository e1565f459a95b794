#include "state/services/Scheduler.h"

#include <QTimer>

namespace dozi {

ScheduledCall TimerScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(delay, context, [cancelled, work = std::move(work)] {
        if (!cancelled->load())
            work();
    });
    return ScheduledCall(cancelled);
}

} // namespace dozi
