#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include <functional>

namespace dozi::test {

// Pumps the event loop until the condition holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued work (coalesced passes, layout) run.
inline void settleEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace dozi::test
