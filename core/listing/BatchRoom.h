#pragma once

#include "model/FileEntry.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace dozi {

// Batches a consumer is done with, given back so that a listing fills their room again: the
// first use of fresh memory is dear, and a long listing would otherwise take fresh room for
// every batch. Shared by a listing and its consumer, on any threads; it keeps a few at most.
class BatchRoom {
public:
    // The entries left are dropped; the room is kept.
    void giveBack(std::vector<FileEntry> spent);
    // An empty batch with room for `size` entries at least: a batch given back, or new room.
    std::vector<FileEntry> take(std::size_t size);

private:
    std::mutex mutex_;
    std::vector<std::vector<FileEntry>> spare_;
};

} // namespace dozi
