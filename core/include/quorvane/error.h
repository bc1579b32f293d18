// Error: the one error type of the core. Its display text is what the
// terminal program shows in its status line, so the wording is fixed.
#pragma once

#include <optional>
#include <string>

namespace quorvane {

class Error {
public:
    enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

    static Error config(std::string message) { return Error(Kind::Config, std::move(message)); }
    static Error login(std::string message) { return Error(Kind::Login, std::move(message)); }
    static Error http(std::string message) { return Error(Kind::Http, std::move(message)); }
    static Error websocket(std::string message) { return Error(Kind::WebSocket, std::move(message)); }
    static Error json(std::string message) { return Error(Kind::Json, std::move(message)); }
    static Error io(std::string message) { return Error(Kind::Io, std::move(message)); }
    static Error live_account_guard(std::string account, std::optional<bool> paper_money);

    // An HTTP response with an error status: "HTTP {status} from {url}: {body}".
    static Error http_status(long status, const std::string& url, const std::string& body);

    Kind kind() const { return kind_; }
    // The payload text (for LiveAccountGuard, the account id).
    const std::string& message() const { return message_; }
    const std::optional<bool>& paper_money() const { return paper_money_; }

    // The display text, e.g. "config error: Cannot determine home directory".
    std::string to_string() const;

    bool operator==(const Error&) const = default;

private:
    Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
    std::optional<bool> paper_money_;
};

}  // namespace quorvane
