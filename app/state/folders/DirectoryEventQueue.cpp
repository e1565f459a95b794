#include "state/folders/DirectoryEventQueue.h"

#include <algorithm>
#include <string>

#include <pthread.h>

namespace dozi {

namespace {

bool later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.order > b.order; }

} // namespace

DirectoryEventQueue& DirectoryEventQueue::shared()
{
    static DirectoryEventQueue queue;
    return queue;
}

DirectoryEventQueue::DirectoryEventQueue()
{
    try {
        thread_ = std::thread([this] { run(); });
        running_ = true;
    } catch (const std::system_error&) {
        running_ = false;
    }
}

DirectoryEventQueue::~DirectoryEventQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool DirectoryEventQueue::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_ && !stopping_;
}

void DirectoryEventQueue::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        blocks_.push_back(Block{std::chrono::steady_clock::now() + delay, nextOrder_++, std::move(block)});
        std::push_heap(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return later(a, b); });
    }
    wake_.notify_one();
}

void DirectoryEventQueue::run()
{
    // Thread names hold 15 characters: the label's start.
    pthread_setname_np(pthread_self(), std::string(label).substr(0, 15).c_str());
    const auto cmp = [](const Block& a, const Block& b) { return later(a, b); };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (blocks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = blocks_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        std::pop_heap(blocks_.begin(), blocks_.end(), cmp);
        std::function<void()> work = std::move(blocks_.back().work);
        blocks_.pop_back();
        lock.unlock();
        work();
        work = nullptr; // released outside the lock
        lock.lock();
    }
}

} // namespace dozi
