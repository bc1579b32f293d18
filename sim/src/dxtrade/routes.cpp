// The platform's HTTP side: the login page, the login, and the REST API.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "dxtrade/gzip.h"
#include "dxtrade/order_body.h"
#include "dxtrade/platform.h"
#include "dxtrade/url.h"
#include "server/journal.h"

namespace quorvane::sim {
namespace {

// At this many sessions, serving the login page to a new visitor first removes one session that is
// not logged in.
constexpr std::size_t MAX_SESSIONS = 1000;
constexpr std::size_t MAX_SUGGESTIONS = 20;

// Every API error has the same body, {"errorCode":...,"errorMessage":...}, with the given HTTP
// status.
HttpResponse error_json(int status, std::string_view code, std::string_view message) {
    wire::Json j;
    j["errorCode"] = code;
    j["errorMessage"] = message;
    return HttpResponse::json(status, wire::dump(j));
}

HttpResponse account_not_available(const std::string& account) {
    return error_json(403, "ACCOUNT_NOT_AVAILABLE", "Account " + account + " is not available");
}

// Callers pass only failed statuses; Ok maps to an empty 200 for completeness, and any code not
// listed falls through to a 500.
HttpResponse from_status(const Status& status) {
    switch (status.code()) {
        case Status::Code::Ok: return HttpResponse::json(200, "{}");
        case Status::Code::Invalid: return error_json(400, "INVALID_REQUEST", status.message());
        case Status::Code::NotFound: return error_json(404, "NOT_FOUND", status.message());
        case Status::Code::Conflict: return error_json(409, "INVALID_STATE", status.message());
        case Status::Code::Unavailable: return error_json(503, "UNAVAILABLE", status.message());
    }
    return error_json(500, "INTERNAL_ERROR", status.message());
}

// The platform's refusals by HTTP status, as the login answers them in the
// refusal fault mode.
HttpResponse login_refusal(int status, std::chrono::seconds retry_after) {
    HttpResponse refusal;
    switch (status) {
        case 401: refusal = error_json(401, "UNAUTHORIZED", "Invalid credentials"); break;
        case 403: refusal = error_json(403, "FORBIDDEN", "Login is not allowed for this user"); break;
        case 429: refusal = error_json(429, "TOO_MANY_REQUESTS", "Too many login attempts, try again later"); break;
        case 503: refusal = error_json(503, "SERVICE_UNAVAILABLE", "The platform is not available, try again later"); break;
        default: refusal = error_json(status, "LOGIN_REFUSED", "Login refused"); break;
    }
    // Retry-After is added only for a positive number of seconds and is written as whole seconds.
    if (retry_after.count() > 0) refusal.headers.emplace_back("Retry-After", std::to_string(retry_after.count()));
    return refusal;
}

// from_chars must consume the whole string: "12x", " 12", "+12" and out-of-range values give
// nullopt, while "-5" parses to -5.
std::optional<std::int64_t> parse_integer(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Ids must be positive, so "0" and "-3" are rejected like non-numbers.
std::optional<std::uint64_t> parse_id(const std::optional<std::string>& text) {
    auto value = parse_integer(text);
    if (!value || *value <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// The CSRF token is inserted into the meta tag as given; the pages here pass a UUID from
// random_uuid.
std::string login_page_html(const std::string& csrf) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"csrf\" content=\"" + csrf + "\">\n"
           "<title>DXtrade \xE2\x80\x94 Sign in</title>\n</head>\n<body>\n"
           "<form id=\"login\" method=\"post\" action=\"/api/auth/login\">\n"
           "<label>Username <input name=\"username\" autocomplete=\"username\"></label>\n"
           "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\"></label>\n"
           "<button type=\"submit\">Sign in</button>\n</form>\n"
           "<p class=\"note\">quorvane-sim: a simulated DXtrade platform on loopback.</p>\n</body>\n</html>\n";
}

}  // namespace

HttpResponse DxtradePlatform::handle(const HttpRequest& request) {
    log_request(request);
    HttpResponse response = route(request);
    // An unanswered request gets no delay, no response log and no compression; flush still runs so
    // any work the route started goes out.
    if (response.never_answer) {
        log_no_answer(request);
        flush();
        return response;
    }
    // The delay applies to every answered response, errors included.
    response.delay = faults_.delay;
    log_response(request, response);
    // The response is logged before compression, so the log shows the plain body; compression
    // happens only when the client accepts gzip and gzip_compress succeeds, and otherwise the body
    // goes out uncompressed.
    if (faults_.gzip && !response.body.empty()) {
        auto accept = request.header("Accept-Encoding");
        if (accept && accepts_gzip(*accept)) {
            if (auto packed = gzip_compress(response.body)) {
                response.body = std::move(*packed);
                response.headers.emplace_back("Content-Encoding", "gzip");
                response.headers.emplace_back("Vary", "Accept-Encoding");
            }
        }
    }
    flush();
    return response;
}

HttpResponse DxtradePlatform::route(const HttpRequest& request) {
    const std::string& path = request.path;
    const std::string& method = request.method;

    // The root serves the login page directly unless the redirect fault sends a 302 to /web/login
    // instead.
    if (path == "/" && method == "GET") {
        if (!faults_.redirect_root) return login_page(request);
        HttpResponse redirect = HttpResponse::text(302, "text/html;charset=UTF-8", "<a href=\"/web/login\">Sign in</a>\n");
        redirect.headers.emplace_back("Location", "/web/login");
        return redirect;
    }
    if (path == "/web/login" && method == "GET") return login_page(request);
    if (path == "/client/connector") return error_json(400, "UPGRADE_REQUIRED", "The push channel is a WebSocket");
    // Anything outside /api/ that is not matched above gets a plain-text 404, not a JSON error.
    if (path.rfind("/api/", 0) != 0) return HttpResponse::text(404, "text/plain;charset=UTF-8", "Not found\n");

    // Login is handled before the session and CSRF checks, since a client has no auth token until
    // it succeeds.
    if (path == "/api/auth/login") {
        if (method != "POST") return error_json(405, "METHOD_NOT_ALLOWED", "Use POST");
        return login(request);
    }

    struct Route {
        const char* method;
        const char* path;
        Handler handler;
    };
    // Paths are matched exactly; one path could be listed under several methods, and the loop
    // records whether the path exists apart from whether the method matches.
    static const Route ROUTES[] = {
        {"POST", "/api/accounts/switch", &DxtradePlatform::switch_account},
        {"POST", "/api/prospectiveMetrics/orders/single", &DxtradePlatform::precheck},
        {"POST", "/api/orders/single", &DxtradePlatform::place_order},
        {"DELETE", "/api/orders/cancel", &DxtradePlatform::cancel_order},
        {"POST", "/api/positions/close", &DxtradePlatform::close_position},
        {"GET", "/api/suggest", &DxtradePlatform::suggest},
        {"GET", "/api/instruments/info", &DxtradePlatform::instrument_info},
        {"PUT", "/api/instruments/subscribeInstrumentSymbols", &DxtradePlatform::subscribe_instruments},
        {"PUT", "/api/marketdata", &DxtradePlatform::market_data},
        {"POST", "/api/orders/historyToOrders", &DxtradePlatform::order_history},
        {"PUT", "/api/userSettings", &DxtradePlatform::user_settings},
        {"POST", "/api/shortlocate/issue", &DxtradePlatform::locate_issue},
        {"POST", "/api/shortlocate/accept", &DxtradePlatform::locate_accept},
        {"POST", "/api/shortlocate/decline", &DxtradePlatform::locate_decline},
    };
    const Route* found = nullptr;
    bool path_known = false;
    for (const Route& r : ROUTES) {
        if (path != r.path) continue;
        path_known = true;
        if (method == r.method) found = &r;
    }
    // An unknown /api/ path is a 404 before any authentication, while a known path with the wrong
    // method only gets 405 after the session and CSRF checks pass: GET /api/orders/single while
    // logged out gives 401.
    if (!path_known) return error_json(404, "NOT_FOUND", "No such endpoint: " + path);

    // As the real platform: a session first, then the CSRF token, then the method.
    WebSession* session = session_by_auth(request);
    if (!session) return error_json(401, "UNAUTHORIZED", "Not logged in");
    const auto csrf = request.header("X-CSRF-Token");
    if (!csrf || *csrf != session->csrf) return error_json(403, "CSRF_INVALID", "Missing or wrong X-CSRF-Token");
    if (!found) return error_json(405, "METHOD_NOT_ALLOWED", "Method not allowed for " + path);
    // Handlers are member-function pointers called on this platform with the session that was
    // checked above.
    return (this->*(found->handler))(request, *session);
}

// ---------------------------------------------------------------- login

HttpResponse DxtradePlatform::login_page(const HttpRequest& request) {
    // A visitor that already has a session cookie keeps its session and CSRF token; a new session
    // is made only when none matches.
    WebSession* session = session_by_cookie(request);
    if (!session) {
        // Eviction removes just the first not-logged-in session found; if every session is logged
        // in, none is removed and the new one is added anyway.
        if (sessions_.size() >= MAX_SESSIONS) {
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
                if (!it->second.logged_in) {
                    sessions_.erase(it);
                    break;
                }
        }
        WebSession fresh;
        fresh.id = next_session_++;
        // The cookie is 16 random bytes as 32 hex digits, and the CSRF token is a fresh UUID.
        fresh.cookie = random_hex(16);
        fresh.csrf = random_uuid();
        session = &sessions_.emplace(fresh.id, fresh).first->second;
    }
    HttpResponse page = HttpResponse::text(200, "text/html;charset=UTF-8", login_page_html(session->csrf));
    // The session cookie is set again every time the page is served.
    page.headers.emplace_back("Set-Cookie", "JSESSIONID=" + session->cookie + cookie_attributes(request));
    return page;
}

HttpResponse DxtradePlatform::login(const HttpRequest& request) {
    ++counts_.logins;
    HttpResponse answer = log_in(request);
    // A 200 answer whose body lacks "successful":true (wrong credentials or the disabled-login
    // mode) also counts as refused. This needs wire::dump to write that pair without spaces.
    if (answer.status != 200 || answer.body.find("\"successful\":true") == std::string::npos) ++counts_.logins_refused;
    return answer;
}

HttpResponse DxtradePlatform::log_in(const HttpRequest& request) {
    // The refusal fault answers before the session and the body are checked, so it hits every
    // login attempt.
    if (faults_.login_status != 0) return login_refusal(faults_.login_status, faults_.login_retry_after);
    WebSession* session = session_by_cookie(request);
    // The login must carry the cookie from the login page; a token-only client gets 401 here.
    if (!session) return error_json(401, "SESSION_REQUIRED", "Open the login page first");
    // Parsing without exceptions turns malformed JSON into a value that fails the is_object check,
    // giving the 400 below.
    const auto body = wire::Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body["username"].is_string() ||
        !body.contains("password") || !body["password"].is_string())
        return error_json(400, "INVALID_REQUEST", "Expected {\"password\":...,\"username\":...}");

    const bool matches = body["username"].get<std::string>() == options_.user &&
                         body["password"].get<std::string>() == options_.password;
    wire::Json info;
    // Both refusals answer 200 and report failure inside loginInfoTO; the disabled-login mode wins
    // over wrong credentials in both the code and the message.
    if (faults_.refuse_login || !matches) {
        info["successful"] = false;
        info["errorCode"] = faults_.refuse_login ? "LOGIN_DISABLED" : "INVALID_CREDENTIALS";
        info["errorMessage"] = faults_.refuse_login ? "Login is disabled" : "Invalid username or password";
        wire::Json j;
        j["loginInfoTO"] = std::move(info);
        return HttpResponse::json(200, wire::dump(j));
    }

    session->logged_in = true;
    // Each successful login issues a new 48-hex-digit auth token (24 bytes).
    session->auth = random_hex(24);
    // A re-login keeps the account chosen before; only a session without one gets the first
    // account.
    if (session->current_account.empty() && !market_.accounts().empty())
        session->current_account = market_.accounts().front().id;
    info["successful"] = true;
    info["login"] = options_.user;
    info["locale"] = "en_US";
    info["passwordExpired"] = false;
    wire::Json j;
    j["loginInfoTO"] = std::move(info);
    HttpResponse response = HttpResponse::json(200, wire::dump(j));
    response.headers.emplace_back("Set-Cookie", "DXT_SESSION=" + session->auth + cookie_attributes(request));
    response.headers.emplace_back("Set-Cookie", "DXT_LOCALE=en_US" + cookie_attributes(request));
    return response;
}

HttpResponse DxtradePlatform::switch_account(const HttpRequest& request, WebSession& session) {
    const std::string account = request.query_value("accountId").value_or("");
    // The refusal mode answers before the account is looked up, so even a valid account is
    // refused.
    if (faults_.refuse_switch) return error_json(403, "FORBIDDEN", "Account switching is refused");
    if (!market_.find_account(account)) return account_not_available(account);
    session.current_account = account;
    // Every push channel opened with this web session gets ACCOUNT_SWITCHED followed by the new
    // account's data; channels of other sessions are left alone.
    for (PushConnection* connection : hub_.connections()) {
        if (connection->session != session.id) continue;
        wire::Json body;
        body["accountId"] = account;
        send(*connection, "ACCOUNT_SWITCHED", body, &account);
        send_account_data(*connection, account);
    }
    wire::Json j;
    j["accountId"] = account;
    HttpResponse response = HttpResponse::json(200, wire::dump(j));
    response.headers.emplace_back("Set-Cookie", "DXT_ACCOUNT=" + account + cookie_attributes(request));
    return response;
}

// ---------------------------------------------------------------- orders

HttpResponse DxtradePlatform::precheck(const HttpRequest& request, WebSession&) {
    // The forced 500 comes before body validation, so even an invalid body gets it.
    if (faults_.precheck_500) return error_json(500, "INTERNAL_ERROR", "Pre-check failed");
    ParsedOrder parsed = parse_order_body(request.body);
    if (!parsed.error.empty()) return error_json(400, "INVALID_REQUEST", parsed.error);
    const OrderRequest& order = parsed.request;
    if (!market_.find_account(order.account)) return account_not_available(order.account);
    const Quote* quote = market_.quote(order.symbol);
    if (!quote) return error_json(404, "INSTRUMENT_NOT_FOUND", "Unknown symbol " + order.symbol);
    // Without a limit, a buy is valued at the ask and a sell at the bid: buying 100 at an ask of
    // 50.25 gives 5025, and a margin rate of 0.25 gives 1256.25.
    const double price = order.limit_price.value_or(order.side == Side::Buy ? quote->ask : quote->bid);
    const double value = order.quantity * price;
    const AccountMetrics metrics = market_.metrics(order.account);
    const double margin = value * market_.config().initial_margin_rate;

    wire::Json j;
    j["accountId"] = order.account;
    j["requestId"] = parsed.request_id;
    j["orderValue"] = wire::cents(value);
    j["initialMarginChange"] = wire::cents(margin);
    j["availableFundsAfter"] = wire::cents(metrics.available_funds - margin);
    // Buying power is compared with the full order value, not with the margin.
    j["sufficientBuyingPower"] = value <= metrics.buying_power;
    j["commission"] = 0.0;
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::place_order(const HttpRequest& request, WebSession& session) {
    // Every request is counted, including unparseable ones; a parse error is still journaled below
    // using the fields that were parsed.
    ++counts_.orders;
    ParsedOrder parsed = parse_order_body(request.body);
    std::optional<Quote> quote;
    // The quote is copied into an optional, so the journal keeps the quote as it was when the
    // request arrived, even after placing the order moves the market.
    if (const Quote* q = market_.quote(parsed.request.symbol)) quote = *q;
    const std::int64_t arrived = now();
    const auto journal = [&](const std::string& outcome, const std::string& order_id = {}) {
        journal_received(request, session, parsed.request, parsed.request_id, outcome, order_id, quote, arrived);
    };
    // Read and never answered: nothing is made, or (the answer lost) the
    // order is made all the same and its ORDERS pushes follow.
    HttpResponse hang;
    hang.never_answer = true;
    bool answered = true;
    // In this mode every order is journaled as unanswered and nothing is placed.
    if (faults_.order_never_answers) {
        journal("unanswered");
        return hang;
    }
    // The counter is used up one order at a time: at 2, the next two orders get no answer. With
    // unanswered_orders_placed set they are still placed, so their pushes go out while the HTTP
    // answer never comes.
    if (faults_.unanswered_orders > 0) {
        --faults_.unanswered_orders;
        if (!faults_.unanswered_orders_placed) {
            journal("unanswered");
            return hang;
        }
        answered = false;
    }
    // Each refusal is journaled with its status and body; an unanswered order hangs instead of
    // returning the refusal.
    const auto refused = [&](HttpResponse refusal) {
        journal(std::string(answered ? "" : "unanswered, ") + "refused: " + std::to_string(refusal.status) + " " +
                refusal.body);
        return answered ? refusal : hang;
    };
    if (!parsed.error.empty()) return refused(error_json(400, "INVALID_REQUEST", parsed.error));
    if (!market_.find_account(parsed.request.account)) return refused(account_not_available(parsed.request.account));
    const PlaceOutcome outcome = market_.place_order(parsed.request);
    if (!outcome.status) return refused(from_status(outcome.status));
    const Order* order = market_.find_order(outcome.order_id);
    // The journal entry is written before the answer and also for orders that were placed but get
    // no answer.
    journal(answered ? "placed" : "unanswered, placed", std::to_string(order->id));
    if (!answered) return hang;
    wire::Json j;
    j["orderId"] = order->id;
    j["orderChainId"] = order->chain_id;
    j["requestId"] = parsed.request_id;
    j["status"] = to_string(order->status);
    if (!order->reject_reason.empty()) j["rejectReason"] = order->reject_reason;
    return HttpResponse::json(200, wire::dump(j));
}

// Writes one received-order entry to the inspection log; bid and ask keep their defaults when no
// quote was captured.
void DxtradePlatform::journal_received(const HttpRequest& request, const WebSession& session,
                                       const OrderRequest& order, const std::string& request_id,
                                       const std::string& outcome, const std::string& order_id,
                                       const std::optional<Quote>& quote, std::int64_t arrived_ms) {
    ReceivedOrder received;
    received.listener = "dxtrade";
    received.connection = request.connection;
    received.session = session.id;
    received.account = order.account;
    received.symbol = order.symbol;
    received.side = std::string(to_string(order.side));
    received.quantity = order.quantity;
    received.type = std::string(to_string(order.type));
    received.limit_price = order.limit_price;
    received.tif = std::string(to_string(order.tif));
    received.reference = request_id;
    received.order_id = order_id;
    if (quote) {
        received.bid = quote->bid;
        received.ask = quote->ask;
    }
    received.arrived_ms = arrived_ms;
    received.outcome = outcome;
    log_.add(journal_entry(received));
}

HttpResponse DxtradePlatform::cancel_order(const HttpRequest& request, WebSession&) {
    const std::string account = request.query_value("accountId").value_or("");
    if (!market_.find_account(account)) return account_not_available(account);
    // Cancels are addressed by order chain id, which is looked up within the given account to find
    // the order to cancel.
    const auto chain = parse_id(request.query_value("orderChainId"));
    if (!chain) return error_json(400, "INVALID_REQUEST", "orderChainId must be an order chain id");
    const Order* order = market_.find_order_by_chain(account, *chain);
    if (!order) return error_json(404, "ORDER_NOT_FOUND", "No order chain " + std::to_string(*chain) + " in account " + account);
    if (Status s = market_.cancel_order(account, order->id); !s) return from_status(s);
    wire::Json j;
    j["orderChainId"] = *chain;
    j["result"] = "CANCELED";
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::close_position(const HttpRequest& request, WebSession& session) {
    ParsedClose parsed = parse_close_body(request.body);
    if (!parsed.error.empty()) return error_json(400, "INVALID_REQUEST", parsed.error);
    // An empty account in the body falls back to the session's current account.
    const std::string account = parsed.account.empty() ? session.current_account : parsed.account;
    if (!market_.find_account(account)) return account_not_available(account);
    std::string symbol;
    // A position code, when given, is compared as the decimal string of position.code; otherwise
    // the symbol is matched. If several positions match, the last one wins.
    for (const Position& position : market_.positions(account)) {
        const bool by_code = !parsed.position_code.empty() && std::to_string(position.code) == parsed.position_code;
        const bool by_symbol = parsed.position_code.empty() && position.symbol == parsed.symbol;
        if (by_code || by_symbol) symbol = position.symbol;
    }
    if (symbol.empty())
        return error_json(404, "POSITION_NOT_FOUND",
                          "No open position " + (parsed.position_code.empty() ? parsed.symbol : parsed.position_code) +
                              " in account " + account);
    std::optional<Quote> quote;
    if (const Quote* q = market_.quote(symbol)) quote = *q;
    const std::int64_t arrived = now();
    const Position* held = market_.position(account, symbol);
    OrderRequest closing;
    closing.account = account;
    closing.symbol = symbol;
    // This request exists only for the journal: a short position (negative quantity) is closed by
    // a buy, a long one by a sell, for the absolute quantity; with no position found it records a
    // sell of 0.
    closing.side = held && held->quantity < 0.0 ? Side::Buy : Side::Sell;
    closing.type = OrderType::Market;
    closing.quantity = held ? std::fabs(held->quantity) : 0.0;
    // The close is journaled whether it succeeds or not, with the order id left empty when the
    // outcome has id 0.
    const PlaceOutcome outcome = market_.close_position(account, symbol, std::nullopt, parsed.request_id);
    journal_received(request, session, closing, parsed.request_id,
                     outcome.status ? "placed" : "refused: " + outcome.status.message(),
                     outcome.order_id != 0 ? std::to_string(outcome.order_id) : std::string(), quote, arrived);
    if (!outcome.status) return from_status(outcome.status);
    wire::Json j;
    j["requestId"] = parsed.request_id;
    j["orderId"] = outcome.order_id;
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::order_history(const HttpRequest& request, WebSession& session) {
    const auto from = parse_integer(request.query_value("from"));
    const auto to = parse_integer(request.query_value("to"));
    // Both bounds are required; equal bounds are allowed.
    if (!from || !to || *from > *to) return error_json(400, "INVALID_REQUEST", "from and to must be milliseconds, from <= to");
    // The history goes to every push channel channels_for returns, for the session's current
    // account, and the HTTP body stays an empty object.
    for (PushConnection* connection : channels_for(request, session))
        send_orders(*connection, session.current_account, true, *from, *to);
    return HttpResponse::json(200, "{}");
}

// ---------------------------------------------------------------- instruments and market data

HttpResponse DxtradePlatform::suggest(const HttpRequest& request, WebSession&) {
    const std::string text = request.query_value("text").value_or("");
    wire::Json list = wire::Json::array();
    // At most 20 suggestions are returned; an empty or missing text is passed to the search as an
    // empty string.
    for (const SymbolSpec* symbol : market_.search(text, MAX_SUGGESTIONS)) list.push_back(wire::suggest(*symbol, faults_.non_ascii));
    wire::Json j;
    j["suggests"] = std::move(list);
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::instrument_info(const HttpRequest& request, WebSession&) {
    const std::string symbol = request.query_value("symbol").value_or("");
    const SymbolSpec* spec = market_.find_symbol(symbol);
    if (!spec) return error_json(404, "INSTRUMENT_NOT_FOUND", "Unknown symbol " + symbol);
    return HttpResponse::json(200, wire::dump(wire::instrument(*spec, faults_.non_ascii)));
}

HttpResponse DxtradePlatform::subscribe_instruments(const HttpRequest& request, WebSession& session) {
    const auto body = wire::Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("instruments") || !body["instruments"].is_array())
        return error_json(400, "INVALID_REQUEST", "Expected {\"instruments\":[...]}");
    wire::Json details = wire::Json::array();
    wire::Json unknown = wire::Json::array();
    for (const auto& item : body["instruments"]) {
        // Items that are not strings or not known symbols are echoed back unchanged in
        // unknownSymbols.
        const SymbolSpec* spec = item.is_string() ? market_.find_symbol(item.get<std::string>()) : nullptr;
        if (spec) details.push_back(wire::instrument(*spec, faults_.non_ascii));
        else unknown.push_back(item);
    }
    // INSTRUMENTS is pushed only when at least one symbol is known; the count includes duplicates,
    // and no symbols are added to the connections' subscription sets.
    if (!details.empty())
        for (PushConnection* connection : channels_for(request, session)) send(*connection, "INSTRUMENTS", details);
    wire::Json j;
    j["subscribed"] = details.size();
    j["unknownSymbols"] = std::move(unknown);
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::market_data(const HttpRequest& request, WebSession& session) {
    const auto body = wire::Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("symbolsToAdd") || !body["symbolsToAdd"].is_array() ||
        (body.contains("symbolsToRemove") && !body["symbolsToRemove"].is_array()))
        return error_json(400, "INVALID_REQUEST", "Expected {\"symbolsToAdd\":[...],\"symbolsToRemove\":[...]}");
    std::vector<const Quote*> added;
    wire::Json unknown = wire::Json::array();
    // The channels are looked up once, so every add and remove below applies to the same set.
    const std::vector<PushConnection*> channels = channels_for(request, session);
    for (const auto& item : body["symbolsToAdd"]) {
        const Quote* quote = item.is_string() ? market_.quote(item.get<std::string>()) : nullptr;
        if (!quote) {
            unknown.push_back(item);
            continue;
        }
        added.push_back(quote);
        // Every channel of the request gets the symbol, keyed by the quote's own symbol.
        for (PushConnection* connection : channels) connection->symbols.insert(quote->symbol);
    }
    // Removals run after additions, so a symbol listed in both ends up unsubscribed.
    if (body.contains("symbolsToRemove"))
        for (const auto& item : body["symbolsToRemove"])
            if (item.is_string())
                for (PushConnection* connection : channels) connection->symbols.erase(item.get<std::string>());
    // A fresh subscriber gets the current picture at once.
    for (PushConnection* connection : channels) {
        // The snapshot goes out for every added quote, including one that was removed again in the
        // same request.
        for (const Quote* quote : added) {
            send(*connection, "QUOTE", wire::Json::array({wire::quote(*quote)}));
            send(*connection, "SUMMARY", wire::Json::array({wire::summary(*quote)}));
        }
    }
    wire::Json j;
    j["subscribed"] = added.size();
    j["unknownSymbols"] = std::move(unknown);
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::user_settings(const HttpRequest& request, WebSession&) {
    const auto body = wire::Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("settings") || !body["settings"].is_object())
        return error_json(400, "INVALID_REQUEST", "Expected {\"settings\":{...}}");
    // The first value that is not a string rejects the whole request before anything is saved; an
    // empty settings object is accepted.
    for (const auto& [name, value] : body["settings"].items())
        if (!value.is_string()) return error_json(400, "INVALID_REQUEST", "Setting " + name + " must be a string");
    save_settings(body["settings"]);
    return HttpResponse::json(200, "{}");
}

// ---------------------------------------------------------------- short locates

HttpResponse DxtradePlatform::locate_issue(const HttpRequest& request, WebSession&) {
    const std::string account = request.query_value("accountId").value_or("");
    if (!market_.find_account(account)) return account_not_available(account);
    // Any integer passes this check, including zero and negative numbers; a missing symbol or
    // destination is passed on as an empty string.
    const auto quantity = parse_integer(request.query_value("quantity"));
    if (!quantity) return error_json(400, "INVALID_REQUEST", "quantity must be a whole number");
    const LocateOutcome outcome =
        market_.request_locate(account, request.query_value("symbol").value_or(""), *quantity,
                               request.query_value("destination").value_or(""));
    if (!outcome.status) return from_status(outcome.status);
    wire::Json j;
    j["orderId"] = outcome.locate_id;
    // The answer always reports PRICE_INQUIRED, and the new locate id is returned under the name
    // orderId.
    j["state"] = "PRICE_INQUIRED";
    return HttpResponse::json(200, wire::dump(j));
}

HttpResponse DxtradePlatform::locate_accept(const HttpRequest& request, WebSession&) {
    const std::string account = request.query_value("accountId").value_or("");
    if (!market_.find_account(account)) return account_not_available(account);
    // Accept reads the id from shortLocateOrderId, while decline reads it from locateId.
    const auto id = parse_id(request.query_value("shortLocateOrderId"));
    if (!id) return error_json(400, "INVALID_REQUEST", "shortLocateOrderId must be a locate id");
    if (Status s = market_.accept_locate(account, *id); !s) return from_status(s);
    return HttpResponse::json(200, "{}");
}

HttpResponse DxtradePlatform::locate_decline(const HttpRequest& request, WebSession&) {
    const std::string account = request.query_value("accountId").value_or("");
    if (!market_.find_account(account)) return account_not_available(account);
    const auto id = parse_id(request.query_value("locateId"));
    if (!id) return error_json(400, "INVALID_REQUEST", "locateId must be a locate id");
    if (Status s = market_.decline_locate(account, *id); !s) return from_status(s);
    return HttpResponse::json(200, "{}");
}

}  // namespace quorvane::sim
