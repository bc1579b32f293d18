// WsEnvelope::into_message: picks the body format by the envelope's type and
// decodes it; anything unreadable becomes DxTradeMessage::Unknown.
#include <chrono>

#include <fmt/format.h>

#include "dxtrade/debug_text.h"
#include "dxtrade/envelope.h"
#include "dxtrade/secrets.h"
#include "dxtrade/short_locate.h"
#include "dxtrade/wire_read.h"
#include "quorvane/debug.h"
#include "quorvane/json.h"

// Provides ws_debug(), which gates every diagnostic line in this file.
QV_DEFINE_MODULE_DEBUG(ws_debug)

namespace quorvane::dxtrade {
namespace {

using Message = DxTradeMessage;

// Wall-clock milliseconds since the epoch; the default now_ms that into_message hands to the
// short-locate conversions.
int64_t current_time_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Moves the type and body out of the envelope, so the envelope must not be read afterwards; every
// fallback path ends here.
Message unknown(WsEnvelope& envelope) {
    return Message{Message::Unknown{std::move(envelope.type), std::move(envelope.body)}};
}

// A body that could not be read: logged under debug, then Unknown.
Message failed(WsEnvelope& envelope, std::string_view line_prefix, std::string_view reason) {
    // The reason is formatted and written only when ws_debug is on; the result is the same either
    // way.
    if (ws_debug()) diagnostic_line(fmt::format("{}{}", line_prefix, reason));
    return unknown(envelope);
}

void log_raw_body(std::string_view type, const Json& body) {
    // The compact copy of the whole body is built only under debug.
    if (ws_debug()) diagnostic_line(fmt::format("[ws] {} raw body: {}", type, compact_json(body)));
}

// Members the platform leaves out of an order, filled from the others.
void fill_in_order(Order& order, const std::string& account_id) {
    // Each member is filled only when absent, so values the platform did send always win.
    if (!order.account && !account_id.empty()) order.account = account_id;
    if (!order.instrument && order.instruments && order.instruments->is_object() &&
        !order.instruments->empty()) {
        // Object members are kept sorted by key, so the first is the lowest.
        order.instrument = order.instruments->items().begin().key();
    }
    // The sign of the quantity picks the side: 0 and 3 give "BUY", -5 gives "SELL".
    if (!order.side && order.quantity) order.side = *order.quantity >= 0.0 ? "BUY" : "SELL";
    if (!order.tif) order.tif = order.timeInForce;
    if (!order.issueTime && order.createdTime) order.issueTime = epoch_ms_to_iso(*order.createdTime);
    if (!order.transactionTime) {
        // lastFillTime takes precedence over modifiedTime; with neither, transactionTime stays
        // empty.
        if (order.lastFillTime) {
            order.transactionTime = epoch_ms_to_iso(*order.lastFillTime);
        } else if (order.modifiedTime) {
            order.transactionTime = epoch_ms_to_iso(*order.modifiedTime);
        }
    }
}

template <typename T>
Result<T> with_body_check(const WsEnvelope& envelope, Result<T> (*read)(const Json&)) {
    // A body that failed to parse when the envelope was read is reported with that message as a
    // Json error, so read only ever runs on a parsed body.
    if (envelope.body_error) return Error::json(*envelope.body_error);
    return read(envelope.body);
}

template <typename T>
Result<std::vector<T>> array_body(const WsEnvelope& envelope, Result<T> (*read)(const Json&)) {
    if (envelope.body_error) return Error::json(*envelope.body_error);
    // An object or scalar where a list is expected fails with "invalid type: ..., expected a
    // sequence", naming what was found.
    if (!envelope.body.is_array()) {
        return Error::json(fmt::format("invalid type: {}, expected a sequence", describe_json(envelope.body)));
    }
    return array_from_json<T>(envelope.body, read);
}

Message read_quotes(WsEnvelope& envelope) {
    auto wires = array_body<QuoteWire>(envelope, quote_wire_from_json);
    if (!wires.ok()) return failed(envelope, "[ws] Failed to parse QUOTE body: ", wires.error().message());
    Message::Quotes quotes;
    // The reservation covers every element, but entries without a symbol are skipped, so the list
    // can come out shorter.
    quotes.quotes.reserve(wires->size());
    for (QuoteWire& wire : *wires) {
        // A quote without a symbol is dropped silently; it does not fail the message.
        if (!wire.symbol) continue;
        quotes.quotes.push_back(PriceQuote{std::move(*wire.symbol), wire.bid, wire.ask, wire.markPrice, wire.date});
    }
    return Message{std::move(quotes)};
}

Message read_trades(WsEnvelope& envelope) {
    auto wires = array_body<TradeWire>(envelope, trade_wire_from_json);
    if (!wires.ok()) return failed(envelope, "[ws] Failed to parse TRADE body: ", wires.error().message());
    Message::Trades trades;
    for (TradeWire& wire : *wires) {
        if (!wire.symbol) continue;
        // A trade becomes a PriceQuote with no bid or ask, its last price in the mark-price slot
        // and its time as the date.
        trades.quotes.push_back(PriceQuote{std::move(*wire.symbol), std::nullopt, std::nullopt, wire.last, wire.time});
    }
    return Message{std::move(trades)};
}

Message read_orders(WsEnvelope& envelope, const std::string& account_id) {
    // Logged before parsing, so even an unreadable body shows up under debug.
    log_raw_body("ORDERS", envelope.body);
    auto orders = array_body<Order>(envelope, order_from_json);
    if (!orders.ok()) return failed(envelope, "[ws] Failed to parse ORDERS body: ", orders.error().message());
    for (Order& order : *orders) fill_in_order(order, account_id);
    // Every order carries the envelope's account id, even when it is empty.
    return Message{Message::Orders{account_id, std::move(orders).value()}};
}

Message read_positions(WsEnvelope& envelope, const std::string& account_id) {
    log_raw_body("POSITIONS", envelope.body);
    auto positions = array_body<Position>(envelope, position_from_json);
    if (!positions.ok()) {
        return failed(envelope, "[ws] Failed to parse POSITIONS body: ", positions.error().message());
    }
    return Message{Message::Positions{account_id, std::move(positions).value()}};
}

Message read_short_locate_orders(WsEnvelope& envelope, int64_t now_ms) {
    log_raw_body("SHORT_LOCATE_ORDER", envelope.body);
    auto wires = array_body<ShortLocateOrderWire>(envelope, short_locate_order_wire_from_json);
    if (!wires.ok()) {
        return failed(envelope, "[ws] Failed to parse SHORT_LOCATE_ORDER body: ", wires.error().message());
    }
    Message::ShortLocateOrders orders;
    orders.requests.reserve(wires->size());
    // Every wire element becomes a request; unlike quotes and trades, none is skipped here.
    for (const ShortLocateOrderWire& wire : *wires) orders.requests.push_back(to_short_locate_request(wire, now_ms));
    return Message{std::move(orders)};
}

Message read_short_locate_update(WsEnvelope& envelope, int64_t now_ms) {
    // The type is passed along because four envelope types share this reader, and it names them in
    // the log lines.
    log_raw_body(envelope.type, envelope.body);
    auto body = with_body_check<ShortLocateUpdateBody>(envelope, short_locate_update_body_from_json);
    if (!body.ok()) {
        return failed(envelope, fmt::format("[ws] Failed to parse {} body: ", envelope.type), body.error().message());
    }
    auto request = to_short_locate_request(*body, now_ms);
    // A body that parses but cannot be turned into a request still ends as Unknown, with its own
    // debug line.
    if (!request) {
        if (ws_debug()) diagnostic_line(fmt::format("[ws] Failed to convert {} body to ShortLocateRequest", envelope.type));
        return unknown(envelope);
    }
    return Message{Message::ShortLocateUpdate{std::move(*request)}};
}

// Only a string "accountId" inside an object body counts; the envelope's
// own account id is not used.
Message read_account_switched(const WsEnvelope& envelope) {
    // A missing or non-string accountId leaves id empty; the result is still AccountSwitched,
    // never Unknown.
    std::string id;
    if (envelope.body.is_object()) {
        auto it = envelope.body.find("accountId");
        if (it != envelope.body.end() && it->is_string()) id = it->get<std::string>();
    }
    if (ws_debug()) diagnostic_line(fmt::format("[ws] ACCOUNT_SWITCHED to {}", id));
    return Message{Message::AccountSwitched{std::move(id)}};
}

}  // namespace

// Reads the clock once and delegates; the overload takes now_ms explicitly, which keeps the
// conversion itself independent of the clock.
DxTradeMessage WsEnvelope::into_message() && { return std::move(*this).into_message(current_time_ms()); }

DxTradeMessage WsEnvelope::into_message(int64_t now_ms) && {
    WsEnvelope& envelope = *this;
    // The envelope's account id is flattened to a string once and shared by ORDERS, POSITIONS and
    // ACCOUNT_METRICS.
    const std::string account_id = value_to_string(envelope.account_id);
    // type refers into the envelope, and a reader may move the type out. Every branch returns
    // straight after its reader, so no later test ever sees a moved-from type.
    const std::string& type = envelope.type;

    // QUOTE first: nine push messages in ten are quotes, and the literals
    // are distinct, so the order of these tests decides nothing else.
    if (type == "QUOTE") return read_quotes(envelope);
    if (type == "ACCOUNTS") {
        auto body = with_body_check<AccountsBody>(envelope, accounts_body_from_json);
        if (!body.ok()) return failed(envelope, "[ws] Failed to parse ACCOUNTS body: ", body.error().message());
        return Message{Message::Accounts{std::move(body->availableAccounts), std::move(body->currentAccount)}};
    }
    if (type == "ACCOUNT_SWITCHED") return read_account_switched(envelope);
    if (type == "ACCOUNT_METRICS") {
        auto body = with_body_check<AccountMetricsBody>(envelope, account_metrics_body_from_json);
        if (!body.ok()) {
            return failed(envelope, "[ws] Failed to parse ACCOUNT_METRICS body: ", body.error().message());
        }
        // A readable body without allMetrics is passed on as Unknown rather than dropped.
        if (!body->allMetrics) return unknown(envelope);
        return Message{Message::AccountMetrics{std::move(*body->allMetrics), account_id}};
    }
    if (type == "ORDERS") return read_orders(envelope, account_id);
    if (type == "POSITIONS") return read_positions(envelope, account_id);
    if (type == "TRADE") return read_trades(envelope);
    if (type == "SUMMARY") {
        // Read so that a malformed body is reported, then dropped.
        auto wires = array_body<SummaryWire>(envelope, summary_wire_from_json);
        if (!wires.ok()) return failed(envelope, "[ws] Failed to parse SUMMARY body: ", wires.error().message());
        // Summary carries no data; only a parse failure changes the outcome.
        return Message{Message::Summary{}};
    }
    if (type == "SHORT_LOCATE_DESTINATIONS") {
        auto body = with_body_check<ShortLocateDestinationsBody>(envelope, short_locate_destinations_body_from_json);
        if (!body.ok()) {
            return failed(envelope, "[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: ", body.error().message());
        }
        return Message{Message::ShortLocateDestinations{std::move(body->destinationCodes)}};
    }
    if (type == "SHORT_LOCATE_ORDER") return read_short_locate_orders(envelope, now_ms);
    // These four types share one body format and one reader.
    if (type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_QUOTE" || type == "SHORT_LOCATE_STATUS" ||
        type == "SHORT_LOCATE_REQUEST") {
        return read_short_locate_update(envelope, now_ms);
    }
    if (type == "INSTRUMENTS") {
        auto instruments = array_body<Instrument>(envelope, instrument_from_json);
        if (!instruments.ok()) {
            return failed(envelope, "[ws] Failed to parse INSTRUMENTS body: ", instruments.error().message());
        }
        return Message{Message::Instruments{std::move(instruments).value()}};
    }
    if (type == "CMEG_DEFAULT_BROKERAGE_ROUTING") {
        auto body = with_body_check<DefaultRoutesBody>(envelope, default_routes_body_from_json);
        if (!body.ok()) {
            return failed(envelope, "[ws] Failed to parse CMEG_DEFAULT_BROKERAGE_ROUTING: ", body.error().message());
        }
        if (ws_debug()) diagnostic_line(fmt::format("[ws] DEFAULT_ROUTES: {}", debug_form(body->defaultRoutes)));
        return Message{Message::DefaultRoutes{std::move(body->defaultRoutes)}};
    }
    if (type == "USER_SETTINGS") {
        auto body = with_body_check<UserSettingsBody>(envelope, user_settings_body_from_json);
        if (!body.ok()) return failed(envelope, "[ws] Failed to parse USER_SETTINGS: ", body.error().message());
        // Only the number of keys is logged, never the setting values.
        if (ws_debug()) diagnostic_line(fmt::format("[ws] USER_SETTINGS: {} keys", body->settings.size()));
        return Message{Message::UserSettings{std::move(body->settings)}};
    }
    // Any type not matched above, such as one not listed here, keeps its raw body as Unknown.
    return unknown(envelope);
}

}  // namespace quorvane::dxtrade
