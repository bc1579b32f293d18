/*
 * Implements DxTradeHandle's operations as REST calls built on base_url_. Requests go through api,
 * which builds the API headers from a cookie-jar snapshot taken under its lock and keeps redirects
 * same-origin, or through api_text, which turns an error status into an error. JSON answers are
 * parsed and read into typed values, and any failure becomes an Io error prefixed "Failed to read
 * JSON: ". Subscriptions and the order-history request only log their outcome under the debug
 * switch and always succeed. The account switch updates the jar under one lock and then the
 * account id under the other.
 */
#include "dxtrade/handle.h"

#include <fmt/format.h>

#include "dxtrade/auth.h"
#include "dxtrade/debug_text.h"
#include "dxtrade/order_request.h"
#include "dxtrade/percent_encode.h"
#include "dxtrade/push_types.h"
#include "dxtrade/secrets.h"
#include "dxtrade/wire_read.h"
#include "quorvane/debug.h"
#include "quorvane/json.h"

// Defines handle_debug(), the switch that gates debug().
QV_DEFINE_MODULE_DEBUG(handle_debug)

namespace quorvane::dxtrade {
namespace {

// Order lines go out whether or not the debug switch is on.
void always(const std::string& line) { diagnostic_line(line); }

void debug(const std::string& line) {
    if (handle_debug()) diagnostic_line(line);
}

// The text of a failed request as the client reports it.
std::string failure_text(const Result<HttpResponse>& response) {
    if (!response.ok()) return response.error().message();
    return status_error(*response).message();
}

Error read_json_error(const Error& error) { return Error::io("Failed to read JSON: " + error.message()); }

// Field indices follow the name list. The id is optional and turned to text when present, and ok()
// is checked once after every read.
Result<SymbolSuggest> suggest_from_json(const Json& value) {
    RecordFields fields(value, {"id", "name", "description", "type"}, "DxTradeSuggest");
    SymbolSuggest suggest;
    if (const Json* id = fields.raw(0)) suggest.id = value_to_string(*id);
    suggest.symbol = fields.text(1);
    suggest.description = fields.text(2);
    suggest.instrumentType = fields.text(3);
    if (!fields.ok()) return Error::json(fields.error());
    return suggest;
}

Result<std::vector<SymbolSuggest>> suggest_response_from_json(const Json& value) {
    if (!value.is_object()) {
        return Error::json("invalid type: " + describe_json(value) + ", expected struct SuggestResponse");
    }
    auto it = value.find("suggests");
    // A missing or null "suggests" is an empty list, not an error.
    if (it == value.end() || it->is_null()) return std::vector<SymbolSuggest>{};
    return array_from_json<SymbolSuggest>(*it, suggest_from_json);
}

}  // namespace

DxTradeHandle::DxTradeHandle(HandleSetup setup)
    : base_url_(std::move(setup.base_url)),
      csrf_token_(std::move(setup.csrf_token)),
      tracking_id_(std::move(setup.tracking_id)),
      default_stock_route_(std::move(setup.default_stock_route)),
      client_(std::move(setup.client)),
      allow_live_(setup.allow_live),
      snapshot_(std::move(setup.snapshot)),
      jar_(std::move(setup.jar)),
      account_id_(std::move(setup.account_id)) {}

// Only the cookie string is read under the jar lock, and the headers are built after it is
// released.
HeaderList DxTradeHandle::auth_headers() const {
    std::string cookie;
    {
        std::lock_guard lock(jar_mutex_);
        cookie = jar_.to_header_string();
    }
    return api_headers(base_url_, csrf_token_, tracking_id_, cookie);
}

// Returns a copy under the lock, because switch_account may change the id from another thread.
std::optional<std::string> DxTradeHandle::account_id() const {
    std::lock_guard lock(account_mutex_);
    return account_id_;
}

Result<HttpResponse> DxTradeHandle::api(std::string_view method, const std::string& url,
                                        const std::optional<std::string>& body) {
    // The requests carry the session's cookie and CSRF token: they never
    // follow a redirect to another server.
    return client_->send(method, url, auth_headers(), body, RedirectScope::SameOrigin);
}

Result<std::string> DxTradeHandle::api_text(std::string_view method, const std::string& url,
                                            const std::optional<std::string>& body) {
    auto response = api(method, url, body);
    if (!response.ok()) return response.take_error();
    if (response->is_error()) return status_error(*response);
    return std::move(response->body);
}

// The account is read once, so both POSTs carry the same body even if a switch happens meanwhile.
Result<std::string> DxTradeHandle::submit_order(const OrderRequest& order) {
    const std::optional<std::string> account = account_id();
    const std::string body = order_body(order, account, default_stock_route_, order_request_id(tracking_id_));
    always(fmt::format("[order] payload: {}", body));

    const std::string precheck_url = base_url_ + "/api/prospectiveMetrics/orders/single";
    always(fmt::format("[order] POST {} (pre-check)", precheck_url));
    auto precheck = api("POST", precheck_url, body);
    // There are three outcomes: an accepted answer logs at most 500 characters, an Io error logs
    // an empty response line, and anything else logs the failure. None of them stops the order.
    if (precheck.ok() && !precheck->is_error()) {
        always(fmt::format("[order] pre-check response: {}", first_chars(precheck->body, 500)));
    } else if (!precheck.ok() && precheck.error().kind() == Error::Kind::Io) {
        always("[order] pre-check response: ");  // answered, but the body could not be read
    } else {
        // The pre-check only informs: the order goes out whatever it says.
        always(fmt::format("[order] pre-check failed (continuing): {}", failure_text(precheck)));
    }

    const std::string order_url = base_url_ + "/api/orders/single";
    always(fmt::format("[order] POST {} (order)", order_url));
    // The order POST's answer or error is the result.
    return api_text("POST", order_url, body);
}

Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id, const std::string& order_key) {
    // Both values are percent-encoded into the query, and order_key travels as orderChainId.
    const std::string url = base_url_ + "/api/orders/cancel?accountId=" + percent_encode(account_id) +
                            "&orderChainId=" + percent_encode(order_key);
    return api_text("DELETE", url);
}

Result<std::string> DxTradeHandle::close_position(const std::string& position_ref, const std::string& symbol) {
    const std::string body = close_position_body(account_id(), position_ref, symbol, close_request_id());
    return api_text("POST", base_url_ + "/api/positions/close", body);
}

// Each of the three steps returns its own error. Transport and status errors pass unchanged, while
// parse and shape errors get the JSON prefix.
Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& text) {
    auto answer = api_text("GET", base_url_ + "/api/suggest?text=" + percent_encode(text));
    if (!answer.ok()) return answer.take_error();
    auto json = parse_json(*answer);
    if (!json.ok()) return read_json_error(json.error());
    auto suggests = suggest_response_from_json(*json);
    if (!suggests.ok()) return read_json_error(suggests.error());
    return suggests;
}

Result<Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) {
    auto answer = api_text("GET", base_url_ + "/api/instruments/info?symbol=" + percent_encode(symbol) +
                                      "&timezoneOffset=-300&withExDividends=true");
    if (!answer.ok()) return answer.take_error();
    auto json = parse_json(*answer);
    if (!json.ok()) return read_json_error(json.error());
    auto instrument = instrument_from_json(*json);
    if (!instrument.ok()) return read_json_error(instrument.error());
    return instrument;
}

Status DxTradeHandle::switch_account(const std::string& account_id) {
    {
        // The lock is held across the request because switch_account updates jar_ with the cookies
        // it receives.
        std::lock_guard lock(jar_mutex_);
        auto answer = dxtrade::switch_account(*client_, base_url_, csrf_token_, account_id, jar_);
        if (!answer.ok()) return answer.take_error();
        // On refusal the account id is left unchanged and the error carries the scrubbed answer
        // body.
        if (answer->refused()) {
            return Error::http_status(answer->status, answer->url, scrub(answer->body));
        }
    }
    // The jar lock is already released here, so the two locks are never held together.
    std::lock_guard lock(account_mutex_);
    account_id_ = account_id;
    return {};
}

void DxTradeHandle::subscription_put(const std::string& url, const std::string& body, std::string_view tag,
                                     std::string_view what) {
    debug(fmt::format("[{}] PUT {} body={}", tag, url, body));
    auto answer = api("PUT", url, body);
    if (answer.ok() && !answer->is_error()) {
        debug(fmt::format("[{}] {} response: {}", tag, what, first_chars(answer->body, 500)));
    } else {
        debug(fmt::format("[{}] {} failed: {}", tag, what, failure_text(answer)));
    }
}

// The same list is sent to both endpoints. Failures are only logged, so this always succeeds.
Status DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    const Json list(symbols);
    subscription_put(base_url_ + "/api/instruments/subscribeInstrumentSymbols",
                     compact_text(Json{{"instruments", list}}), "instruments", "subscribe");
    Json quotes = Json::object();
    quotes["symbolsToAdd"] = list;
    quotes["symbolsToRemove"] = Json::array();  // nothing is ever unsubscribed
    subscription_put(base_url_ + "/api/marketdata", compact_text(quotes), "quotes", "marketdata subscribe");
    return {};
}

Result<std::vector<Position>> DxTradeHandle::get_positions() {
    // Without a snapshot nothing is kept, so the list is empty rather than an error.
    if (!snapshot_) return std::vector<Position>{};
    return snapshot_->positions(account_id());
}

Result<std::vector<Order>> DxTradeHandle::get_orders() {
    if (!snapshot_) return std::vector<Order>{};
    return snapshot_->orders(account_id());
}

Status DxTradeHandle::request_order_history(int64_t from_ms, int64_t to_ms) {
    const std::string url = base_url_ + "/api/orders/historyToOrders?from=" + percent_encode(std::to_string(from_ms)) +
                            "&to=" + percent_encode(std::to_string(to_ms));
    debug(fmt::format("[orders] POST {}", url));
    // An empty body string, not nullopt, so a body is sent with the POST. The outcome is only
    // logged and the status is always success.
    auto answer = api("POST", url, std::string());
    if (answer.ok() && !answer->is_error()) {
        debug("[orders] historyToOrders request accepted");
    } else {
        debug(fmt::format("[orders] historyToOrders failed: {}", failure_text(answer)));
    }
    return {};
}

}  // namespace quorvane::dxtrade
