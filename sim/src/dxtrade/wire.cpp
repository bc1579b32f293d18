/*
 * Turns the simulator's market records into the platform's JSON objects, one builder per record
 * kind. Each builder assigns its members one by one into an ordered Json, so the member order on
 * the wire is the order of the assignments. The builders share a few helpers: cents and fine round
 * money and prices, account_id picks a number or a string for an id, and description adds the
 * non-ASCII suffix when asked. A builder returns a body as a Json value, and envelope wraps it
 * with a type and an optional account id before dump turns it into text.
 */
#include "dxtrade/wire.h"

#include <cmath>
#include <limits>

namespace quorvane::sim::wire {
namespace {

// What the platform's Java side writes for a price it does not have.
const Json NOT_A_NUMBER = "NaN";

// Rounds to six decimals for average prices, finer than cents: 12.3456789 * 1e6 = 12345678.9,
// rounded to 12345679, divided back gives 12.345679.
double fine(double value) { return std::round(value * 1e6) / 1e6; }

// True only for 1 to 18 ASCII digits. The 18-digit cap keeps the number below 10^18, inside long
// long, so std::stoll in account_id cannot overflow. An empty string, a sign, a space or a letter
// all give false.
bool all_digits(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Gives the state text of a SHORT_LOCATE_ORDER element for each LocateStatus. A value outside the
// six enumerators skips the switch and falls back to the pending text.
std::string_view locate_state(LocateStatus status) {
    switch (status) {
        case LocateStatus::Pending: return "PRICE_INQUIRED";
        case LocateStatus::Quoted: return "LOCATE_OFFER_RECEIVED";
        case LocateStatus::Accepted: return "LOCATE_OFFER_ACCEPTED";
        case LocateStatus::Declined: return "DECLINED";
        case LocateStatus::Expired: return "EXPIRED";
        case LocateStatus::Failed: return "REJECTED";
    }
    return "PRICE_INQUIRED";
}

}  // namespace

// Rounds with std::round, half away from zero: 1234.567 gives 123456.7, then 123457, then 1234.57;
// -0.125 gives -12.5, then -13, then -0.13.
double cents(double value) { return std::round(value * 100.0) / 100.0; }

// The suffix is appended, not substituted, so the plain description remains a prefix of the
// non-ASCII one.
std::string description(const SymbolSpec& symbol, bool non_ascii) {
    return non_ascii ? symbol.description + std::string(NON_ASCII_SUFFIX) : symbol.description;
}

Json account_id(const std::string& id) {
    // "1000001" becomes the JSON number 1000001 and "DEMO-P1" stays a string. Leading zeros do not
    // survive the conversion: "007" becomes 7.
    if (all_digits(id)) return std::stoll(id);
    return id;
}

// Only id, code, paper flag and currency come from the spec. Cash type and asset types are fixed,
// and the clearing group follows the paper flag alone.
Json account(const AccountSpec& spec) {
    Json j;
    j["id"] = account_id(spec.id);
    j["accountCode"] = spec.code;
    j["paperMoney"] = spec.paper;
    j["cashType"] = "MARGIN";
    j["tradeAssetTypes"] = Json::array({"STOCK", "OPTION"});
    j["currency"] = spec.currency;
    j["clearingGroup"] = spec.paper ? "PAPER" : "LIVE";
    return j;
}

Json accounts_body(const std::vector<AccountSpec>& available, const AccountSpec* current) {
    Json j;
    // With no current account the member is JSON null rather than left out.
    j["currentAccount"] = current ? account(*current) : Json(nullptr);
    // Created before the loop so an empty list is still written as [] and not as null.
    j["availableAccounts"] = Json::array();
    for (const AccountSpec& spec : available) j["availableAccounts"].push_back(account(spec));
    return j;
}

// Every amount goes through cents. netLiquidation repeats equity, and cashWithoutLoan clamps
// negative cash to 0 while balance keeps the sign. dayNetPl sums before rounding: 10.004 + 5.004 =
// 15.008 gives 15.01, where the rounded parts would add up to 15.00.
Json metrics_body(const AccountMetrics& m) {
    Json all;
    all["availableFunds"] = cents(m.available_funds);
    all["openPl"] = cents(m.open_pnl);
    all["equity"] = cents(m.equity);
    all["initialMargin"] = cents(m.initial_margin);
    all["maintenanceMargin"] = cents(m.maintenance_margin);
    all["netLiquidation"] = cents(m.equity);
    all["cashWithoutLoan"] = cents(std::max(0.0, m.cash));
    all["stockBuyingPower"] = cents(m.buying_power);
    all["settledFunds"] = cents(m.settled_cash);
    all["dayClosedPl"] = cents(m.realized_pnl);
    all["dayNetPl"] = cents(m.realized_pnl + m.open_pnl);
    all["dayOpenPl"] = cents(m.open_pnl);
    all["balance"] = cents(m.cash);
    Json j;
    j["allMetrics"] = std::move(all);
    return j;
}

// The order is written with exactly one leg that repeats its quantities and prices. quantity is
// multiplied by side_sign of the side, while filledQuantity and remainingQuantity are not. A
// missing limit price, and the average price before any fill, are the "NaN" text instead of a
// number. lastFillTime, rejectReason and route appear only when set.
Json order(const Order& o, const SymbolSpec& symbol) {
    const double sign = side_sign(o.side);
    const bool filled = o.filled_quantity > 0.0;
    Json leg;
    leg["instrument"] = o.symbol;
    leg["positionEffect"] = to_string(o.effect);
    leg["price"] = o.limit_price ? Json(*o.limit_price) : NOT_A_NUMBER;
    leg["legRatio"] = 1.0;
    leg["quantity"] = sign * o.quantity;
    leg["filledQuantity"] = o.filled_quantity;
    leg["remainingQuantity"] = o.remaining_quantity();
    leg["averagePrice"] = filled ? Json(fine(o.average_price)) : NOT_A_NUMBER;

    Json instrument;
    instrument["id"] = symbol.id;
    instrument["symbol"] = symbol.symbol;
    instrument["type"] = symbol.kind;

    Json j;
    j["orderId"] = o.id;
    // The code is derived from the id: order 42 becomes "SIM42".
    j["orderCode"] = "SIM" + std::to_string(o.id);
    j["version"] = o.version;
    j["clientOrderId"] = o.client_order_id;
    j["actionCode"] = o.last_action;
    j["legCount"] = 1;
    j["type"] = to_string(o.type);
    j["status"] = to_string(o.status);
    j["finalStatus"] = o.is_final();
    j["legs"] = Json::array({leg});
    j["orderChainId"] = o.chain_id;
    j["quantity"] = sign * o.quantity;
    j["limitPrice"] = o.limit_price ? Json(*o.limit_price) : NOT_A_NUMBER;
    j["averagePrice"] = filled ? Json(fine(o.average_price)) : NOT_A_NUMBER;
    j["filledQuantity"] = o.filled_quantity;
    j["remainingQuantity"] = o.remaining_quantity();
    j["timeInForce"] = to_string(o.tif);
    // instruments is an object keyed by the order's symbol text, holding that instrument's id,
    // symbol and kind.
    j["instruments"] = Json::object({{o.symbol, instrument}});
    j["createdTime"] = o.created_ms;
    j["modifiedTime"] = o.modified_ms;
    if (o.last_fill_ms > 0) j["lastFillTime"] = o.last_fill_ms;
    if (!o.reject_reason.empty()) j["rejectReason"] = o.reject_reason;
    if (!o.route.empty()) j["route"] = o.route;
    return j;
}

// cost and openCost are equal: |quantity| times average price in cents, so -100 at 12.345 gives
// 1234.5. costBasis is the average price to four decimals, and takeProfit and stopLoss are always
// null.
Json position(const Position& p, const SymbolSpec& symbol, const std::string& user_login) {
    const double cost = cents(std::fabs(p.quantity) * p.average_price);
    Json key;
    key["instrumentId"] = symbol.id;
    // The numeric position code is written as text here and in uid.
    key["positionCode"] = std::to_string(p.code);
    Json j;
    j["uid"] = std::to_string(p.code);
    j["accountId"] = p.account;
    j["positionKey"] = std::move(key);
    j["quantity"] = p.quantity;
    j["cost"] = cost;
    j["costBasis"] = std::round(p.average_price * 10000.0) / 10000.0;
    j["openCost"] = cost;
    j["marginRate"] = 0.5;
    j["time"] = p.opened_ms;
    j["modifiedTime"] = p.modified_ms;
    j["userLogin"] = user_login;
    j["takeProfit"] = nullptr;
    j["stopLoss"] = nullptr;
    j["symbol"] = p.symbol;
    return j;
}

// Only id, symbol, description, kind, subtype, tick, exchange and the borrow flag come from the
// spec; every other member is the same for all instruments. The additional fields hold
// "true"/"false" strings, not JSON booleans.
Json instrument(const SymbolSpec& s, bool non_ascii) {
    Json j;
    j["id"] = s.id;
    j["symbol"] = s.symbol;
    j["description"] = description(s, non_ascii);
    j["type"] = s.kind;
    j["subtype"] = s.subtype;
    j["currency"] = "USD";
    j["currencyPrecision"] = 2;
    j["precision"] = 2;
    j["pipsSize"] = s.tick;
    j["quantityIncrement"] = 1.0;
    j["quantityPrecision"] = 0;
    j["priceIncrement"] = s.tick;
    j["lotSize"] = 1.0;
    j["multiplier"] = 1.0;
    j["open"] = true;
    j["tradingHours"] = "04:00-20:00 America/New_York";
    Json fields;
    fields["exchange"] = s.exchange;
    fields["shortable"] = "true";
    fields["easyToBorrow"] = s.easy_to_borrow ? "true" : "false";
    j["additionalFields"] = std::move(fields);
    return j;
}

Json quote(const Quote& q) {
    Json j;
    j["symbol"] = q.symbol;
    j["bid"] = q.bid;
    j["ask"] = q.ask;
    // The mark is whatever Quote::mark returns at the moment of writing.
    j["markPrice"] = q.mark();
    j["date"] = q.time_ms;
    j["bidSize"] = q.bid_size;
    j["askSize"] = q.ask_size;
    return j;
}

Json trade(const TradePrint& t) {
    Json j;
    j["symbol"] = t.symbol;
    j["last"] = t.price;
    j["volume"] = t.volume;
    j["quantity"] = t.size;
    j["time"] = t.time_ms;
    j["lastDirection"] = t.direction;
    return j;
}

// Built from the same Quote as the QUOTE push: the last price stands in as the day's close, and
// open interest is always 0.
Json summary(const Quote& q) {
    Json j;
    j["symbol"] = q.symbol;
    j["dayHigh"] = q.high;
    j["dayLow"] = q.low;
    j["dayOpen"] = q.open;
    j["dayClosePrice"] = q.last;
    j["prevDayClose"] = q.previous_close;
    j["openInterest"] = 0;
    j["quantity"] = q.volume;
    return j;
}

Json suggest(const SymbolSpec& s, bool non_ascii) {
    Json j;
    j["id"] = s.id;
    j["name"] = s.symbol;
    j["description"] = description(s, non_ascii);
    j["type"] = s.kind;
    j["exchange"] = s.exchange;
    return j;
}

Json locate_order(const ShortLocate& l, const std::string& account_code) {
    // Not offered while pending or while no quantity is offered; then the offer quantity, offer
    // price and total are all 0.
    const bool offered = l.status != LocateStatus::Pending && l.offered_quantity > 0;
    Json j;
    j["orderId"] = l.id;
    j["accountId"] = l.account;
    j["accountCode"] = account_code;
    j["createdTime"] = l.created_ms;
    j["state"] = locate_state(l.status);
    j["symbol"] = l.symbol;
    j["requestedQuantity"] = l.requested_quantity;
    j["offerQuantity"] = offered ? l.offered_quantity : 0;
    // The fill members take the offer's values only in the Accepted state, and are 0 in every
    // other state.
    j["filledQuantity"] = l.status == LocateStatus::Accepted ? l.offered_quantity : 0;
    j["offerPrice"] = offered ? l.price_per_share : 0.0;
    j["fillPrice"] = l.status == LocateStatus::Accepted ? l.price_per_share : 0.0;
    j["totalPrice"] = offered ? l.total_cost : 0.0;
    j["provider"] = l.destination;
    j["expiresIn"] = l.expires_ms;
    if (!l.reason.empty()) j["rejectReason"] = l.reason;
    return j;
}

// Unlike locate_order, the id is text and the status comes from the caller rather than from
// locate_state. The offer members appear whenever a quantity is offered, whatever the status.
Json locate_update(const ShortLocate& l, std::string_view status) {
    Json j;
    j["id"] = std::to_string(l.id);
    j["symbol"] = l.symbol;
    j["requestedQuantity"] = l.requested_quantity;
    j["destination"] = l.destination;
    j["status"] = status;
    if (l.offered_quantity > 0) {
        j["availableQuantity"] = l.offered_quantity;
        j["ratePerShare"] = l.price_per_share;
        j["totalCost"] = l.total_cost;
        j["expirationTime"] = l.expires_ms;
    }
    j["createdTime"] = l.created_ms;
    if (!l.reason.empty()) j["message"] = l.reason;
    return j;
}

// Nested maps become nested objects, {"A1": {"STOCK": "R"}} gives {"defaultRoutes": {"A1":
// {"STOCK": "R"}}}, with keys in std::map's sorted order. An empty map still gives an empty
// object.
Json routes_body(const std::map<std::string, std::map<std::string, std::string>>& routes) {
    Json table = Json::object();
    for (const auto& [account, kinds] : routes) {
        Json row = Json::object();
        for (const auto& [kind, route] : kinds) row[kind] = route;
        table[account] = std::move(row);
    }
    Json j;
    j["defaultRoutes"] = std::move(table);
    return j;
}

Json settings_body(const std::map<std::string, std::string>& settings) {
    // Starts as an empty object so that no settings still give "settings": {} rather than null.
    Json values = Json::object();
    for (const auto& [name, value] : settings) values[name] = value;
    Json j;
    j["settings"] = std::move(values);
    return j;
}

std::string envelope(std::string_view type, const Json& body, const std::string* account) {
    Json j;
    j["type"] = type;
    j["body"] = body;
    // Goes through account_id so the id has the same number-or-string form as in ACCOUNTS.
    if (account) j["accountId"] = account_id(*account);
    return dump(j);
}

// Indent -1 gives the compact form. ensure_ascii false keeps UTF-8, such as the suffix, as raw
// bytes. The replace handler writes U+FFFD for each invalid UTF-8 sequence instead of throwing.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace quorvane::sim::wire
