// Result<T>: either a value or an Error. Every fallible operation in the
// core returns one of these instead of throwing across module borders.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "quorvane/error.h"

namespace quorvane {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(data_); }
    const T& value() const& { assert(ok()); return std::get<0>(data_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }

    const Error& error() const { assert(!ok()); return std::get<1>(data_); }
    Error&& take_error() { assert(!ok()); return std::get<1>(std::move(data_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> data_;
};

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Unit) {}
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }
    Error&& take_error() { assert(failed_); return std::move(error_); }

private:
    Error error_{Error::config("")};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quorvane

// Returns the error of a failed Result from the enclosing function.
#define QV_TRY_STATUS(expr)                              \
    do {                                                 \
        auto qv_try_result_ = (expr);                    \
        if (!qv_try_result_.ok()) return qv_try_result_.take_error(); \
    } while (0)
