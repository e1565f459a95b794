#include "state/services/ReleaseInBackground.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dozi {
namespace {

// The one thread that frees what is handed to it. It is woken only when its queue was empty
// and then collects for a moment before freeing, so a stream of releases costs a wake now and
// then instead of one each.
class Releaser {
public:
    void hand(std::shared_ptr<const void> held)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = held_.empty();
            held_.push_back(std::move(held));
            if (!started_) {
                started_ = true;
                std::thread([this] { serve(); }).detach();
            }
        }
        if (wake)
            ready_.notify_one();
    }

private:
    static constexpr std::chrono::milliseconds collecting{20};

    [[noreturn]] void serve()
    {
        std::vector<std::shared_ptr<const void>> freeing;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !held_.empty(); });
            }
            std::this_thread::sleep_for(collecting);
            {
                std::lock_guard lock(mutex_);
                freeing.swap(held_);
            }
            freeing.clear();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::shared_ptr<const void>> held_;
    bool started_ = false;
};

} // namespace

void releaseHeldInBackground(std::shared_ptr<const void> held)
{
    // Kept for the life of the process: its thread is never joined.
    static Releaser* const releaser = new Releaser;
    releaser->hand(std::move(held));
}

} // namespace dozi
