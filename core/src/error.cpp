/*
 * Builds and renders the library's errors: factories for the live-account-guard and HTTP-status
 * errors, rvalue-qualified setters that attach an HTTP code, retry delay, broker code or origin
 * and pass the error on by move, and the text each kind is shown as.
 */
#include "quorvane/error.h"

#include <fmt/format.h>

namespace quorvane {

Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    Error error(Kind::LiveAccountGuard, std::move(account));
    error.paper_money_ = paper_money;
    return error;
}

// The status appears twice: in the message text, and through with_http as the error's HTTP code.
Error Error::http_status(long status, const std::string& url, const std::string& body) {
    return http(fmt::format("HTTP {} from {}: {}", status, url, body)).with_http(status);
}

// Callable only on an rvalue, so a chain like http(...).with_http(status) moves the error through
// without copying it.
Error Error::with_http(long status, std::optional<std::chrono::seconds> retry_after) && {
    http_code_ = status;
    retry_after_ = retry_after;
    return std::move(*this);
}

Error Error::with_broker_code(int code) && {
    broker_code_ = code;
    return std::move(*this);
}

Error Error::with_origin(Origin origin) && {
    origin_ = origin;
    return std::move(*this);
}

std::string Error::to_string() const {
    switch (kind_) {
        case Kind::Config: return "config error: " + message_;
        case Kind::Login: return "login failed: " + message_;
        case Kind::Http: return "HTTP error: " + message_;
        case Kind::WebSocket: return "WebSocket error: " + message_;
        case Kind::Json: return "JSON error: " + message_;
        case Kind::Io: return "IO error: " + message_;
        case Kind::LiveAccountGuard: {
            // Renders the optional flag: absent as None, else Some(true) or Some(false).
            const char* flag = !paper_money_ ? "None" : *paper_money_ ? "Some(true)" : "Some(false)";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). "
                "Set allow_live = true to trade on live accounts.",
                message_, flag);
        }
    }
    // Reached only for a kind value outside the listed cases; the bare message is returned.
    return message_;
}

}  // namespace quorvane
