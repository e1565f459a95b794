/*
 * Carries a function's outcome as either its value or an Error. Both convert implicitly, so a
 * function returns either one directly, and DOZI_TRY hands an error on to a caller whose own
 * Result has another value type. Test ok() before reading: value() and error() assert that their
 * side is the one held.
 */
#pragma once

#include "common/Error.h"

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace dozi {

// A value or the error that stopped it. `Result<void>` carries only success or an error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(const T& value) : state_(value) {}
    Result(T&& value) : state_(std::move(value)) {}
    Result(const Error& error) : state_(error) {}
    Result(Error&& error) : state_(std::move(error)) {}

    // The held type decides the outcome, so `T` must not itself be Error.
    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { assert(ok()); return std::get<T>(state_); }
    T& value() & { assert(ok()); return std::get<T>(state_); }
    // Moves the value out of a Result that is a temporary or was passed through std::move.
    T&& value() && { assert(ok()); return std::get<T>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    const Error& error() const { assert(!ok()); return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

// With no value to store, a flag tells success from failure, and a default-made Result is a
// success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(const Error& error) : error_(error), failed_(true) {}
    Result(Error&& error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

} // namespace dozi

// Propagates a failed Result from the enclosing function.
#define DOZI_TRY(expr)                                   \
    do {                                                 \
        auto&& dozi_try_result_ = (expr);                \
        if (!dozi_try_result_.ok())                      \
            return dozi_try_result_.error();             \
    } while (false)
