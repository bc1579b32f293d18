/*
 * Runs the simulated platform on top of the market. It finds browser sessions by cookie, accepts
 * or refuses push upgrades, and turns market events into push messages for each channel whose
 * session is on that account. Every push goes through send into the PushHub, which holds frames
 * back; the push entry points and tick then call flush. Order lists are journaled per channel and
 * per order, and only when the order's state changed since that channel last got it. tick resends
 * metrics only when their text changed, then runs the hub's timed faults and heartbeats.
 */
#include "dxtrade/platform.h"

#include <algorithm>

#include "dxtrade/atmosphere.h"
#include "dxtrade/url.h"
#include "server/journal.h"

namespace quorvane::sim {
namespace {

// Final orders kept in the ORDERS list pushed after each change (working
// orders are always all there); order history asks for the rest.
constexpr std::size_t RECENT_FINAL_ORDERS = 200;

// The body of a push message the client wrote: "<length>|<json>" or bare JSON.
std::string_view strip_length_prefix(std::string_view text) {
    // Counts the leading digits. Only digits followed by '|' are removed, so "12|{...}" becomes
    // "{...}", while bare JSON or a bare number is returned whole. The length is not compared with
    // the rest.
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > 0 && digits < text.size() && text[digits] == '|') text.remove_prefix(digits + 1);
    return text;
}

}  // namespace

DxtradePlatform::DxtradePlatform(Market& market, InspectionLog& log, const SimOptions& options)
    : market_(market), log_(log), options_(options), faults_(options.faults), hub_(log, faults_) {
    user_settings_ = {{"LANGUAGE", "en"}, {"THEME", "dark"}, {"CHART_INTERVAL", "1m"}};
    // The first paper account and the live one come with a stock route; the
    // second paper account has none, so a client must choose one.
    const auto& accounts = market_.accounts();
    // The first account gets SMART for stocks and options, and the loop then gives every live
    // account ARCA for stocks alone. If the first account is live, its SMART entry is replaced by
    // the ARCA one.
    if (!accounts.empty()) default_routes_[accounts.front().id] = {{"STOCK", "SMART"}, {"OPTION", "SMART"}};
    for (const AccountSpec& account : accounts)
        if (!account.paper) default_routes_[account.id] = {{"STOCK", "ARCA"}};
    // The platform registers here and is removed in the destructor, so market events reach it only
    // while it exists.
    market_.add_listener(*this);
}

DxtradePlatform::~DxtradePlatform() { market_.remove_listener(*this); }

// ---------------------------------------------------------------- sessions

WebSession* DxtradePlatform::session_by_cookie(const HttpRequest& request) {
    auto cookie = request.cookie("JSESSIONID");
    if (!cookie) return nullptr;
    // A linear scan over every session, whether logged in or not.
    for (auto& [id, session] : sessions_)
        if (session.cookie == *cookie) return &session;
    return nullptr;
}

WebSession* DxtradePlatform::session_by_auth(const HttpRequest& request) {
    auto auth = request.cookie("DXT_SESSION");
    // An empty DXT_SESSION is refused at once. A match also needs logged_in, so a session must
    // have finished login to be found here.
    if (!auth || auth->empty()) return nullptr;
    for (auto& [id, session] : sessions_)
        if (session.logged_in && session.auth == *auth) return &session;
    return nullptr;
}

const WebSession* DxtradePlatform::session_of(const PushConnection& connection) const {
    auto it = sessions_.find(connection.session);
    return it == sessions_.end() ? nullptr : &it->second;
}

std::string DxtradePlatform::cookie_attributes(const HttpRequest& request) const {
    // Secure is added only for TLS requests, so a plain HTTP client still keeps the cookie.
    return request.tls ? "; Path=/; Secure; HttpOnly; SameSite=Lax" : "; Path=/; HttpOnly; SameSite=Lax";
}

// ---------------------------------------------------------------- push channel

std::optional<HttpResponse> DxtradePlatform::check_push_upgrade(const HttpRequest& request) {
    log_request(request);
    std::optional<HttpResponse> refusal;
    if (request.path != "/client/connector") {
        refusal = HttpResponse::json(404, R"({"errorCode":"NOT_FOUND","errorMessage":"No push channel here"})");
    } else if (!session_by_auth(request)) {
        refusal = HttpResponse::json(401, R"({"errorCode":"UNAUTHORIZED","errorMessage":"Not logged in"})");
    }
    if (refusal) log_response(request, *refusal);
    return refusal;
}

void DxtradePlatform::push_opened(std::uint64_t id, std::shared_ptr<PushChannel> channel, const HttpRequest& request) {
    // The session is looked up again on open. If it has gone since the upgrade check, the channel
    // is closed with no message.
    WebSession* session = session_by_auth(request);
    if (!session) {
        channel->close();
        return;
    }
    // Only the exact value "true" turns the Atmosphere protocol on. A missing parameter or "TRUE"
    // leaves it off.
    const bool atmo = request.query_value("X-atmo-protocol") == std::optional<std::string>("true");
    PushConnection& connection = hub_.open(id, std::move(channel), session->id, atmo, options_.heartbeat.count(), now());
    // The first burst is queued and flushed at once, so a new channel gets its full state before
    // any later event.
    send_burst(connection, *session);
    flush();
}

void DxtradePlatform::push_received(std::uint64_t id, const std::string& text) {
    // The message is logged before it is parsed, so even unreadable text appears in the log.
    log_.add(push_entry("push_in", id, text));

    const auto message = wire::Json::parse(strip_length_prefix(text), nullptr, false);
    // Only SAVE_USER_SETTINGS with an object body holding settings changes anything. Every other
    // message is just logged.
    if (message.is_object() && message.value("type", "") == "SAVE_USER_SETTINGS" && message.contains("body") &&
        message["body"].is_object() && message["body"].contains("settings")) {
        save_settings(message["body"]["settings"]);
    }
    flush();
}

void DxtradePlatform::push_closed(std::uint64_t id, const std::string& why) {
    // A close for an unknown id does nothing, so a second close of the same channel is not logged
    // twice.
    if (!hub_.find(id)) return;
    log_.add(push_entry("push_close", id, why));
    hub_.remove(id);
}

void DxtradePlatform::save_settings(const wire::Json& settings) {
    if (!settings.is_object()) return;
    for (const auto& [name, value] : settings.items())
        if (value.is_string()) user_settings_[name] = value.get<std::string>();
    // The settings are shared by all sessions, so every open channel gets them.
    send_settings_to_all();
}

void DxtradePlatform::send_settings_to_all() {
    for (PushConnection* connection : hub_.connections()) send(*connection, "USER_SETTINGS", wire::settings_body(user_settings_));
}

void DxtradePlatform::send(PushConnection& connection, std::string_view type, const wire::Json& body,
                           const std::string* account) {
    hub_.send(connection, type, body, account, now());
}

void DxtradePlatform::send_burst(PushConnection& connection, const WebSession& session) {
    const std::string& current = session.current_account;
    // The burst starts with ACCOUNTS marking the current account. send_metrics then records the
    // metrics this channel shows, and the other accounts' metrics follow, each tagged with its own
    // id.
    send(connection, "ACCOUNTS", wire::accounts_body(market_.accounts(), market_.find_account(current)));
    send_metrics(connection, current);
    for (const AccountSpec& account : market_.accounts())
        if (account.id != current) send(connection, "ACCOUNT_METRICS", wire::metrics_body(market_.metrics(account.id)), &account.id);
    send_positions(connection, current);
    send_orders(connection, current);
    wire::Json instruments = wire::Json::array();
    for (const SymbolSpec& symbol : market_.symbols()) instruments.push_back(wire::instrument(symbol, faults_.non_ascii));
    send(connection, "INSTRUMENTS", instruments);
    send(connection, "CMEG_DEFAULT_BROKERAGE_ROUTING", wire::routes_body(default_routes_));
    send(connection, "USER_SETTINGS", wire::settings_body(user_settings_));
    wire::Json destinations;
    destinations["destinationCodes"] = market_.config().locate_destinations;
    send(connection, "SHORT_LOCATE_DESTINATIONS", destinations);
    send_locates(connection, current);
}

void DxtradePlatform::send_account_data(PushConnection& connection, const std::string& account) {
    send_metrics(connection, account);
    send_positions(connection, account);
    send_orders(connection, account);
    send_locates(connection, account);
}

void DxtradePlatform::send_metrics(PushConnection& connection, const std::string& account) {
    const wire::Json body = wire::metrics_body(market_.metrics(account));
    const WebSession* session = session_of(connection);
    // last_metrics is recorded only for the session's current account, so tick compares against
    // the figures the client shows and not another account's.
    if (session && session->current_account == account) {
        connection.last_metrics = wire::dump(body);
        connection.last_metrics_ms = now();
    }
    send(connection, "ACCOUNT_METRICS", body, &account);
}

void DxtradePlatform::send_positions(PushConnection& connection, const std::string& account) {
    wire::Json list = wire::Json::array();
    for (const Position& position : market_.positions(account))
        list.push_back(wire::position(position, *market_.find_symbol(position.symbol), options_.user));
    send(connection, "POSITIONS", list, &account);
}

void DxtradePlatform::send_orders(PushConnection& connection, const std::string& account, bool all_history,
                                  std::int64_t from, std::int64_t to) {
    const std::vector<const Order*> orders = market_.orders(account);
    std::size_t finals = 0;
    // Counts the final orders first, so the loop below can keep the last RECENT_FINAL_ORDERS of
    // them in the market's order.
    for (const Order* order : orders) finals += order->is_final() ? 1 : 0;
    wire::Json list = wire::Json::array();
    std::vector<const Order*> sent;
    std::size_t final_seen = 0;
    for (const Order* order : orders) {
        bool include = true;
        if (all_history) {
            // For history, working orders always go and final ones only if created within [from,
            // to], both ends inclusive. history_only_ does not apply here.
            include = !order->is_final() || (order->created_ms >= from && order->created_ms <= to);
        } else if (order->is_final()) {
            // For example, with 250 finals, a final is kept once 250 minus final_seen is at most
            // 200, which means final_seen of 50 or more. That keeps the last 200 finals, minus any
            // reported as history-only.
            include = finals - final_seen <= RECENT_FINAL_ORDERS && !history_only_.count(order->id);
            ++final_seen;
        }
        if (!include) continue;
        list.push_back(wire::order(*order, *market_.find_symbol(order->symbol)));
        sent.push_back(order);
    }
    // Whether the channel was delivering is read before the send, and that decides whether these
    // orders are journaled.
    const bool delivered = PushHub::delivers(connection);
    send(connection, "ORDERS", list, &account);
    if (delivered) journal_orders(connection, sent);
}

void DxtradePlatform::journal_orders(PushConnection& connection, const std::vector<const Order*>& orders) {
    for (const Order* order : orders) {
        SentOrderState state;
        state.listener = "dxtrade";
        state.connection = connection.id;
        state.session = connection.session;
        state.message = "ORDERS";
        state.order_id = std::to_string(order->id);
        state.chain_id = std::to_string(order->chain_id);
        state.account = order->account;
        state.symbol = order->symbol;
        state.reference = order->client_order_id;
        state.status = std::string(to_string(order->status));
        state.filled = order->filled_quantity;
        state.remaining = order->remaining_quantity();
        // average_price is set only after a fill, so an unfilled order's key carries no price.
        if (order->filled_quantity > 0.0) state.average_price = order->average_price;
        // The whole list goes out on every change: only what changed counts.
        std::string key = state_key(state);
        std::string& last = connection.journaled[order->id];
        // The first time, the stored key is empty and differs, so each order is journaled once per
        // channel and again only when its state changes.
        if (last == key) continue;
        last = std::move(key);
        log_.add(journal_entry(state));
    }
}

void DxtradePlatform::send_locates(PushConnection& connection, const std::string& account) {
    const std::vector<const ShortLocate*> locates = market_.locates(account);
    // An account without locates sends nothing, not even an empty list.
    if (locates.empty()) return;
    const AccountSpec* spec = market_.find_account(account);
    wire::Json list = wire::Json::array();
    for (const ShortLocate* locate : locates)
        if (locate->status != LocateStatus::Declined) list.push_back(wire::locate_order(*locate, spec ? spec->code : ""));
    // If every locate was declined, the list is empty and no SHORT_LOCATE_ORDER goes out.
    if (!list.empty()) send(connection, "SHORT_LOCATE_ORDER", list);
    // The order form has no word for a declined locate; those go as status updates.
    for (const ShortLocate* locate : locates)
        if (locate->status == LocateStatus::Declined)
            send(connection, "SHORT_LOCATE_STATUS", wire::locate_update(*locate, "DECLINED"));
}

std::vector<PushConnection*> DxtradePlatform::channels_on_account(const std::string& account) {
    std::vector<PushConnection*> out;
    for (PushConnection* connection : hub_.connections()) {
        const WebSession* session = session_of(*connection);
        // Channels whose session has gone, or that sit on another account, get nothing.
        if (session && session->current_account == account) out.push_back(connection);
    }
    return out;
}

std::vector<PushConnection*> DxtradePlatform::channels_for(const HttpRequest& request, const WebSession& session) {
    std::vector<PushConnection*> mine;
    const auto tracking = request.header("X-Atmosphere-tracking-id");
    for (PushConnection* connection : hub_.connections()) {
        if (connection->session != session.id) continue;
        // A channel matching the tracking id is returned alone. If the header is missing or
        // matches nothing, every channel of the session is returned.
        if (tracking && connection->tracking_id == *tracking) return {connection};
        mine.push_back(connection);
    }
    return mine;
}

// ---------------------------------------------------------------- market events

void DxtradePlatform::send_market_data(const std::string& symbol, std::string_view type,
                                       const std::function<wire::Json()>& element) {
    wire::Json body;  // built once, for the first subscriber
    for (PushConnection* connection : hub_.connections()) {
        if (!connection->symbols.count(symbol) || hub_.congested(*connection)) continue;
        // The element is built once, for the first subscriber that keeps up, and shared by the
        // rest. If there is no such channel, it is never built.
        if (body.is_null()) body = wire::Json::array({element()});
        send(*connection, type, body);
    }
}

void DxtradePlatform::on_quote(const Quote& quote) {
    send_market_data(quote.symbol, "QUOTE", [&] { return wire::quote(quote); });
}

void DxtradePlatform::on_trade(const TradePrint& trade) {
    send_market_data(trade.symbol, "TRADE", [&] { return wire::trade(trade); });
}

void DxtradePlatform::on_order(const Order& order) {
    // Every order change resends the whole list. journal_orders then keeps only the orders that
    // changed.
    for (PushConnection* connection : channels_on_account(order.account)) send_orders(*connection, order.account);
}

void DxtradePlatform::on_position(const Position& position) {
    for (PushConnection* connection : channels_on_account(position.account)) send_positions(*connection, position.account);
}

void DxtradePlatform::on_account(const std::string& account_id) {
    for (PushConnection* connection : channels_on_account(account_id)) send_metrics(*connection, account_id);
}

void DxtradePlatform::on_locate(const ShortLocate& locate) {
    const AccountSpec* spec = market_.find_account(locate.account);
    // An account the market does not know gives an empty code.
    const std::string code = spec ? spec->code : "";
    for (PushConnection* connection : channels_on_account(locate.account)) {
        // Pending, accepted and failed locates go in the full order form. Quoted, declined and
        // expired ones go as short updates.
        switch (locate.status) {
            case LocateStatus::Pending:
            case LocateStatus::Accepted:
            case LocateStatus::Failed:
                send(*connection, "SHORT_LOCATE_ORDER", wire::Json::array({wire::locate_order(locate, code)}));
                break;
            case LocateStatus::Quoted:
                send(*connection, "SHORT_LOCATE_QUOTE", wire::locate_update(locate, "QUOTED"));
                break;
            case LocateStatus::Declined:
                send(*connection, "SHORT_LOCATE_STATUS", wire::locate_update(locate, "DECLINED"));
                break;
            case LocateStatus::Expired:
                send(*connection, "SHORT_LOCATE_STATUS", wire::locate_update(locate, "EXPIRED"));
                break;
        }
    }
}

// ---------------------------------------------------------------- timers and control

void DxtradePlatform::tick() {
    const std::int64_t t = now();
    const std::int64_t interval = options_.metrics_interval.count();
    for (PushConnection* connection : hub_.connections()) {
        const WebSession* session = session_of(*connection);
        // Closing channels and sessions with no current account get no metrics refresh.
        if (connection->closing || !session || session->current_account.empty()) continue;
        if (t - connection->last_metrics_ms < interval) continue;
        const wire::Json body = wire::metrics_body(market_.metrics(session->current_account));
        std::string text = wire::dump(body);
        connection->last_metrics_ms = t;
        // The timestamp moves forward even when the text is unchanged, so unchanged metrics are
        // checked again only after another full interval.
        if (text == connection->last_metrics) continue;
        connection->last_metrics = std::move(text);
        send(*connection, "ACCOUNT_METRICS", body, &session->current_account);
    }
    // Metrics are queued first, then the timed faults and heartbeats run, and one flush sends them
    // all.
    hub_.timed_faults(t);
    hub_.heartbeats(t, options_.heartbeat.count());
    flush();
}

void DxtradePlatform::flush() { hub_.flush(now()); }

void DxtradePlatform::push_message_to_all(const std::string& type, const std::string& body_json,
                                          const std::optional<std::string>& account) {
    // Built by hand so that a test may push a body that is not valid JSON.
    std::string message = "{\"type\":" + wire::dump(wire::Json(type)) + ",\"body\":" + body_json;
    // The account goes in its wire form through wire::account_id, after the raw body.
    if (account) message += ",\"accountId\":" + wire::dump(wire::account_id(*account));
    message += "}";
    push_text_to_all(message);
}

void DxtradePlatform::push_text_to_all(const std::string& message) {
    for (PushConnection* connection : hub_.connections()) hub_.send_text(*connection, message, now());
    flush();
}

void DxtradePlatform::push_frame_to_all(const std::string& frame) {
    // Unlike push_text_to_all, no flush follows here.
    for (PushConnection* connection : hub_.connections()) hub_.send_raw_frame(*connection, frame, now());
}

void DxtradePlatform::close_push_channels() {
    for (PushConnection* connection : hub_.connections()) hub_.close(*connection, "closed by the simulator");
}

std::size_t DxtradePlatform::silence_push_channels() {
    std::size_t silenced = 0;
    for (PushConnection* connection : hub_.connections()) {
        // Channels that are no longer delivering are skipped and not counted.
        if (!PushHub::delivers(*connection)) continue;
        hub_.silence(*connection, "silenced by the simulator", now());
        ++silenced;
    }
    return silenced;
}

std::size_t DxtradePlatform::garble() {
    // A correct length prefix around a message cut inside its JSON: the
    // stream stays in step, the message cannot be read.
    const std::string cut = R"({"type":"ORDERS","body":[{"orderId":)";
    std::size_t garbled = 0;
    for (PushConnection* connection : hub_.connections()) {
        if (!PushHub::delivers(*connection)) continue;
        // frame_message wraps the cut text in a length-prefixed frame.
        hub_.send_raw_frame(*connection, frame_message(cut), now());
        ++garbled;
    }
    return garbled;
}

void DxtradePlatform::report_only_in_history(const std::vector<std::uint64_t>& order_ids) {
    // Ids add to the set and are read only by the non-history ORDERS pushes in send_orders.
    history_only_.insert(order_ids.begin(), order_ids.end());
}

DxtradeCounts DxtradePlatform::counts() const {
    DxtradeCounts counts = counts_;
    // The channel count comes from the hub's count of opened channels, not from counts_.
    counts.push_channels = hub_.opened();
    return counts;
}

// ---------------------------------------------------------------- inspection

void DxtradePlatform::log_request(const HttpRequest& request) {
    LogEntry entry;
    entry.kind = "request";
    entry.listener = "dxtrade";
    entry.connection = request.connection;
    entry.method = request.method;
    entry.target = request.target;
    entry.path = request.path;
    entry.query = request.query;
    entry.headers = request.headers;
    entry.body = request.body;
    // Masking applies only to the login path and only to the first "password" key.
    if (request.path == "/api/auth/login") {
        // The password never goes into the log: its value is masked in place,
        // every other byte of the body is kept.
        const std::string key = "\"password\":\"";
        const auto start = entry.body.find(key);
        if (start != std::string::npos) {
            const auto value = start + key.size();
            auto end = value;
            while (end < entry.body.size() && entry.body[end] != '"') end += entry.body[end] == '\\' ? 2 : 1;
            if (end <= entry.body.size()) entry.body.replace(value, std::min(end, entry.body.size()) - value, "********");
        }
    }
    log_.add(std::move(entry));
}

void DxtradePlatform::log_no_answer(const HttpRequest& request) {
    LogEntry entry;
    // A no-answer entry keeps the request line and body, with no headers or query.
    entry.kind = "no_answer";
    entry.listener = "dxtrade";
    entry.connection = request.connection;
    entry.method = request.method;
    entry.target = request.target;
    entry.path = request.path;
    entry.body = request.body;
    log_.add(std::move(entry));
}

void DxtradePlatform::log_response(const HttpRequest& request, const HttpResponse& response) {
    LogEntry entry;
    entry.kind = "response";
    entry.listener = "dxtrade";
    entry.connection = request.connection;
    entry.method = request.method;
    entry.target = request.target;
    entry.path = request.path;
    entry.status = response.status;
    // These are the handler's headers only; Content-Length is added later by the transport, so it
    // does not appear here.
    entry.headers = response.headers;
    entry.body = response.body;
    log_.add(std::move(entry));
}

}  // namespace quorvane::sim
