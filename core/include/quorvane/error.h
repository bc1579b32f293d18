// Error: the one error type of the core. Its display text is what the
// terminal program shows in its status line, so the wording is fixed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quorvane {

class Error {
public:
    enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

    // Where a connect failed, for the reconnect policy: some failures no
    // retry can mend (a login refused by the login POST itself, the keyring,
    // an account the broker does not manage), others are passing (a proxy
    // refusing the login page's GET, a busy server).
    enum class Origin {
        Unspecified,
        LoginPage,         // the GET of the platform's login page
        LoginPost,         // the login POST itself
        Keyring,           // reading the credentials
        UnmanagedAccount,  // the configured account is not among the login's
    };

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

    // The HTTP status of the answer that failed, when one did.
    const std::optional<long>& http_code() const { return http_code_; }
    // The answer's Retry-After, when it sent one.
    const std::optional<std::chrono::seconds>& retry_after() const { return retry_after_; }
    // The broker's own error code, when it gave one (TWS: 326 for a client
    // id already in use).
    const std::optional<int>& broker_code() const { return broker_code_; }
    Origin origin() const { return origin_; }

    // The same error with these facts added; the display text is unchanged.
    Error with_http(long status, std::optional<std::chrono::seconds> retry_after = std::nullopt) &&;
    Error with_broker_code(int code) &&;
    Error with_origin(Origin origin) &&;

    // The display text, e.g. "config error: Cannot determine home directory".
    std::string to_string() const;

    bool operator==(const Error&) const = default;

private:
    Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
    std::optional<bool> paper_money_;
    std::optional<long> http_code_;
    std::optional<std::chrono::seconds> retry_after_;
    std::optional<int> broker_code_;
    Origin origin_ = Origin::Unspecified;
};

}  // namespace quorvane
