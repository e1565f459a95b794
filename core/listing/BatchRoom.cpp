#include "listing/BatchRoom.h"

#include "listing/LargePages.h"

#include <algorithm>

namespace dozi {

namespace {

// Enough for a consumer that gives each batch back soon after it came.
constexpr std::size_t largestSpareCount = 4;

} // namespace

void BatchRoom::giveBack(std::vector<FileEntry> spent)
{
    spent.clear();
    if (spent.capacity() == 0)
        return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < largestSpareCount)
        spare_.push_back(std::move(spent));
}

std::vector<FileEntry> BatchRoom::take(std::size_t size)
{
    std::vector<FileEntry> batch;
    {
        std::lock_guard lock(mutex_);
        // Room too small for the batches asked for now is no use any more.
        std::erase_if(spare_, [size](const std::vector<FileEntry>& spare) { return spare.capacity() < size; });
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
            return batch;
        }
    }
    batch.reserve(size);
    adviseLargePages(batch);
    return batch;
}

} // namespace dozi
