/*
 * Lets standard algorithms and range-for loops walk a list that offers only `list[i]`. An iterator
 * is a pointer to the list and a position in it: moving changes the position alone, and the list
 * is read only on dereference. The list must therefore outlive its iterators.
 */
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace dozi {

// A random-access iterator over a list read by position (`list[i]`), for lists whose items
// are not side by side in memory. `List` is const for a const iterator.
template <typename List, typename T>
class PositionIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    // Belongs to no list: it may be assigned to or compared, but not dereferenced.
    PositionIterator() = default;
    PositionIterator(List* list, size_t index) : list_(list), index_(index) {}

    reference operator*() const { return (*list_)[index_]; }
    // Takes the item's address, so the list's `operator[]` must return a reference to a stored
    // item, not a temporary.
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const { return (*list_)[size_t(difference_type(index_) + n)]; }
    PositionIterator& operator++() { ++index_; return *this; }
    PositionIterator operator++(int) { PositionIterator old = *this; ++index_; return old; }
    PositionIterator& operator--() { --index_; return *this; }
    PositionIterator operator--(int) { PositionIterator old = *this; --index_; return old; }
    // The sum is made in signed numbers so that `n` may be negative: from index 5, -2 gives 3.
    PositionIterator& operator+=(difference_type n) { index_ = size_t(difference_type(index_) + n); return *this; }
    PositionIterator& operator-=(difference_type n) { return *this += -n; }
    friend PositionIterator operator+(PositionIterator it, difference_type n) { return it += n; }
    friend PositionIterator operator+(difference_type n, PositionIterator it) { return it += n; }
    friend PositionIterator operator-(PositionIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const PositionIterator& a, const PositionIterator& b)
    {
        return difference_type(a.index_) - difference_type(b.index_);
    }
    // Positions alone are compared, so both iterators must belong to the same list.
    friend bool operator==(const PositionIterator& a, const PositionIterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const PositionIterator& a, const PositionIterator& b) { return a.index_ <=> b.index_; }

private:
    List* list_ = nullptr;
    size_t index_ = 0;
};

} // namespace dozi
