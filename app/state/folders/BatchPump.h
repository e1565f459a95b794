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

struct ListedRoom;

// The entries of one read of a listing with their name keys, made on the listing's threads.
// Once done with, its room goes back to the listing for later reads to fill.
struct ListedBlock {
    std::vector<FileEntry> entries;
    std::vector<NameSortKey> keys;
    std::shared_ptr<ListedRoom> room;

    ListedBlock() = default;
    ListedBlock(std::vector<FileEntry> entries, std::vector<NameSortKey> keys);
    ~ListedBlock();
    ListedBlock(const ListedBlock&) = delete;
    ListedBlock& operator=(const ListedBlock&) = delete;
};

// One batch of a listing: the entries [from, to) of a block that the batches of one read
// share, so a long read is handed on in batches without moving its entries. The consumer
// takes the entries out and lets the batch go soon, so the block's room is used again.
struct ListedBatch {
    std::shared_ptr<ListedBlock> block;
    std::size_t from = 0;
    std::size_t to = 0;

    std::size_t size() const { return to - from; }
    // A batch that is a whole block.
    static ListedBatch whole(std::vector<FileEntry> entries, std::vector<NameSortKey> keys);
};

// Pulls a blocking listing cursor on dozi's own pool and hands its batches to the main
// thread in order, each as its own event once the previous one was handled. The cursor may
// read several batches in one step (the pump lets its steps grow): the pump hands them on in
// batches of the size asked for. Reading goes on while the main thread is busy, up to a
// bounded number of batches ahead, on one pool thread that is let go when the look-ahead is
// full or the listing ends. Cancelling or destroying the pump drops the cursor (closing the
// folder) and the batches read ahead as soon as no read is under way; a read in flight drops
// it when it returns, and nothing more is delivered.
class BatchPump {
public:
    using BatchHandler = std::function<void(ListedBatch&& batch)>;
    // Told once at the end: success, or the error that ended the listing.
    using EndHandler = std::function<void(const Status& outcome)>;

    // Handlers run on the main thread; the first read starts at once, in the lane of the file
    // system of `folder`, the cursor's folder. Batches handed on hold `batchSize` entries at most.
    BatchPump(const QUrl& folder, std::unique_ptr<BatchCursor> cursor, std::size_t batchSize,
              CancellationFlag cancellation,
              BatchHandler onBatch, EndHandler onEnd);
    ~BatchPump();
    BatchPump(const BatchPump&) = delete;
    BatchPump& operator=(const BatchPump&) = delete;

    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace dozi
