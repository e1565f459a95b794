#include "listing/ListingWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <sched.h>

namespace dozi {

namespace {

// Below this many items a batch is not worth sharing: waking a helper costs more.
constexpr std::size_t smallestSharedCount = 16;
// Items per helper that make waking one more helper worth it.
constexpr std::size_t itemsPerHelper = 32;
constexpr int largestHelperCount = 3;

struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};

    // Takes items until none are left. `work` is touched only for an item that was taken:
    // the caller waits for every taken item, so it is still alive then.
    void run()
    {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count)
                return;
            (*work)(index);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
                done.notify_all();
        }
    }
};

class Pool {
public:
    explicit Pool(int helpers)
    {
        for (int i = 0; i < helpers; ++i)
            std::thread([this] { serve(); }).detach();
    }

    void post(const std::shared_ptr<Job>& job, int helpers)
    {
        {
            std::lock_guard lock(mutex_);
            for (int i = 0; i < helpers; ++i)
                queue_.push_back(job);
        }
        if (helpers == 1)
            ready_.notify_one();
        else
            ready_.notify_all();
    }

private:
    [[noreturn]] void serve()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job->run();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Job>> queue_;
};

// The processors this process may run on (fewer than the machine has under an affinity mask
// or a container's CPU set).
int usableProcessors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

int computeHelperCount()
{
    if (const char* forced = std::getenv("DOZI_LISTING_HELPERS"))
        return std::clamp(std::atoi(forced), 0, 64);
    const int processors = usableProcessors();
    return processors <= 1 ? 0 : std::min(processors - 1, largestHelperCount);
}

// Made on first use and kept for the life of the process: its threads wait for work and
// are never joined, so nothing depends on the order of destruction at exit.
Pool& pool()
{
    static Pool* const made = new Pool(ListingWorkers::helperCount());
    return *made;
}

} // namespace

int ListingWorkers::helperCount()
{
    static const int count = computeHelperCount();
    return count;
}

void ListingWorkers::forEach(std::size_t count, const std::function<void(std::size_t)>& work)
{
    const int helpers = int(std::min<std::size_t>(std::size_t(helperCount()), count / itemsPerHelper));
    if (count < smallestSharedCount || helpers == 0) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->work = &work;
    pool().post(job, helpers);
    job->run();
    for (std::size_t done = job->done.load(std::memory_order_acquire); done != count;
         done = job->done.load(std::memory_order_acquire))
        job->done.wait(done, std::memory_order_acquire);
}

} // namespace dozi
