#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dozi {

// The collection's selected items as one bit per flat position, with their count and the
// anchor a Shift extension starts from. Any pattern of selected items costs the same:
// there are no ranges to merge.
class CollectionSelection {
public:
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
    // Selects [from, to] in either order, keeping what is selected already.
    void selectRange(int from, int to);
    // The selected positions in ascending order.
    std::vector<int> indices() const;
    // The first selected position, or -1.
    int first() const;

    // What is selected here and not in `other`, and the reverse, in ascending order.
    void difference(const CollectionSelection& other, std::vector<int>& added, std::vector<int>& removed) const;

    int anchor = -1;
    int current = -1;

    bool operator==(const CollectionSelection& other) const
    {
        return size_ == other.size_ && count_ == other.count_ && words_ == other.words_;
    }

private:
    std::vector<uint64_t> words_;
    int size_ = 0;
    int count_ = 0;
};

} // namespace dozi
