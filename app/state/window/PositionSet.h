#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dozi {

// Positions in a list, one bit each, with their count. Any pattern costs the same, and a
// whole range (a whole folder) changes a word at a time rather than an item at a time.
class PositionSet {
public:
    PositionSet() = default;
    explicit PositionSet(int size) { resize(size); }

    // Empties the set over a list of `size` positions.
    void resize(int size);
    int size() const { return size_; }
    int count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool contains(int index) const
    {
        return index >= 0 && index < size_ && (words_[size_t(index) >> 6] >> (index & 63)) & 1u;
    }

    void set(int index, bool selected);
    void clear();
    void selectAll();
    // Adds [from, to] in either order, keeping what is there already.
    void selectRange(int from, int to);
    // The positions in ascending order.
    std::vector<int> indices() const;
    // The first position, or -1.
    int first() const;
    // Calls `visit` with each position in ascending order.
    template <typename Visit>
    void forEach(Visit&& visit) const;

    // What is here and not in `other`, and the reverse, in ascending order.
    void difference(const PositionSet& other, std::vector<int>& added, std::vector<int>& removed) const;
    // How many positions that is, a word at a time.
    void countDifference(const PositionSet& other, int& added, int& removed) const;

    bool operator==(const PositionSet& other) const
    {
        return size_ == other.size_ && count_ == other.count_ && words_ == other.words_;
    }

private:
    std::vector<uint64_t> words_;
    int size_ = 0;
    int count_ = 0;
};

template <typename Visit>
void PositionSet::forEach(Visit&& visit) const
{
    for (size_t w = 0; w < words_.size(); ++w) {
        for (uint64_t word = words_[w]; word != 0; word &= word - 1)
            visit(int(w * 64) + std::countr_zero(word));
    }
}

} // namespace dozi
