/*
 * Runs blocking work on a shared pool with at most `threadsPerFileSystem` threads for each mounted
 * file system, so that work stuck on one mount holds a bounded number of threads. `start` finds
 * the mount a folder is on, then hands the work to the pool gate or queues it in that mount's
 * lane; a lane's thread goes on in `runLane` until the queue is empty. `mutex_` guards the lanes
 * and `tableMutex_` the mount table, and the two are not held together. Work for a folder without
 * a known mount skips the lanes.
 */
#include "state/services/FileSystemLanes.h"

#include "state/services/MainThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace dozi {

namespace {

constexpr qint64 noLane = -1;

} // namespace

FileSystemLanes::FileSystemLanes(PoolGate& gate) : gate_(gate)
{
    // procfs answers from the kernel's own table: reading it never waits on a mount.
    table_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table_ >= 0)
        mounts_ = MountTable::parse(MountTable::readAgain(table_));
}

FileSystemLanes::~FileSystemLanes()
{
    if (table_ >= 0)
        ::close(table_);
}

FileSystemLanes& FileSystemLanes::shared()
{
    // Never destroyed, like the pool it feeds.
    static FileSystemLanes* const lanes = new FileSystemLanes(blockingPoolGate());
    return *lanes;
}

qint64 FileSystemLanes::laneOf(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return noLane;
    const QString path = folder.toLocalFile();
    std::lock_guard lock(tableMutex_);
    if (table_ < 0)
        return noLane;
    // The kernel flags a change of the mount table on this descriptor as an exceptional condition.
    // The zero timeout makes this a check, not a wait, and the table is parsed again just when it
    // changed.
    pollfd changed{table_, POLLPRI, 0};
    if (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)))
        mounts_ = MountTable::parse(MountTable::readAgain(table_));
    const MountEntry* mount = MountTable::holding(mounts_, path);
    return mount ? mount->id : noLane;
}

bool FileSystemLanes::start(const QUrl& folder, Work work, const CancellationFlag& dropped)
{
    if (gate_.isClosed() || dropped.isCancelled())
        return false;
    const qint64 lane = laneOf(folder);
    if (lane == noLane)
        return gate_.start(std::move(work));
    // Dropped work is moved here and destroyed after the lock is released, since destroying a
    // closure can run code of its captures, even code that calls back into the lanes.
    std::vector<Waiting> spent;
    {
        std::lock_guard lock(mutex_);
        Lane& queue = lanes_[lane];
        // Work dropped while it waited goes now, so a lane that never moves holds none of it.
        for (auto it = queue.waiting.begin(); it != queue.waiting.end();) {
            if (it->dropped.isCancelled()) {
                spent.push_back(std::move(*it));
                it = queue.waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (queue.running >= threadsPerFileSystem) {
            queue.waiting.push_back(Waiting{std::move(work), dropped});
            return true;
        }
        // The thread is counted before the pool accepts the work, so starts on other threads see
        // the place as taken; `startOnPool` gives it back when the gate refuses.
        ++queue.running;
    }
    spent.clear();
    return startOnPool(lane, std::move(work));
}

bool FileSystemLanes::startOnPool(qint64 lane, Work work)
{
    if (gate_.start([this, lane, work = std::move(work)]() mutable { runLane(lane, std::move(work)); }))
        return true;
    std::lock_guard lock(mutex_);
    Lane& queue = lanes_[lane];
    --queue.running;
    if (queue.running == 0 && queue.waiting.empty())
        lanes_.erase(lane);
    return false;
}

std::optional<FileSystemLanes::Work> FileSystemLanes::takeNext(Lane& lane, std::vector<Waiting>& spent)
{
    while (!lane.waiting.empty()) {
        Waiting next = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        if (!next.dropped.isCancelled())
            return std::move(next.work);
        spent.push_back(std::move(next));
    }
    return std::nullopt;
}

void FileSystemLanes::runLane(qint64 lane, Work work)
{
    // The lane's next work runs on this same thread: the lane never holds more threads than
    // it was given.
    std::optional<Work> current = std::move(work);
    while (current) {
        (*current)();
        current.reset();
        std::vector<Waiting> spent;
        {
            std::lock_guard lock(mutex_);
            Lane& queue = lanes_[lane];
            // Once the gate is closed the queue is emptied and `current` stays empty, so the loop
            // ends after this turn.
            if (gate_.isClosed()) {
                std::move(queue.waiting.begin(), queue.waiting.end(), std::back_inserter(spent));
                queue.waiting.clear();
            } else {
                current = takeNext(queue, spent);
            }
            if (!current && --queue.running == 0 && queue.waiting.empty())
                lanes_.erase(lane);
        }
    }
}

void FileSystemLanes::dropWaiting()
{
    std::vector<Waiting> spent;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, lane] : lanes_) {
            std::move(lane.waiting.begin(), lane.waiting.end(), std::back_inserter(spent));
            lane.waiting.clear();
        }
    }
}

FileSystemLanes::Load FileSystemLanes::load(const QUrl& folder)
{
    const qint64 lane = laneOf(folder);
    std::lock_guard lock(mutex_);
    // Work without a lane is not counted, so its folders report zero, as does a lane that went
    // idle and was erased.
    const auto found = lanes_.find(lane);
    if (found == lanes_.end())
        return {};
    return Load{found->second.running, int(found->second.waiting.size())};
}

} // namespace dozi
