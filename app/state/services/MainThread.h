#pragma once

#include "common/FutureContinuation.h"
#include "platform/PoolGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace dozi {

// True on the thread of the application object, where every model lives.
inline bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Dozi's pool for blocking work, with room for waits on the file system beside the processors'
// work. It is not Qt's global pool: Qt's raster engine splits large fills over that one and the
// paint waits for them, so a frame never queues behind a listing or a read.
inline QThreadPool* blockingPool() { return blockingPoolGate().pool(); }

// Waits until the work on dozi's pool and on Qt's global pool is done, or `msecs` passed
// (-1: no limit); for a test or a benchmark that settles before it looks.
inline bool waitForPools(int msecs = -1)
{
    const QDeadlineTimer deadline = msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
    // Work on one pool may start work on the other: wait until both are idle together.
    for (;;) {
        if (!blockingPool()->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
            return false;
        if (!QThreadPool::globalInstance()->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
            return false;
        if (blockingPool()->activeThreadCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0)
            return true;
    }
}

// Blocking work on dozi's pool (listings, searches, record reads), never the engine's.
template <typename F>
auto runInPool(F work) -> QFuture<std::invoke_result_t<F>>
{
    return QtConcurrent::run(blockingPool(), std::move(work));
}

// Runs `handle(future)` once the future has finished and was not cancelled: on the thread that
// finishes it, or here when it has finished already. Qt 6.4 runs a continuation attached just
// as another thread finishes its future twice (once where it is attached, once where the future
// finished, on a spent promise). A future turns finished only under its mutex and runs its
// continuation after letting go of it: attached under that mutex while the future still runs,
// the continuation runs once where the future finishes; a finished one is never attached.
template <typename T, typename H>
void onFinished(const QFuture<T>& future, H handle)
{
    const QFutureInterfaceBase shared = QFutureInterfaceBase::get(future);
    QMutexLocker lock(&shared.mutex());
    if (!shared.isFinished()) {
        (void)QFuture<T>(future).then(QtFuture::Launch::Sync, std::move(handle));
        return;
    }
    lock.unlock();
    if (!shared.isChainCanceled())
        handle(QFuture<T>(future));
}

// Hands the future's result to `continuation` on the main thread while `guard` still exists; a
// cancelled future hands nothing. The result is copied where the future finishes, not on the
// main thread (a plan of 200,000 items takes a few hundred milliseconds to copy). Not
// QFuture::then(context, ...): Qt 6.4 asserts when the context is destroyed before the future
// finishes, which a pane released mid-listing does.
template <typename T, typename F>
void whenFinished(const QFuture<T>& future, QObject* guard, F continuation)
{
    auto target = std::make_shared<QPointer<QObject>>(guard);
    onFinished(future, [target, continuation = std::move(continuation)](QFuture<T> done) mutable {
        T value = done.result();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, continuation = std::move(continuation), value = std::move(value)]() mutable {
                if (*target)
                    continuation(std::move(value));
            },
            Qt::QueuedConnection);
    });
}

// The same for a future without a value.
template <typename F>
void whenFinished(const QFuture<void>& future, QObject* guard, F continuation)
{
    auto target = std::make_shared<QPointer<QObject>>(guard);
    onFinished(future, [target, continuation = std::move(continuation)](const QFuture<void>&) mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, continuation = std::move(continuation)]() mutable {
                if (*target)
                    continuation();
            },
            Qt::QueuedConnection);
    });
}

// Hands `continuation` the futures once each has finished, cancelled ones included, on the
// guard's thread while `guard` exists. In place of QtFuture::whenAll, which chains then() on
// every future. Called on the guard's thread.
template <typename T, typename F>
void whenAllFinished(const QList<QFuture<T>>& futures, QObject* guard, F continuation)
{
    if (!guard)
        return;
    struct Waiting {
        QList<QFuture<T>> futures;
        qsizetype left;
        F continuation;
    };
    auto waiting = std::make_shared<Waiting>(Waiting{futures, futures.size(), std::move(continuation)});
    if (futures.isEmpty()) {
        QMetaObject::invokeMethod(guard, [waiting] { waiting->continuation(waiting->futures); }, Qt::QueuedConnection);
        return;
    }
    for (const QFuture<T>& future : futures)
        continueOn(guard, future, [waiting](const QFuture<T>&) {
            if (--waiting->left == 0)
                waiting->continuation(waiting->futures);
        });
}

// A main-thread task's completion, for callers that await it.
class TaskCompletion {
public:
    TaskCompletion() : promise_(std::make_shared<QPromise<void>>()) { promise_->start(); }
    QFuture<void> future() const { return promise_->future(); }
    void finish() const { promise_->finish(); }

private:
    std::shared_ptr<QPromise<void>> promise_;
};

} // namespace dozi
