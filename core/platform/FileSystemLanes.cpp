/*
 * Queues file work by the mount source it touches, so that a slow file system ties up only its own
 * lane and not the whole pool. Work enters through start(), which finds the mount for the path and
 * either takes a place in the lane or waits. A lane's thread first walks the path name by name,
 * handing the work to another lane when the walk crosses into one, then runs it and takes the
 * next. A watcher thread lends the pool an extra thread for work that runs too long. Lanes and
 * running entries are guarded by one mutex, which is not held while work runs.
 */
#include "platform/FileSystemLanes.h"

#include "common/FileUrl.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

const QString noLane;

QByteArray joined(const QByteArray& folder, const QByteArray& name) { return folder + '/' + name; }

// "/a/b" gives "/a", and "/a" gives the empty path, which stands for the root here. The parent of
// the root is the root again, because the -1 for no slash is raised to 0.
QByteArray parentOf(const QByteArray& path) { return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0)); }

void prepend(std::deque<QByteArray>& rest, const QByteArray& path)
{
    // Pushed in reverse so the names keep their order: "a/b" before a rest of "c" gives a, b, c.
    // Empty names and "." are dropped, but ".." stays, as its meaning depends on where the walk
    // then stands.
    const QList<QByteArray> names = path.split('/');
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        if (!name->isEmpty() && *name != ".")
            rest.push_front(*name);
}

} // namespace

FileSystemLanes::FileSystemLanes(PoolGate& gate, int width)
    : gate_(gate), width_(width), overdueWatch_([this] { watchOverdue(); })
{
}

FileSystemLanes::~FileSystemLanes()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the watcher cannot miss the wake-up between testing the flag and
        // starting to wait.
        stopping_ = true;
    }
    runningChanged_.notify_all();
    overdueWatch_.join();
}

FileSystemLanes& FileSystemLanes::shared()
{
    // Never destroyed, like the pool it feeds.
    static FileSystemLanes* const lanes = new FileSystemLanes(blockingPoolGate());
    return *lanes;
}

FileSystemLanes::LaneKey FileSystemLanes::laneOf(const QByteArray& path)
{
    const std::shared_ptr<const std::vector<MountEntry>> mounts = MountTable::current();
    const MountEntry* mount = MountTable::holding(*mounts, QString::fromUtf8(path.isEmpty() ? "/" : path));
    return mount ? MountTable::sourceOf(*mount) : noLane;
}

bool FileSystemLanes::start(const QUrl& path, Work work, const CancellationFlag& dropped)
{
    // False means the work was not taken and will not run.
    if (gate_.isClosed() || dropped.isCancelled())
        return false;
    if (!path.isLocalFile())
        return gate_.start(std::move(work));
    const QByteArray written = pathBytes(standardized(path));
    // The way down to the mount holding the path as written is physical (the table names
    // physical paths): only the names below it are read on the way.
    auto route = std::make_shared<Route>();
    const std::shared_ptr<const std::vector<MountEntry>> mounts = MountTable::current();
    const MountEntry* mount = MountTable::holding(*mounts, QString::fromUtf8(written));
    if (!mount)
        return gate_.start(std::move(work));
    // The root is held as an empty path so that joined() yields "/name" and not "//name". For a
    // mount at "/mnt/disk" and a path "/mnt/disk/a/b", the walk starts at "/mnt/disk" with a and b
    // left.
    route->reached = mount->pointPath == "/" ? QByteArray() : mount->pointPath;
    prepend(route->rest, written.mid(mount->pointPath == "/" ? 0 : mount->pointPath.size()));
    return enqueue(MountTable::sourceOf(*mount), Waiting{std::move(work), dropped, std::move(route)});
}

bool FileSystemLanes::enqueue(const LaneKey& lane, Waiting item)
{
    // Dropped items are moved here and destroyed after the lock is released, since destroying a
    // work item can run the destructors of whatever it captured.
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
        // The running count is raised before the lock is let go, so two callers cannot both take
        // the last place.
        if (queue.running >= width_) {
            queue.waiting.push_back(std::move(item));
            return true;
        }
        ++queue.running;
    }
    spent.clear();
    return startOnPool(lane, std::move(item));
}

bool FileSystemLanes::startOnPool(const LaneKey& lane, Waiting item)
{
    // Captures of this lambda are const; going through a pointer lets the item be moved out when
    // it runs.
    auto held = std::make_shared<Waiting>(std::move(item));
    if (gate_.start([this, lane, held] { runLane(lane, std::move(*held)); }))
        return true;
    std::lock_guard lock(mutex_);
    Lane& queue = lanes_[lane];
    // The pool refused the work, so the place taken in enqueue() is given back.
    --queue.running;
    if (queue.running == 0 && queue.waiting.empty())
        lanes_.erase(lane);
    return false;
}

// Returns true when the work may run on this thread. False means the item has been moved to
// another lane and must not be touched again.
bool FileSystemLanes::follow(const LaneKey& lane, Waiting& item)
{
    if (!item.route)
        return true;
    Route& route = *item.route;
    while (!route.rest.empty()) {
        const QByteArray name = route.rest.front();
        if (name == "..") {
            route.rest.pop_front();
            route.reached = parentOf(route.reached);
            continue;
        }
        const QByteArray next = joined(route.reached, name);
        // The next name is looked up in the lane of the file system that holds it.
        if (const LaneKey there = laneOf(next); there != lane) {
            // The name is still at the front of the rest, so the other lane resumes with this same
            // lookup. The mutex must not be held here, as enqueue() takes it.
            enqueue(there, std::move(item));
            return false;
        }
        struct stat found {};
        if (::fstatat(AT_FDCWD, next.constData(), &found, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
            // Missing or unreadable: the work finds that out itself, here.
            route.rest.clear();
            break;
        }
        route.rest.pop_front();
        if (!S_ISLNK(found.st_mode)) {
            route.reached = next;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.constData(), target, sizeof target);
        // readlink cuts a long target silently, so a full buffer counts as failure. The link count
        // travels with the route across lanes, which ends a loop of links.
        if (length <= 0 || size_t(length) >= sizeof target || ++route.links > largestLinkCount) {
            route.rest.clear();
            break;
        }
        const QByteArray read(target, length);
        // A relative target continues from the folder holding the link, which is where the walk
        // still stands; an absolute one restarts at the root.
        if (read.startsWith('/'))
            route.reached.clear();
        prepend(route.rest, read);
    }
    const QByteArray reached = route.reached;
    item.route.reset();
    // Needed after the loop too, because a final ".." changes the place without a lane check. With
    // the route gone, the next lane runs the work without walking again.
    if (const LaneKey there = laneOf(reached); there != lane) {
        enqueue(there, std::move(item));
        return false;
    }
    return true;
}

std::optional<FileSystemLanes::Waiting> FileSystemLanes::takeNext(Lane& lane, std::vector<Waiting>& spent)
{
    while (!lane.waiting.empty()) {
        Waiting next = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        if (!next.dropped.isCancelled())
            return next;
        spent.push_back(std::move(next));
    }
    return std::nullopt;
}

void FileSystemLanes::runLane(const LaneKey& lane, Waiting item)
{
    // The lane's next work runs on this same thread: the lane never holds more threads than
    // it was given.
    std::optional<Waiting> current = std::move(item);
    while (current) {
        std::list<Running>::iterator running;
        {
            std::lock_guard lock(mutex_);
            running = running_.insert(running_.end(), Running{std::chrono::steady_clock::now()});
        }
        runningChanged_.notify_all();
        if (follow(lane, *current))
            current->work();
        current.reset();
        std::vector<Waiting> spent;
        bool released = false;
        {
            std::lock_guard lock(mutex_);
            // Read before the entry is erased, which makes the iterator invalid.
            released = running->released;
            running_.erase(running);
            Lane& queue = lanes_[lane];
            if (gate_.isClosed()) {
                std::move(queue.waiting.begin(), queue.waiting.end(), std::back_inserter(spent));
                queue.waiting.clear();
            } else {
                current = takeNext(queue, spent);
            }
            // With further work in hand the place is kept and the count stays. Otherwise it drops
            // by one, and the last thread out removes an empty lane.
            if (!current && --queue.running == 0 && queue.waiting.empty())
                lanes_.erase(lane);
        }
        // This thread counts against the pool again.
        if (released)
            gate_.pool()->reserveThread();
    }
}

void FileSystemLanes::watchOverdue()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (running_.empty()) {
            runningChanged_.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        auto soonest = now + overdueAfter;
        for (Running& work : running_) {
            if (work.released)
                continue;
            if (now - work.since >= overdueAfter) {
                // Set under the mutex and read by runLane() under it, so each release is matched
                // by exactly one reserve.
                work.released = true;
                // The pool may start one thread more while this one waits.
                gate_.pool()->releaseThread();
            } else {
                soonest = std::min(soonest, work.since + overdueAfter);
            }
        }
        // Sleeps until the next entry falls due, or until new work or a stop wakes it earlier.
        runningChanged_.wait_until(lock, soonest);
    }
}

void FileSystemLanes::dropWaiting()
{
    // Outlives the locked block, so the work is destroyed with the mutex free. Running work is
    // left to finish.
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
    const LaneKey lane = folder.isLocalFile() ? laneOf(pathBytes(standardized(folder))) : noLane;
    std::lock_guard lock(mutex_);
    // A plain find, because indexing would create an empty lane just by asking. The waiting count
    // may include work cancelled but not yet swept out.
    const auto found = lanes_.find(lane);
    if (found == lanes_.end())
        return {};
    return Load{found->second.running, int(found->second.waiting.size())};
}

} // namespace dozi
