#pragma once

#include "model/FileEntry.h"
#include "state/window/FolderEntries.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace dozi {

// A pane's entries in an order of their own, without copying them: positions into a shared,
// unchanging list. Holding a list keeps its entries alive.
class EntryList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const FileEntry*;
        using reference = const FileEntry&;

        const_iterator() = default;
        const_iterator(const FolderEntries* source, std::vector<size_t>::const_iterator at)
            : source_(source), at_(at)
        {
        }
        reference operator*() const { return (*source_)[*at_]; }
        pointer operator->() const { return &(*source_)[*at_]; }
        reference operator[](difference_type n) const { return (*source_)[at_[n]]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const FolderEntries* source_ = nullptr;
        std::vector<size_t>::const_iterator at_;
    };

    EntryList() = default;
    EntryList(std::shared_ptr<const FolderEntries> source, std::vector<size_t> order)
        : source_(std::move(source)), order_(std::move(order))
    {
    }

    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const FileEntry& operator[](size_t i) const { return (*source_)[order_[i]]; }
    const FileEntry& front() const { return (*this)[0]; }
    const FileEntry& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(source_.get(), order_.begin()); }
    const_iterator end() const { return const_iterator(source_.get(), order_.end()); }
    // The list the positions point into.
    const std::shared_ptr<const FolderEntries>& source() const { return source_; }
    // The positions in the source list, in this list's order.
    const std::vector<size_t>& positions() const { return order_; }

    std::vector<FileEntry> toVector() const { return std::vector<FileEntry>(begin(), end()); }

private:
    std::shared_ptr<const FolderEntries> source_;
    std::vector<size_t> order_;
};

} // namespace dozi
