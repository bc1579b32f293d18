// The short-locate operations of DxTradeHandle: ask a locate provider for
// shares to borrow, then accept or decline its offer. Each is one POST with
// an empty body; the outcome arrives later as push messages.
#include <fmt/format.h>

#include "dxtrade/debug_text.h"
#include "dxtrade/handle.h"
#include "dxtrade/percent_encode.h"
#include "dxtrade/secrets.h"
#include "quorvane/debug.h"

// Defines the sls_debug switch that gates every diagnostic line below.
QV_DEFINE_MODULE_DEBUG(sls_debug)

namespace quorvane::dxtrade {
namespace {

void debug(const std::string& line) {
    if (sls_debug()) diagnostic_line(line);
}

}  // namespace

// Sends the empty-bodied POST through api() and turns the outcome into a Status. A transport error
// other than Io, or a response with status 400 or above, becomes an Http error naming `what` with
// the error's message. An Io error, which the client returns for a successful response whose body
// could not be read, counts as success.
Status DxTradeHandle::short_locate_post(const std::string& url, std::string_view what) {
    auto answer = api("POST", url, std::string());
    std::string failure;
    if (!answer.ok()) {
        if (answer.error().kind() != Error::Kind::Io) failure = answer.error().message();
    } else if (answer->is_error()) {
        failure = status_error(*answer).message();
    }
    if (!failure.empty()) {
        debug(fmt::format("[sls] {} failed: {}", what, failure));
        return Error::http(fmt::format("Short locate {} failed: {}", what, failure));
    }
    // Only the issue answer is logged, cut to its first 500 characters; after an Io error there is
    // no body, so an empty text is logged.
    if (what == "issue") {
        debug(fmt::format("[sls] issue response: {}", answer.ok() ? first_chars(answer->body, 500) : ""));
    }
    return {};
}

Status DxTradeHandle::request_short_locate(const std::string& symbol, int64_t quantity) {
    // An absent account id sends an empty accountId; every query value is percent-encoded.
    const std::string url = base_url_ + "/api/shortlocate/issue?accountId=" + percent_encode(account_id().value_or("")) +
                            "&symbol=" + percent_encode(symbol) + "&quantity=" + percent_encode(std::to_string(quantity));
    debug(fmt::format("[sls] POST {}", url));
    return short_locate_post(url, "issue");
}

Status DxTradeHandle::accept_short_locate(const std::string& request_id) {
    // Accept names the request shortLocateOrderId while decline names it locateId; the same
    // request_id fills both.
    const std::string url = base_url_ + "/api/shortlocate/accept?accountId=" +
                            percent_encode(account_id().value_or("")) + "&shortLocateOrderId=" +
                            percent_encode(request_id);
    debug(fmt::format("[sls] POST {} (accept)", url));
    return short_locate_post(url, "accept");
}

Status DxTradeHandle::decline_short_locate(const std::string& request_id) {
    const std::string url = base_url_ + "/api/shortlocate/decline?accountId=" +
                            percent_encode(account_id().value_or("")) + "&locateId=" + percent_encode(request_id);
    debug(fmt::format("[sls] POST {} (decline)", url));
    return short_locate_post(url, "decline");
}

}  // namespace quorvane::dxtrade
