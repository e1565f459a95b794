#include "ui/collection/CollectionSelection.h"

#include <algorithm>
#include <bit>

namespace dozi {

void CollectionSelection::resize(int size)
{
    size_ = std::max(size, 0);
    words_.assign((size_t(size_) + 63) / 64, 0);
    count_ = 0;
    anchor = -1;
    current = -1;
}

void CollectionSelection::set(int index, bool selected)
{
    if (index < 0 || index >= size_ || contains(index) == selected)
        return;
    words_[size_t(index) >> 6] ^= uint64_t(1) << (index & 63);
    count_ += selected ? 1 : -1;
}

void CollectionSelection::clear()
{
    std::fill(words_.begin(), words_.end(), 0);
    count_ = 0;
}

void CollectionSelection::selectAll()
{
    std::fill(words_.begin(), words_.end(), ~uint64_t(0));
    if (size_ % 64 != 0 && !words_.empty())
        words_.back() = (uint64_t(1) << (size_ % 64)) - 1;
    count_ = size_;
}

void CollectionSelection::selectRange(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, size_ - 1);
    for (int i = from; i <= to; ++i)
        set(i, true);
}

std::vector<int> CollectionSelection::indices() const
{
    std::vector<int> result;
    result.reserve(size_t(count_));
    for (size_t w = 0; w < words_.size(); ++w) {
        uint64_t word = words_[w];
        while (word != 0) {
            result.push_back(int(w * 64) + std::countr_zero(word));
            word &= word - 1;
        }
    }
    return result;
}

void CollectionSelection::difference(const CollectionSelection& other, std::vector<int>& added,
                                     std::vector<int>& removed) const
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

int CollectionSelection::first() const
{
    for (size_t w = 0; w < words_.size(); ++w) {
        if (words_[w] != 0)
            return int(w * 64) + std::countr_zero(words_[w]);
    }
    return -1;
}

} // namespace dozi
