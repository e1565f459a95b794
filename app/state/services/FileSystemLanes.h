#pragma once

#include "common/CancellationFlag.h"
#include "state/folders/MountTable.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace dozi {

class PoolGate;

// Blocking work on dozi's pool, one lane per mounted file system: a lane runs at most
// `threadsPerFileSystem` works at a time and queues the rest in order, so a mount that stops
// answering holds that many threads and never the ones other folders list on.
class FileSystemLanes {
public:
    static constexpr int threadsPerFileSystem = 4;
    using Work = std::function<void()>;

    // Lanes over `gate`'s pool; the mounts are read from this process's mount table.
    explicit FileSystemLanes(PoolGate& gate);
    ~FileSystemLanes();
    FileSystemLanes(const FileSystemLanes&) = delete;
    FileSystemLanes& operator=(const FileSystemLanes&) = delete;

    // The lanes of dozi's pool.
    static FileSystemLanes& shared();

    // Runs `work` on the pool in the lane of the file system holding `folder` (the folder as
    // written, a local one; anything else runs on the pool at once). Work whose `dropped` is
    // cancelled before its turn never runs; nor does any once the pool was closed. False when
    // the work was dropped at once.
    bool start(const QUrl& folder, Work work, const CancellationFlag& dropped = CancellationFlag());

    // Drops every work still waiting for its turn (the quit): only work already running goes on.
    void dropWaiting();

    // Works running and waiting in the lane of `folder`'s file system.
    struct Load {
        int running = 0;
        int waiting = 0;
    };
    Load load(const QUrl& folder);

private:
    struct Waiting {
        Work work;
        CancellationFlag dropped;
    };
    struct Lane {
        int running = 0;
        std::deque<Waiting> waiting;
    };

    qint64 laneOf(const QUrl& folder);
    bool startOnPool(qint64 lane, Work work);
    void runLane(qint64 lane, Work work);
    // The next work of `lane` to run, without the dropped ones (moved to `spent`); none ends
    // one of the lane's runs.
    std::optional<Work> takeNext(Lane& lane, std::vector<Waiting>& spent);

    PoolGate& gate_;
    std::mutex tableMutex_;
    int table_ = -1; // the mount table, read again when the kernel says it changed
    std::vector<MountEntry> mounts_;
    std::mutex mutex_;
    std::map<qint64, Lane> lanes_;
};

// Blocking work on `folder`'s file system (a search, a scan), in its lane of dozi's pool; work
// dropped before its turn leaves its future cancelled, with no result.
template <typename F>
auto runOnFileSystem(const QUrl& folder, const CancellationFlag& dropped, F work)
    -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    FileSystemLanes::shared().start(
        folder,
        [promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        },
        dropped);
    return future;
}

} // namespace dozi
