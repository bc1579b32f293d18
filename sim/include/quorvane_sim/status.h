// The outcome of a simulator operation that can fail: ok, or a code and an
// English message. Errors are values here as everywhere else in the project;
// the protocol fronts turn the code into their own answer (an HTTP status, a
// TWS error message).
#pragma once

#include <string>
#include <utility>

namespace quorvane::sim {

class Status {
public:
    enum class Code {
        Ok,
        Invalid,      // the request itself is malformed or out of range
        NotFound,     // it names an account, symbol, order or locate that does not exist
        Conflict,     // it does not fit the current state (cancel a filled order, ...)
        Unavailable,  // the operation cannot run now (server not started, ...)
    };

    Status() = default;
    static Status ok() { return {}; }
    static Status invalid(std::string message) { return Status(Code::Invalid, std::move(message)); }
    static Status not_found(std::string message) { return Status(Code::NotFound, std::move(message)); }
    static Status conflict(std::string message) { return Status(Code::Conflict, std::move(message)); }
    static Status unavailable(std::string message) { return Status(Code::Unavailable, std::move(message)); }

    bool is_ok() const { return code_ == Code::Ok; }
    explicit operator bool() const { return is_ok(); }
    Code code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

    Code code_ = Code::Ok;
    std::string message_;
};

}  // namespace quorvane::sim
