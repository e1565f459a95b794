#pragma once

#include "common/PositionIterator.h"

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

// The item results of a receipt, kept in chunks shared between copies, and the chunks in
// pages shared the same way: copying a receipt of 200,000 items copies some fifty pointers,
// and changing one item copies only its page's pointers and its chunk. The engine journals
// and streams a receipt after every item, so each version shares all but the changed chunk
// with the one before, and what changed is found without looking at every chunk
// (forEachUnsharedChunk): each write costs the same at the last item as at the first.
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
    static constexpr size_t pageSize = 64;  // chunks

    using value_type = T;
    using size_type = size_t;
    using iterator = PositionIterator<ChunkedList, T>;
    using const_iterator = PositionIterator<const ChunkedList, const T>;

    ChunkedList() = default;
    ChunkedList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    ChunkedList(const std::vector<T>& items) { assign(items.begin(), items.end()); }  // NOLINT: a drop-in for the vector

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](size_t i) const { return chunk(i / chunkSize).items()[i % chunkSize]; }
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
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve();
            addChunk(std::move(chunk));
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
        if (size_ % chunkSize == 0) {
            std::vector<std::shared_ptr<Chunk>>& chunks = detachedPage(pages_.size() - 1).chunks;
            chunks.pop_back();
            if (chunks.empty())
                pages_.pop_back();
        }
    }
    void clear()
    {
        pages_.clear();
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
        addChunk(std::make_shared<Chunk>(std::move(block), start, std::move(ends), decode));
    }

    // Item i's stored text, and the decoder it was added with, while its chunk is unchanged
    // since it was added by appendStored.
    struct Stored {
        QByteArrayView bytes;
        Decoder decode;
    };
    std::optional<Stored> storedText(size_t i) const { return chunk(i / chunkSize).stored(i % chunkSize); }

    // Whether chunk `c` is the very same storage in both lists: its items are then equal
    // without being compared.
    size_t chunkCount() const { return (size_ + chunkSize - 1) / chunkSize; }
    bool sharesChunk(const ChunkedList& other, size_t c) const
    {
        return c < chunkCount() && c < other.chunkCount() && chunkPointer(c) == other.chunkPointer(c);
    }

    // Calls `visit(first, end)` with the item range of each chunk of this list that is not the
    // very same storage in `other`, a list of the same size (say, an earlier version of this
    // one). A page both share is passed over whole, so a list changed in one chunk since it
    // was copied costs a visit of that chunk and a look at each page.
    template <typename Visit>
    void forEachUnsharedChunk(const ChunkedList& other, Visit&& visit) const
    {
        for (size_t p = 0; p < pages_.size(); ++p) {
            if (p < other.pages_.size() && pages_[p] == other.pages_[p])
                continue;
            const std::vector<std::shared_ptr<Chunk>>& chunks = pages_[p]->chunks;
            for (size_t k = 0; k < chunks.size(); ++k) {
                const size_t c = p * pageSize + k;
                if (c < other.chunkCount() && chunks[k] == other.chunkPointer(c))
                    continue;
                visit(c * chunkSize, std::min(size_, (c + 1) * chunkSize));
            }
        }
    }

    friend bool operator==(const ChunkedList& a, const ChunkedList& b)
    {
        if (a.size_ != b.size_)
            return false;
        bool equal = true;
        a.forEachUnsharedChunk(b, [&](size_t first, size_t) {
            const size_t c = first / chunkSize;
            equal = equal && a.chunk(c).items() == b.chunk(c).items();
        });
        return equal;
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

    struct Page {
        std::vector<std::shared_ptr<Chunk>> chunks;  // up to pageSize
    };

    const std::shared_ptr<Chunk>& chunkPointer(size_t c) const { return pages_[c / pageSize]->chunks[c % pageSize]; }
    const Chunk& chunk(size_t c) const { return *chunkPointer(c); }

    // Page `p`, copied first when another list shares it (its chunks stay shared).
    Page& detachedPage(size_t p)
    {
        std::shared_ptr<Page>& page = pages_[p];
        if (page.use_count() > 1)
            page = std::make_shared<Page>(*page);
        return *page;
    }

    void addChunk(std::shared_ptr<Chunk> chunk)
    {
        if (pages_.empty() || pages_.back()->chunks.size() == pageSize) {
            pages_.push_back(std::make_shared<Page>());
            pages_.back()->chunks.reserve(pageSize);
        }
        detachedPage(pages_.size() - 1).chunks.push_back(std::move(chunk));
    }

    // The chunk, copied first when another list shares it or its page. A count of 1 cannot
    // rise behind our back: a new owner can only come from copying this list.
    std::vector<T>* detached(size_t c)
    {
        std::shared_ptr<Chunk>& chunk = detachedPage(c / pageSize).chunks[c % pageSize];
        if (chunk.use_count() > 1) {
            auto copy = std::make_shared<Chunk>();
            copy->reserve();
            const std::vector<T>& items = chunk->items();
            copy->changing().insert(copy->changing().end(), items.begin(), items.end());
            chunk = std::move(copy);
        }
        return &chunk->changing();
    }

    std::vector<std::shared_ptr<Page>> pages_;
    size_t size_ = 0;
};

using OperationItemList = ChunkedList<OperationItemResult>;

} // namespace dozi
