#include "common/ListingWorkers.h"

#include "common/ThreadHeap.h"
#include "common/UsableProcessors.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dozi {

namespace {

// Below this many items a batch is not worth sharing: waking a helper costs more.
constexpr std::size_t smallestSharedCount = 16;
// Items per helper that make waking one more helper worth it.
constexpr std::size_t itemsPerHelper = 32;
constexpr int largestHelperCount = 3;
constexpr std::size_t fineItemsTakenAtOnce = 8;

} // namespace

struct ListingWorkers::Job {
    const std::function<void(std::size_t)>* work = nullptr;
    std::mutex mutex;
    std::condition_variable more;     // items offered, or no more to come
    std::condition_variable finished; // the last item taken has run
    std::size_t offered = 0;
    std::size_t taken = 0;
    std::size_t done = 0;
    std::vector<bool> ran;  // by item offered
    std::size_t chunk = 1;  // items taken at once
    int waiting = 0;
    int awaiting = 0;  // callers waiting for one item
    bool closed = false;

    // Takes and runs items until none are left; a helper (`wait`) also waits for more while
    // the caller is still offering. `work` is touched only for an item that was taken: the
    // caller waits for every taken item, so it is still alive then.
    void run(bool wait)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (taken < offered) {
                runNext(lock);
                continue;
            }
            if (closed || !wait)
                return;
            ++waiting;
            more.wait(lock);
            --waiting;
        }
    }

    // Takes the next items (up to `chunk`) and runs them, with `lock` (on `mutex`) let go
    // meanwhile.
    void runNext(std::unique_lock<std::mutex>& lock)
    {
        const std::size_t first = taken;
        const std::size_t count = std::min(chunk, offered - taken);
        taken += count;
        lock.unlock();
        for (std::size_t index = first; index < first + count; ++index)
            (*work)(index);
        lock.lock();
        for (std::size_t index = first; index < first + count; ++index)
            ran[index] = true;
        done += count;
        if ((done == taken && closed) || awaiting > 0)
            finished.notify_all();
    }

    void waitFor(std::size_t index)
    {
        std::unique_lock lock(mutex);
        if (index >= offered)
            return;
        // Items are taken in order: until this one is taken, the caller takes the next itself;
        // after that, while it runs elsewhere, the caller runs later items rather than idle.
        while (!ran[index]) {
            if (taken < offered) {
                runNext(lock);
                continue;
            }
            ++awaiting;
            finished.wait(lock);
            --awaiting;
        }
    }

    // No more items; untaken ones are dropped unless `runRest`. Returns once every item
    // taken has run.
    void close(bool runRest)
    {
        {
            std::lock_guard lock(mutex);
            closed = true;
            if (!runRest)
                offered = taken;
        }
        more.notify_all();
        if (runRest)
            run(false);
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done == taken; });
    }
};

namespace {

class Pool {
public:
    explicit Pool(int helpers)
    {
        for (int i = 0; i < helpers; ++i)
            std::thread([this] { serve(); }).detach();
    }

    void post(const std::shared_ptr<ListingWorkers::Job>& job, int helpers)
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
            std::shared_ptr<ListingWorkers::Job> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // What the work makes (entries) comes from this thread's heap.
            ThreadHeap::preferLargePages();
            job->run(true);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<ListingWorkers::Job>> queue_;
};

int computeHelperCount()
{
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

ListingWorkers::Feed::Feed(const std::function<void(std::size_t)>& work, std::size_t expected, Grain grain)
    : job_(std::make_shared<Job>())
{
    job_->work = &work;
    // Fine items are taken a few at a time: one lock per item costs more than its work.
    if (grain == Grain::fine)
        job_->chunk = fineItemsTakenAtOnce;
    std::size_t wanted;
    if (grain == Grain::coarse)
        wanted = expected > 1 ? expected - 1 : 0;
    else
        wanted = expected < smallestSharedCount ? 0 : expected / itemsPerHelper;
    const int helpers = int(std::min<std::size_t>(std::size_t(helperCount()), wanted));
    if (helpers > 0)
        pool().post(job_, helpers);
}

ListingWorkers::Feed::~Feed()
{
    if (job_)
        job_->close(false);
}

void ListingWorkers::Feed::offer(std::size_t count)
{
    bool wake = false;
    {
        std::lock_guard lock(job_->mutex);
        if (count > job_->offered) {
            job_->offered = count;
            job_->ran.resize(count, false);
            wake = job_->waiting > 0;
        }
    }
    if (wake)
        job_->more.notify_all();
}

void ListingWorkers::Feed::waitFor(std::size_t index) { job_->waitFor(index); }

void ListingWorkers::Feed::finish()
{
    job_->close(true);
    job_.reset();
}

void ListingWorkers::forEach(std::size_t count, const std::function<void(std::size_t)>& work, Grain grain)
{
    Feed feed(work, count, grain);
    feed.offer(count);
    feed.finish();
}

} // namespace dozi
