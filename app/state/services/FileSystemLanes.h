#pragma once

// The lanes by file system live with the platform layer, which the core's own pools use too.
#include "platform/FileSystemLanes.h"

#include <QFuture>
#include <QPromise>

#include <memory>
#include <type_traits>

namespace dozi {

// `work`'s answer, worked out in the lane of the file system `path` leads into: a check a view
// makes for each row it shows waits there, never holding a thread of its own per row. Work
// the lanes drop (the quit) leaves the future cancelled, without an answer.
template <typename F>
auto runInLane(const QUrl& path, F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    FileSystemLanes::shared().start(path, [promise, work]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace dozi
