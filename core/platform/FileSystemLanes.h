#pragma once

#include "common/CancellationFlag.h"
#include "platform/PoolGate.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace dozi {

// Blocking work on a pool, one lane per file system: a lane runs at most
// `threadsPerFileSystem` works at a time and queues the rest in order, so a file system that
// stops answering holds that many threads and never the ones other folders list on. Every
// mount of one source (bind mounts of one file system, several mounts of one server's share)
// is one lane. Work that has run past `overdueAfter` stops counting against the pool, so
// however many file systems stop answering, others still get a thread.
class FileSystemLanes {
public:
    static constexpr int threadsPerFileSystem = 4;
    static constexpr std::chrono::milliseconds overdueAfter{2000};
    // Links followed on the way to a path at most, as the kernel does (ELOOP beyond).
    static constexpr int largestLinkCount = 40;
    using Work = std::function<void()>;

    // Lanes over `gate`'s pool, each running `width` works at most; the mounts are read from
    // this process's mount table.
    explicit FileSystemLanes(PoolGate& gate, int width = threadsPerFileSystem);
    ~FileSystemLanes();
    FileSystemLanes(const FileSystemLanes&) = delete;
    FileSystemLanes& operator=(const FileSystemLanes&) = delete;

    // The lanes of dozi's pool.
    static FileSystemLanes& shared();

    // Runs `work` on the pool in the lane of the file system that `path` leads into (a local
    // path; anything else runs on the pool at once). Where it leads is found in lanes too:
    // each link on the way is read (never followed) in the lane of the file system holding
    // it, and mount points are known from the mount table, so no call on the way waits outside
    // the lane of what it asks. Work whose `dropped` is cancelled before its turn never runs;
    // nor does any once the pool was closed. False when the work was dropped at once.
    bool start(const QUrl& path, Work work, const CancellationFlag& dropped = CancellationFlag());

    // Drops every work still waiting for its turn (the quit): only work already running goes on.
    void dropWaiting();

    // Works running and waiting in the lane of the file system holding `folder` as written.
    struct Load {
        int running = 0;
        int waiting = 0;
    };
    Load load(const QUrl& folder);

private:
    using LaneKey = QString;
    // Where a path leads, followed so far: the physical folder reached and the names still to
    // go, with the links read on the way.
    struct Route {
        QByteArray reached; // "" for "/"
        std::deque<QByteArray> rest;
        int links = 0;
    };
    struct Waiting {
        Work work;
        CancellationFlag dropped;
        std::shared_ptr<Route> route;
    };
    struct Lane {
        int running = 0;
        std::deque<Waiting> waiting;
    };
    struct Running {
        std::chrono::steady_clock::time_point since;
        bool released = false;
    };

    static LaneKey laneOf(const QByteArray& path);
    bool enqueue(const LaneKey& lane, Waiting item);
    bool startOnPool(const LaneKey& lane, Waiting item);
    void runLane(const LaneKey& lane, Waiting item);
    // Follows the item's route in `lane` as far as it stays on the lane's file system. True
    // when the work is to run here; false when the item went on to another lane.
    bool follow(const LaneKey& lane, Waiting& item);
    // The next work of `lane` to run, without the dropped ones (moved to `spent`); none ends
    // one of the lane's runs.
    std::optional<Waiting> takeNext(Lane& lane, std::vector<Waiting>& spent);
    void watchOverdue();

    PoolGate& gate_;
    const int width_;
    std::mutex mutex_;
    std::map<LaneKey, Lane> lanes_;
    // The works running in lanes, and the thread that lets overdue ones stop counting against
    // the pool.
    std::list<Running> running_;
    std::condition_variable runningChanged_;
    bool stopping_ = false;
    std::thread overdueWatch_;
};

// Blocking work on `path`'s file system, in its lane of `lanes`; work dropped before its turn
// leaves its future cancelled, with no result.
template <typename F>
auto runOnFileSystem(FileSystemLanes& lanes, const QUrl& path, const CancellationFlag& dropped, F work)
    -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    lanes.start(
        path,
        [promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        },
        dropped);
    return future;
}

// The same in the lanes of dozi's pool (a search, a scan, a preview).
template <typename F>
auto runOnFileSystem(const QUrl& path, const CancellationFlag& dropped, F work) -> QFuture<std::invoke_result_t<F>>
{
    return runOnFileSystem(FileSystemLanes::shared(), path, dropped, std::move(work));
}

} // namespace dozi
