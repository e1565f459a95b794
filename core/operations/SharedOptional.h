#pragma once

#include <atomic>
#include <optional>
#include <type_traits>
#include <utility>

namespace dozi {

// An optional value behind one counted pointer, copies sharing it until one is changed: for
// fields an operation keeps per item by the hundred thousand that are often absent (an error,
// tags) or shared between a plan and its receipt (a fingerprint). Eight bytes where a
// std::optional of a fingerprint is sixty-four.
//
// Reads through * and -> never copy. A change goes through edit(), which first copies a value
// another holder shares: a read through a non-const holder must not silently unshare it.
template <typename T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) noexcept {}  // NOLINT: as std::optional
    SharedOptional(const T& value) : d_(new Box{value}) {}  // NOLINT
    SharedOptional(T&& value) : d_(new Box{std::move(value)}) {}  // NOLINT
    SharedOptional(const std::optional<T>& value) : d_(value ? new Box{*value} : nullptr) {}  // NOLINT
    SharedOptional(std::optional<T>&& value) : d_(value ? new Box{std::move(*value)} : nullptr) {}  // NOLINT
    SharedOptional(const SharedOptional& other) noexcept : d_(other.d_) { retain(); }
    SharedOptional(SharedOptional&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
    SharedOptional& operator=(const SharedOptional& other) noexcept
    {
        if (d_ != other.d_) {
            other.retain();
            release();
            d_ = other.d_;
        }
        return *this;
    }
    SharedOptional& operator=(SharedOptional&& other) noexcept
    {
        if (this != &other) {
            release();
            d_ = std::exchange(other.d_, nullptr);
        }
        return *this;
    }
    ~SharedOptional() { release(); }

    bool has_value() const { return d_ != nullptr; }
    explicit operator bool() const { return d_ != nullptr; }
    const T& operator*() const { return d_->value; }
    const T* operator->() const { return &d_->value; }
    const T& value() const
    {
        if (!d_)
            throw std::bad_optional_access();
        return d_->value;
    }
    template <typename U>
    T value_or(U&& fallback) const
    {
        return d_ ? d_->value : T(std::forward<U>(fallback));
    }
    std::optional<T> toOptional() const { return d_ ? std::optional<T>(d_->value) : std::nullopt; }

    // The value to change, this holder's own. Must hold one.
    T& edit()
    {
        if (d_->ref.load(std::memory_order_acquire) > 1) {
            Box* own = new Box{d_->value};
            release();
            d_ = own;
        }
        return d_->value;
    }
    void reset() { release(); }

    // Whether both hold the very same value (copies of one).
    bool isSharedWith(const SharedOptional& other) const { return d_ == other.d_; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        return a.d_ == b.d_ || (a.d_ && b.d_ && a.d_->value == b.d_->value);
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.d_; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!b || a.d_->value == *b);
    }
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, SharedOptional>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
    friend bool operator==(const SharedOptional& a, const U& b)
    {
        return a.d_ && a.d_->value == b;
    }

private:
    struct Box {
        explicit Box(const T& v) : value(v) {}
        explicit Box(T&& v) : value(std::move(v)) {}
        std::atomic<int> ref{1};
        T value;
    };

    void retain() const
    {
        if (d_)
            d_->ref.fetch_add(1, std::memory_order_relaxed);
    }
    void release()
    {
        if (d_ && d_->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete d_;
        d_ = nullptr;
    }

    Box* d_ = nullptr;
};

} // namespace dozi
