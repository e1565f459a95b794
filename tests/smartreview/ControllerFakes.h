#pragma once

#include "smartreview/FinderTrashController.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace dozi::test {

// Runs the main thread's events until `condition` holds (false after 20 s).
inline bool processUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void finish(QFuture<void> future)
{
    ASSERT_TRUE(processUntil([&] { return future.isFinished(); })) << "the controller's call did not end";
}

// One fake asynchronous call: answers at once with `answer` (after running `onCall`), or,
// with no answer set, holds each call until the test releases it.
template <typename T>
class Gate {
public:
    std::optional<T> answer;
    std::function<void()> onCall;
    int calls = 0;

    QFuture<T> operator()()
    {
        ++calls;
        if (onCall)
            onCall();
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        if (answer) {
            promise->addResult(*answer);
            promise->finish();
        } else {
            held_.push_back(promise);
        }
        return future;
    }

    bool holding() const { return !held_.empty(); }
    void release(const T& value)
    {
        ASSERT_FALSE(held_.empty());
        auto promise = held_.front();
        held_.pop_front();
        promise->addResult(value);
        promise->finish();
    }

private:
    std::deque<std::shared_ptr<QPromise<T>>> held_;
};

// The controller over fakes: the questions, the sender, the opener and the engine's lease.
struct ControllerFakes {
    Gate<bool> confirmation;
    Gate<bool> completion;
    Gate<std::optional<FinderTrashFailure>> sender;
    Gate<Status> opener;
    Gate<bool> busy;
    Gate<Result<QUuid>> begin;
    Gate<Status> end;
    QStringList labels;
    std::vector<std::pair<QUuid, QString>> ended;
    QUuid token = QUuid::createUuid();
    CancellationFlag caller;

    ControllerFakes()
    {
        confirmation.answer = true;
        completion.answer = true;
        sender.answer = std::optional<FinderTrashFailure>();
        opener.answer = Status();
        busy.answer = false;
        begin.answer = Result<QUuid>(token);
        end.answer = Status();
    }

    std::unique_ptr<FinderTrashController> make()
    {
        return std::make_unique<FinderTrashController>([this] { return confirmation(); },
                                                       [this] { return completion(); }, [this] { return sender(); },
                                                       [this] { return opener(); });
    }

    FinderTrashController::HasActiveOperation hasActive()
    {
        return [this] { return busy(); };
    }
    FinderTrashController::BeginMaintenance beginMaintenance()
    {
        return [this](const QString& label, const CancellationFlag&) {
            labels.push_back(label);
            return begin();
        };
    }
    FinderTrashController::EndMaintenance endMaintenance()
    {
        return [this](const QUuid& id, const QString& outcome) {
            ended.emplace_back(id, outcome);
            return end();
        };
    }

    QFuture<void> request(FinderTrashController& controller)
    {
        return controller.requestEmptyTrash(hasActive(), beginMaintenance(), endMaintenance(), caller);
    }
};

} // namespace dozi::test
