#pragma once

#include "common/PositionIterator.h"
#include "model/FileEntry.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace dozi {

// The entries of a folder shown, kept in blocks of a fixed size that copies share. A folder
// of 200,000 entries is some 30 MB of them: an update that keeps most entries shares the
// blocks before the first one it changes instead of copying the whole list while the views
// still read the previous one, and a listing grows without ever moving what it holds.
// Behaves like a vector that can be appended to; a block is changed in place only while no
// other list shares it.
class FolderEntries {
public:
    static constexpr size_t blockSize = 1024;

    using const_iterator = PositionIterator<const FolderEntries, const FileEntry>;
    using iterator = const_iterator;
    using value_type = FileEntry;
    using size_type = size_t;

    FolderEntries() = default;
    FolderEntries(std::vector<FileEntry> entries);  // NOLINT: stands in for the vector it was

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const FileEntry& operator[](size_t i) const { return (*blocks_[i / blockSize])[i % blockSize]; }
    const FileEntry& front() const { return (*this)[0]; }
    const FileEntry& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void push_back(FileEntry entry);
    // Moves the entries of [first, last) to the end.
    template <typename It>
    void appendMoved(It first, It last)
    {
        for (; first != last; ++first)
            push_back(std::move(*first));
    }
    // Moves the entries of `other` to the end, taking its blocks as they are where they fit.
    void append(FolderEntries&& other);
    // Entry i replaced; its block is copied first when another list shares it.
    void replace(size_t i, FileEntry entry);

    // The entries of `listed` but those at `removed` (ascending positions), in their order,
    // then `added`: the blocks before the first removed position are shared with `listed`.
    static FolderEntries keptThenAdded(const FolderEntries& listed, const std::vector<size_t>& removed,
                                       std::vector<FileEntry> added);

    // Whether block b is the very same storage in both lists.
    bool sharesBlock(const FolderEntries& other, size_t b) const
    {
        return b < blocks_.size() && b < other.blocks_.size() && blocks_[b] == other.blocks_[b];
    }

    std::vector<FileEntry> toVector() const { return std::vector<FileEntry>(begin(), end()); }

    friend bool operator==(const FolderEntries& a, const FolderEntries& b);

private:
    using Block = std::vector<FileEntry>;
    Block& ownBlock(size_t b);

    std::vector<std::shared_ptr<Block>> blocks_;
    size_t size_ = 0;
};

} // namespace dozi
