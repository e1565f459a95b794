#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "model/FileEntry.h"
#include "state/folders/BatchCursor.h"
#include "state/window/NameSortKey.h"

#include <functional>
#include <memory>
#include <vector>

namespace dozi {

// One batch of a listing with its entries' name keys, made on the reading thread.
struct ListedBatch {
    std::vector<FileEntry> entries;
    std::vector<NameSortKey> keys;
};

// Pulls a blocking listing cursor on Qt's global pool and hands its batches to the main
// thread in order, each as its own event once the previous one was handled. Reading goes on
// while the main thread is busy, up to a bounded number of batches ahead, on one pool thread
// that is let go when the look-ahead is full or the listing ends. Cancelling or destroying the
// pump drops the cursor (closing the folder) and the batches read ahead as soon as no read is
// under way; a read in flight drops it when it returns, and nothing more is delivered.
class BatchPump {
public:
    using BatchHandler = std::function<void(ListedBatch&& batch)>;
    // Told once at the end: success, or the error that ended the listing.
    using EndHandler = std::function<void(const Status& outcome)>;

    // Handlers run on the main thread; the first read starts at once.
    BatchPump(std::unique_ptr<BatchCursor> cursor, CancellationFlag cancellation, BatchHandler onBatch,
              EndHandler onEnd);
    ~BatchPump();
    BatchPump(const BatchPump&) = delete;
    BatchPump& operator=(const BatchPump&) = delete;

    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace dozi
