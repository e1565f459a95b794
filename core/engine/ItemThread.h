#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace dozi {

// The thread the items of one running operation are worked on, one at a time, so that the
// engine can wait for an item with a bound and give it up when its file system stops
// answering. A thread given up (left) is let go: its task holds everything it needs, and the
// thread ends by itself once the call it waits in returns.
class ItemThread {
public:
    ItemThread();
    // Joins the thread, unless it was left.
    ~ItemThread();
    ItemThread(const ItemThread&) = delete;
    ItemThread& operator=(const ItemThread&) = delete;

    // Runs `task` on the thread (on the caller's, when no thread could be made); the previous
    // task has ended.
    void start(std::function<void()> task);
    // Waits until the task has ended (true), or until `deadline` or a wake finds `stop` true
    // (false). An empty `stop` is never true.
    bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop = {});
    // Wakes a waitUntil to look at its `stop` again; safe to call from any thread at any time,
    // also after this object is gone.
    std::function<void()> waker() const;
    // Stops waiting for the task: false when it had ended after all; true when it is left to
    // end by itself (no later task may be started).
    bool leave();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace dozi
