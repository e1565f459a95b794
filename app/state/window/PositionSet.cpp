#include "state/window/PositionSet.h"

#include <algorithm>
#include <bit>

namespace dozi {

void PositionSet::resize(int size)
{
    size_ = std::max(size, 0);
    words_.assign((size_t(size_) + 63) / 64, 0);
    count_ = 0;
}

void PositionSet::set(int index, bool selected)
{
    if (index < 0 || index >= size_ || contains(index) == selected)
        return;
    words_[size_t(index) >> 6] ^= uint64_t(1) << (index & 63);
    count_ += selected ? 1 : -1;
}

void PositionSet::clear()
{
    std::fill(words_.begin(), words_.end(), 0);
    count_ = 0;
}

void PositionSet::selectAll()
{
    std::fill(words_.begin(), words_.end(), ~uint64_t(0));
    if (size_ % 64 != 0 && !words_.empty())
        words_.back() = (uint64_t(1) << (size_ % 64)) - 1;
    count_ = size_;
}

void PositionSet::selectRange(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, size_ - 1);
    if (from > to)
        return;
    const size_t firstWord = size_t(from) >> 6;
    const size_t lastWord = size_t(to) >> 6;
    for (size_t w = firstWord; w <= lastWord; ++w) {
        uint64_t mask = ~uint64_t(0);
        if (w == firstWord)
            mask &= ~uint64_t(0) << (from & 63);
        if (w == lastWord && (to & 63) != 63)
            mask &= (uint64_t(1) << ((to & 63) + 1)) - 1;
        count_ += std::popcount(mask & ~words_[w]);
        words_[w] |= mask;
    }
}

std::vector<int> PositionSet::indices() const
{
    std::vector<int> result;
    result.reserve(size_t(count_));
    forEach([&](int index) { result.push_back(index); });
    return result;
}

void PositionSet::difference(const PositionSet& other, std::vector<int>& added, std::vector<int>& removed) const
{
    const size_t words = std::max(words_.size(), other.words_.size());
    for (size_t w = 0; w < words; ++w) {
        const uint64_t mine = w < words_.size() ? words_[w] : 0;
        const uint64_t theirs = w < other.words_.size() ? other.words_[w] : 0;
        for (uint64_t word = mine & ~theirs; word != 0; word &= word - 1)
            added.push_back(int(w * 64) + std::countr_zero(word));
        for (uint64_t word = theirs & ~mine; word != 0; word &= word - 1)
            removed.push_back(int(w * 64) + std::countr_zero(word));
    }
}

void PositionSet::countDifference(const PositionSet& other, int& added, int& removed) const
{
    added = 0;
    removed = 0;
    const size_t words = std::max(words_.size(), other.words_.size());
    for (size_t w = 0; w < words; ++w) {
        const uint64_t mine = w < words_.size() ? words_[w] : 0;
        const uint64_t theirs = w < other.words_.size() ? other.words_[w] : 0;
        added += std::popcount(mine & ~theirs);
        removed += std::popcount(theirs & ~mine);
    }
}

int PositionSet::first() const
{
    for (size_t w = 0; w < words_.size(); ++w) {
        if (words_[w] != 0)
            return int(w * 64) + std::countr_zero(words_[w]);
    }
    return -1;
}

} // namespace dozi
