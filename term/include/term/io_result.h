// IoResult<T>: what a terminal operation returns, either its value or the
// I/O failure that stopped it, with the failure's text ("write: Broken
// pipe"). The terminal layer has no other kind of error; the program turns
// these into its own error type where it calls in.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quorvane::term {

struct IoError {
    std::string text;

    bool operator==(const IoError&) const = default;
};

template <typename T>
class [[nodiscard]] IoResult {
public:
    IoResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    IoResult(IoError error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(data_); }
    const T& value() const& { assert(ok()); return std::get<0>(data_); }
    const IoError& error() const { assert(!ok()); return std::get<1>(data_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, IoError> data_;
};

template <>
class [[nodiscard]] IoResult<void> {
public:
    IoResult() = default;
    IoResult(IoError error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const IoError& error() const { assert(failed_); return error_; }

private:
    IoError error_;
    bool failed_ = false;
};

using IoStatus = IoResult<void>;

}  // namespace quorvane::term
