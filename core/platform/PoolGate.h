#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace dozi {

// Threads dozi's pool keeps beyond one per processor. Its blocking work waits on the file
// system, and a mount that stops answering holds a thread until it answers: with only one thread
// per processor, two such waits on a small machine would hold up every other listing and read.
inline constexpr int poolThreadsForWaits = 32;

// Work handed to a pool from threads nothing waits for (a detached check), until the pool is
// closed: closing waits for what was handed before and drops what comes after, so that nothing
// runs on the pool while the process ends.
class PoolGate {
public:
    explicit PoolGate(QThreadPool* pool) : pool_(pool) {}
    QThreadPool* pool() const { return pool_; }

    // False when the work was dropped.
    template <typename F>
    bool start(F work)
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        pool_->start(std::move(work));
        return true;
    }

    // Drops what comes from now on, without waiting for what runs.
    void shut()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    bool isClosed()
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    void close()
    {
        shut();
        pool_->waitForDone();
    }

private:
    QThreadPool* const pool_;
    std::mutex mutex_;
    bool closed_ = false;
};

// The gate of dozi's pool, closed as the application object goes, as Qt waits for its own pool.
inline PoolGate& blockingPoolGate()
{
    // Never destroyed: a detached check that outlives the application may still reach it.
    static PoolGate* const gate = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(QThread::idealThreadCount() + poolThreadsForWaits);
        qAddPostRoutine([] { blockingPoolGate().close(); });
        return new PoolGate(pool);
    }();
    return *gate;
}

} // namespace dozi
