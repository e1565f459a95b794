#pragma once

#include "common/Result.h"

#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>

namespace dozi::test {

// One service call held until the test releases it: release() runs the real service then,
// fail() answers with an error instead. Either way the answer reaches the caller later, on
// the event loop, as a worker's would.
template <typename T>
struct HeldCall {
    std::shared_ptr<QPromise<T>> promise;
    std::function<T()> work;

    void release() { answer(work()); }
    void fail(const Error& error) { answer(T(error)); }
    void answer(T value)
    {
        promise->addResult(std::move(value));
        promise->finish();
    }
};

template <typename T>
QFuture<T> hold(std::deque<HeldCall<T>>& held, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    held.push_back(HeldCall<T>{promise, std::move(work)});
    return promise->future();
}

} // namespace dozi::test
