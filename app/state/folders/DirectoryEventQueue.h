#pragma once

#include "state/services/Clock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dozi {

// Runs blocks later on one serial thread: the folder watchers' queue.
class EventTimer {
public:
    virtual ~EventTimer() = default;
    // Runs `block` on the queue's thread after `delay` (0: as soon as possible), in due order.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> block) = 0;
    // Whether blocks are being run.
    virtual bool isRunning() const = 0;
};

// The one serial queue "com.dozi.directory-events" of the process: a thread of its own with
// a timer queue, shared by every folder watcher (a thread per pane would waste threads).
class DirectoryEventQueue : public EventTimer {
public:
    static inline const char* const label = "com.dozi.directory-events";

    static DirectoryEventQueue& shared();

    ~DirectoryEventQueue() override;
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override;
    bool isRunning() const override;

private:
    DirectoryEventQueue();
    void run();

    struct Block {
        std::chrono::steady_clock::time_point due;
        unsigned long long order;
        std::function<void()> work;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Block> blocks_; // a heap by due time, then order
    unsigned long long nextOrder_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    std::thread thread_;
};

} // namespace dozi
