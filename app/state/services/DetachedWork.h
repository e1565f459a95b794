#pragma once

#include "state/services/MainThread.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace dozi {

// A check for a person's action that may wait on a mount that stopped answering: a thread
// of its own that nothing waits for (not even a quit), so a later action never queues
// behind it. Without a thread to spare, the work runs on dozi's pool.
template <typename F>
auto runDetached(F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    auto task = [promise, work]() mutable {
        promise->addResult(work());
        promise->finish();
    };
    try {
        std::thread(task).detach();
    } catch (const std::system_error&) {
        blockingPool()->start(std::move(task));
    }
    return future;
}

} // namespace dozi
