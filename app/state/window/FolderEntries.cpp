#include "state/window/FolderEntries.h"

#include <algorithm>

namespace dozi {

FolderEntries::FolderEntries(std::vector<FileEntry> entries)
{
    appendMoved(entries.begin(), entries.end());
}

FolderEntries::Block& FolderEntries::ownBlock(size_t b)
{
    std::shared_ptr<Block>& block = blocks_[b];
    // Only this list holds it: nobody else can start sharing it while this list is changed.
    if (block.use_count() > 1) {
        auto copy = std::make_shared<Block>();
        copy->reserve(blockSize);
        copy->insert(copy->end(), block->begin(), block->end());
        block = std::move(copy);
    }
    return *block;
}

void FolderEntries::push_back(FileEntry entry)
{
    if (size_ % blockSize == 0) {
        auto block = std::make_shared<Block>();
        block->reserve(blockSize);
        blocks_.push_back(std::move(block));
    }
    ownBlock(blocks_.size() - 1).push_back(std::move(entry));
    ++size_;
}

void FolderEntries::append(FolderEntries&& other)
{
    if (size_ % blockSize == 0) {
        // Every block but the last is full in both: the other's blocks follow as they are.
        std::move(other.blocks_.begin(), other.blocks_.end(), std::back_inserter(blocks_));
        size_ += other.size_;
    } else {
        for (size_t b = 0; b < other.blocks_.size(); ++b) {
            if (other.blocks_[b].use_count() == 1)
                appendMoved(other.blocks_[b]->begin(), other.blocks_[b]->end());
            else
                for (const FileEntry& entry : *other.blocks_[b])
                    push_back(entry);
        }
    }
    other.blocks_.clear();
    other.size_ = 0;
}

void FolderEntries::replace(size_t i, FileEntry entry)
{
    ownBlock(i / blockSize)[i % blockSize] = std::move(entry);
}

FolderEntries FolderEntries::keptThenAdded(const FolderEntries& listed, const std::vector<size_t>& removed,
                                           std::vector<FileEntry> added)
{
    FolderEntries kept;
    const size_t firstRemoved = removed.empty() ? listed.size() : std::min(removed.front(), listed.size());
    // The whole blocks before the first change are the listed ones.
    const size_t shared = firstRemoved / blockSize;
    kept.blocks_.assign(listed.blocks_.begin(), listed.blocks_.begin() + std::ptrdiff_t(shared));
    kept.size_ = shared * blockSize;
    auto next = std::lower_bound(removed.begin(), removed.end(), kept.size_);
    for (size_t i = kept.size_; i < listed.size(); ++i) {
        if (next != removed.end() && *next == i) {
            ++next;
            continue;
        }
        kept.push_back(listed[i]);
    }
    kept.appendMoved(added.begin(), added.end());
    return kept;
}

bool operator==(const FolderEntries& a, const FolderEntries& b)
{
    if (a.size_ != b.size_)
        return false;
    for (size_t block = 0; block < a.blocks_.size(); ++block)
        if (a.blocks_[block] != b.blocks_[block] && *a.blocks_[block] != *b.blocks_[block])
            return false;
    return true;
}

} // namespace dozi
