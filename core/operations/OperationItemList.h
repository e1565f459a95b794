#pragma once

#include <QByteArrayView>

#include <atomic>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace dozi {

struct OperationItemResult;

// The item results of a receipt, kept in chunks shared between copies: copying a receipt
// of 100,000 items copies a few thousand pointers, and changing one item copies only its
// chunk. The engine journals and streams a receipt after every item, so each version
// shares all but the changed chunk with the one before.
//
// A chunk may also be added as the stored texts of its items (appendStored): they are decoded
// the first time any item of the chunk is read, and until an item of it is changed its texts
// stay available (storedText), so a reader that only passes the items on (the history
// printed as JSON) never decodes them.
//
// Behaves like a vector of results. As with any implicitly shared container, a reference
// taken through the non-const accessors is valid only until the list is next copied.
template <typename T>
class ChunkedList {
public:
    static constexpr size_t chunkSize = 64;

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using List = std::conditional_t<Const, const ChunkedList, ChunkedList>;

        Iterator() = default;
        Iterator(List* list, size_t index) : list_(list), index_(index) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type n) const { return (*list_)[size_t(difference_type(index_) + n)]; }
        Iterator& operator++() { ++index_; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++index_; return old; }
        Iterator& operator--() { --index_; return *this; }
        Iterator operator--(int) { Iterator old = *this; --index_; return old; }
        Iterator& operator+=(difference_type n) { index_ = size_t(difference_type(index_) + n); return *this; }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

    private:
        List* list_ = nullptr;
        size_t index_ = 0;
    };

    using value_type = T;
    using size_type = size_t;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    ChunkedList() = default;
    ChunkedList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    ChunkedList(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT: a drop-in for the vector

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](size_t i) const { return chunks_[i / chunkSize]->items()[i % chunkSize]; }
    T& operator[](size_t i) { return (*detached(i / chunkSize))[i % chunkSize]; }
    const T& at(size_t i) const { return (*this)[checked(i)]; }
    T& at(size_t i) { return (*this)[checked(i)]; }
    const T& front() const { return (*this)[0]; }
    T& front() { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    T& back() { return (*this)[size_ - 1]; }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }

    void push_back(T item)
    {
        if (size_ % chunkSize == 0) {
            chunks_.push_back(std::make_shared<Chunk>());
            chunks_.back()->reserve();
        }
        detached(size_ / chunkSize)->push_back(std::move(item));
        ++size_;
    }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        push_back(T(std::forward<Args>(args)...));
        return back();
    }
    void pop_back()
    {
        --size_;
        detached(size_ / chunkSize)->pop_back();
        if (size_ % chunkSize == 0)
            chunks_.pop_back();
    }
    void clear()
    {
        chunks_.clear();
        size_ = 0;
    }
    void reserve(size_t) {}

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // Adds a chunk of items as stored texts, held end to end in `block` (which other chunks
    // may share) from `start`: `ends` says where each ends (at most chunkSize of them), and
    // `decode` makes an item of its text. It must not fail: the caller has checked each text.
    // The list must hold whole chunks.
    using Decoder = T (*)(QByteArrayView);
    void appendStored(std::shared_ptr<const char[]> block, qsizetype start, std::vector<qsizetype> ends,
                      Decoder decode)
    {
        if (size_ % chunkSize != 0 || ends.empty() || ends.size() > chunkSize)
            throw std::logic_error("ChunkedList::appendStored");
        size_ += ends.size();
        chunks_.push_back(std::make_shared<Chunk>(std::move(block), start, std::move(ends), decode));
    }

    // Item i's stored text, and the decoder it was added with, while its chunk is unchanged
    // since it was added by appendStored.
    struct Stored {
        QByteArrayView bytes;
        Decoder decode;
    };
    std::optional<Stored> storedText(size_t i) const { return chunks_[i / chunkSize]->stored(i % chunkSize); }

    // Whether chunk `c` is the very same storage in both lists: its items are then equal
    // without being compared.
    size_t chunkCount() const { return chunks_.size(); }
    bool sharesChunk(const ChunkedList& other, size_t c) const
    {
        return c < chunks_.size() && c < other.chunks_.size() && chunks_[c] == other.chunks_[c];
    }

    friend bool operator==(const ChunkedList& a, const ChunkedList& b)
    {
        if (a.size_ != b.size_)
            return false;
        for (size_t c = 0; c < a.chunks_.size(); ++c)
            if (a.chunks_[c] != b.chunks_[c] && !(a.chunks_[c]->items() == b.chunks_[c]->items()))
                return false;
        return true;
    }

private:
    template <typename It>
    void assign(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    size_t checked(size_t i) const
    {
        if (i >= size_)
            throw std::out_of_range("ChunkedList::at");
        return i;
    }

    // Up to chunkSize items. A chunk added as stored texts decodes them once, on the first
    // read from any thread; a chunk shared between lists is only ever read.
    class Chunk {
    public:
        Chunk() { decoded_.store(true, std::memory_order_relaxed); }
        Chunk(std::shared_ptr<const char[]> block, qsizetype start, std::vector<qsizetype> ends, Decoder decode)
            : block_(std::move(block)), start_(start), ends_(std::move(ends)), decode_(decode)
        {
        }

        void reserve() { items_.reserve(chunkSize); }

        const std::vector<T>& items() const
        {
            if (!decoded_.load(std::memory_order_acquire))
                decodeOnce();
            return items_;
        }

        QByteArrayView text(size_t i) const
        {
            const qsizetype start = i == 0 ? start_ : ends_[i - 1];
            return QByteArrayView(block_.get() + start, ends_[i] - start);
        }

        std::optional<Stored> stored(size_t i) const
        {
            if (!decode_)
                return std::nullopt;
            return Stored{text(i), decode_};
        }

        // The items to change: the stored texts no longer describe them.
        std::vector<T>& changing()
        {
            items();
            block_.reset();
            ends_.clear();
            decode_ = nullptr;
            return items_;
        }

    private:
        void decodeOnce() const
        {
            std::call_once(once_, [this] {
                items_.reserve(chunkSize);
                for (size_t i = 0; i < ends_.size(); ++i)
                    items_.push_back(decode_(text(i)));
                decoded_.store(true, std::memory_order_release);
            });
        }

        mutable std::vector<T> items_;
        mutable std::once_flag once_;
        mutable std::atomic<bool> decoded_{false};
        std::shared_ptr<const char[]> block_;
        qsizetype start_ = 0;
        std::vector<qsizetype> ends_; // in the block
        Decoder decode_ = nullptr;
    };

    // The chunk, copied first when another list shares it. A count of 1 cannot rise
    // behind our back: a new owner can only come from copying this list.
    std::vector<T>* detached(size_t c)
    {
        std::shared_ptr<Chunk>& chunk = chunks_[c];
        if (chunk.use_count() > 1) {
            auto copy = std::make_shared<Chunk>();
            copy->reserve();
            const std::vector<T>& items = chunk->items();
            copy->changing().insert(copy->changing().end(), items.begin(), items.end());
            chunk = std::move(copy);
        }
        return &chunk->changing();
    }

    std::vector<std::shared_ptr<Chunk>> chunks_;
    size_t size_ = 0;
};

using OperationItemList = ChunkedList<OperationItemResult>;

} // namespace dozi
