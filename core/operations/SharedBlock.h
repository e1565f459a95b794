#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

namespace dozi {

// An unchangeable block of bytes behind one counted pointer, copies sharing it: for the values
// an operation keeps per item by the hundred thousand. Eight bytes of header before the bytes
// (a digest's 32 then take the allocator's 48-byte size, not its 64); `form` says how they are
// to be read, one of four.
template <typename Form>
struct SharedBlock {
    static constexpr quint32 maxBytes = (quint32(1) << 30) - 1;

    std::atomic<int> ref;
    quint32 bytes : 30;
    quint32 formBits : 2;

    Form form() const { return static_cast<Form>(formBits); }

    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

// What a block holds beyond plain bytes ends here before the block is freed.
struct PlainBlockBytes {
    template <typename Block>
    void operator()(Block*) const {}
};

// The one pointer to a shared block, counted; `Destroy` ends what the holder placed in it.
template <typename Form, typename Destroy = PlainBlockBytes>
class SharedBlockPtr {
public:
    using Block = SharedBlock<Form>;

    SharedBlockPtr() = default;
    SharedBlockPtr(const SharedBlockPtr& other) noexcept : d_(other.d_) { retain(); }
    SharedBlockPtr(SharedBlockPtr&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
    SharedBlockPtr& operator=(const SharedBlockPtr& other) noexcept
    {
        if (d_ != other.d_) {
            other.retain();
            release();
            d_ = other.d_;
        }
        return *this;
    }
    SharedBlockPtr& operator=(SharedBlockPtr&& other) noexcept
    {
        if (this != &other) {
            release();
            d_ = std::exchange(other.d_, nullptr);
        }
        return *this;
    }
    ~SharedBlockPtr() { release(); }

    // A new block, counted once, with room for `bytes` bytes after its header (not yet written).
    static SharedBlockPtr make(Form form, qsizetype bytes)
    {
        if (bytes < 0 || bytes > qsizetype(Block::maxBytes) || quint32(form) > 3)
            throw std::length_error("SharedBlock");
        void* memory = ::operator new(sizeof(Block) + size_t(bytes));
        auto* block = new (memory) Block;
        block->ref.store(1, std::memory_order_relaxed);
        block->formBits = quint32(form);
        block->bytes = quint32(bytes);
        SharedBlockPtr made;
        made.d_ = block;
        return made;
    }

    void reset() { release(); }
    Block* operator->() const { return d_; }
    Block* get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }
    friend bool operator==(const SharedBlockPtr& a, const SharedBlockPtr& b) { return a.d_ == b.d_; }

private:
    void retain() const
    {
        if (d_)
            d_->ref.fetch_add(1, std::memory_order_relaxed);
    }
    void release()
    {
        if (d_ && d_->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Destroy()(d_);
            d_->~Block();
            ::operator delete(static_cast<void*>(d_));
        }
        d_ = nullptr;
    }

    Block* d_ = nullptr;
};

} // namespace dozi
