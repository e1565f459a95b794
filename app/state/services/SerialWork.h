#pragma once

#include "state/services/MainThread.h"

#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace dozi {

// Work run on dozi's pool one piece after another, in the order it was added, so a later
// save never lands before an earlier one. No continuation is chained on a running future
// (see whenFinished): the pieces wait in a queue that one pool task drains.
class SerialWork {
public:
    void add(std::function<void()> work)
    {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        last_ = done->future();
        bool start = false;
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->waiting.push_back({std::move(work), std::move(done)});
            start = !std::exchange(queue_->running, true);
        }
        if (start)
            blockingPool()->start([queue = queue_] { drain(*queue); });
    }

    // Finishes once everything added so far has run.
    QFuture<void> idle() const { return last_; }

private:
    struct Piece {
        std::function<void()> work;
        std::shared_ptr<QPromise<void>> done;
    };
    struct Queue {
        std::mutex mutex;
        std::deque<Piece> waiting;
        bool running = false;
    };

    static void drain(Queue& queue)
    {
        for (;;) {
            Piece piece;
            {
                const std::lock_guard lock(queue.mutex);
                if (queue.waiting.empty()) {
                    queue.running = false;
                    return;
                }
                piece = std::move(queue.waiting.front());
                queue.waiting.pop_front();
            }
            piece.work();
            piece.done->finish();
        }
    }

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    QFuture<void> last_ = QtFuture::makeReadyFuture();
};

} // namespace dozi
