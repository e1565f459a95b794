#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>
#include <utility>

namespace dozi {

// True on the thread of the application object, where every model lives.
inline bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Blocking work on Qt's global pool (listings, searches, record reads), never the engine's.
template <typename F>
auto runInPool(F work) -> QFuture<std::invoke_result_t<F>>
{
    return QtConcurrent::run(QThreadPool::globalInstance(), std::move(work));
}

// Hands the future's result to `continuation` on the main thread while `guard` still
// exists. QFuture::then(context, ...) of Qt 6.4 asserts when the context is destroyed
// before the future finishes, which a pane released mid-listing does; this posts the
// result itself and tests a guarded pointer on the main thread instead.
template <typename T, typename F>
void whenFinished(const QFuture<T>& future, QObject* guard, F continuation)
{
    auto target = std::make_shared<QPointer<QObject>>(guard);
    QFuture<T>(future).then(QtFuture::Launch::Sync,
                            [target, continuation = std::move(continuation)](QFuture<T> done) mutable {
                                T value = done.result();
                                QMetaObject::invokeMethod(
                                    QCoreApplication::instance(),
                                    [target, continuation = std::move(continuation),
                                     value = std::move(value)]() mutable {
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
    QFuture<void>(future).then(QtFuture::Launch::Sync, [target, continuation = std::move(continuation)]() mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, continuation = std::move(continuation)]() mutable {
                if (*target)
                    continuation();
            },
            Qt::QueuedConnection);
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
