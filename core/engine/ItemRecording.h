#pragma once

#include "common/Result.h"

#include <QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace dozi {

// How the work of one item, running on the operation's item thread, has the engine record in
// the receipt where it is about to put something, before it moves anything there. The engine
// writes the receipt on its own thread, while it waits for the item (answer()); the work waits
// for that write. Once the engine stops waiting (close()), every request is refused at once:
// work left behind never reaches the receipt, the journal or anything else of the engine's.
class ItemRecording {
public:
    using Write = std::function<Status(const QUrl& place)>;

    // Made on the engine's thread; `wake` wakes the engine's wait for the item. `write` is only
    // ever called on the engine's thread (also when the work runs there, with no thread to spare).
    ItemRecording(std::function<void()> wake, Write write);
    ItemRecording(const ItemRecording&) = delete;
    ItemRecording& operator=(const ItemRecording&) = delete;

    // The work's side: has `place` recorded and waits for the write; a cancellation error once
    // the engine has stopped waiting for the item.
    Status record(const QUrl& place);

    // The engine's side: whether a request waits for an answer.
    bool asked() const;
    // Writes what a waiting request asks for and hands the work the write's outcome; false when
    // nothing was asked.
    bool answer();
    // No request is answered from now on (and `write`, with whatever it refers to, is let go).
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    const std::thread::id owner_;
    std::function<void()> wake_;
    Write write_;
    std::optional<QUrl> asked_;
    std::optional<Status> answer_;
    bool closed_ = false;
};

} // namespace dozi
