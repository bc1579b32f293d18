// The simulated TWS's account of the day: executions (answered to
// REQ_EXECUTIONS, and pushed to the placing client as each fill happens,
// each with its commission report) and completed orders (answered to
// REQ_COMPLETED_ORDERS). A client that was away learns from these what
// happened to the orders it knew as working.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "tws/accounts.h"
#include "tws/contracts.h"
#include "tws/field_text.h"
#include "tws/front.h"
#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

// A flat commission per fill: half a cent a share, one dollar at least.
constexpr double COMMISSION_PER_SHARE = 0.005;
constexpr double MINIMUM_COMMISSION = 1.0;

std::tm utc(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// "20250415-19:38:31": the UTC form of an execution time.
std::string execution_time(std::int64_t ms) {
    const std::tm tm = utc(ms);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H:%M:%S", &tm);
    return text;
}

// "20250415 19:38:31 UTC": a completed order's time with its zone's name.
std::string completed_time(std::int64_t ms) {
    const std::tm tm = utc(ms);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S UTC", &tm);
    return text;
}

// The earliest time of an execution filter, in ms since the epoch:
// "yyyymmdd-hh:mm:ss" or "yyyymmdd hh:mm:ss" with or without a zone name
// after it, both read as UTC; seconds may be left out. Nothing when the
// text is none of these.
std::optional<std::int64_t> filter_time(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    const char* t = text.c_str();
    if (std::sscanf(t, "%4d%2d%2d%*1[- ]%d:%d:%d%n", &year, &month, &day, &hour, &minute, &second, &used) < 6) {
        second = 0;
        used = 0;
        if (std::sscanf(t, "%4d%2d%2d%*1[- ]%d:%d%n", &year, &month, &day, &hour, &minute, &used) < 5) return std::nullopt;
    }
    if (used == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// Where a fill of a symbol listed there executes.
std::string venue_of(const std::string& primary_exchange) {
    return primary_exchange == "NASDAQ" ? "ISLAND" : primary_exchange;
}

TwsCommissionReport commission_of(const TwsExecution& e, const Execution& fill) {
    TwsCommissionReport r;
    r.exec_id = e.exec_id;
    r.commission = std::max(MINIMUM_COMMISSION, std::round(e.shares * COMMISSION_PER_SHARE * 100.0) / 100.0);
    // An opening fill realizes nothing: no value.
    if (fill.realized_pnl != 0.0) r.realized_pnl = std::round(fill.realized_pnl * 100.0) / 100.0;
    return r;
}

}  // namespace

bool TwsFront::forgotten_execution(const Execution& execution) const {
    return execution.id <= forgotten_executions_upto_;
}

bool TwsFront::forgotten_order(const Order& order) const { return forgotten_orders_.count(order.id) > 0; }

TwsExecution TwsFront::execution_of(const Execution& fill, const Order& order, const TwsOrderRecord& record,
                                    double cum_qty, double avg_price) const {
    TwsExecution e;
    e.order_id = record.from_api ? record.order_id : 0;
    if (const SymbolSpec* spec = market_.find_symbol(fill.symbol)) e.contract = contract_of(*spec);
    e.exchange = venue_of(e.contract.primary_exchange);
    e.contract.exchange = e.exchange;
    char id[40];
    std::snprintf(id, sizeof id, "0000e0d5.%08" PRIx64 ".01.01", static_cast<std::uint64_t>(fill.id));
    e.exec_id = id;
    e.time = execution_time(fill.time_ms);
    e.account = tws_account_id(market_, fill.account);
    e.side = fill.side == Side::Buy ? "BOT" : "SLD";
    e.shares = fill.quantity;
    e.price = fill.price;
    e.perm_id = record.perm_id;
    e.client_id = record.client_id;
    e.cum_qty = cum_qty;
    e.avg_price = std::round(avg_price * 1e6) / 1e6;
    e.order_ref = record.order_ref;
    // A market order takes liquidity; a resting limit order adds it.
    e.last_liquidity = order.type == OrderType::Market ? 2 : 1;
    return e;
}

void TwsFront::on_execution(const Execution& fill) {
    const Order* order = market_.find_order(fill.order_id);
    if (!order) return;
    const TwsOrderRecord& record = book_.record_for(*order);
    // Pushed to the client that placed the order; TWS-entered orders to nobody.
    if (!record.from_api) return;
    const TwsExecution e = execution_of(fill, *order, record, order->filled_quantity, order->average_price);
    for (Session* s : sessions_of_client(record.client_id)) {
        if (!hears_of(*s, record)) continue;
        send(*s, execution_data(s->version, PUSHED_EXECUTION, e));
        if (s->phase == Phase::Ready) send(*s, commission_report(commission_of(e, fill)));
    }
}

void TwsFront::request_executions(Session& s, const ReqExecutions& m) {
    std::optional<std::int64_t> since;
    if (!m.time.empty()) {
        since = filter_time(m.time);
        if (!since) {
            return send_error(s, m.req_id, code::VALIDATION_ERROR,
                              "Error validating request.-'bX' : cause - Invalid execution filter time: " + m.time);
        }
    }
    for (const AccountSpec& account : market_.accounts()) {
        const std::string tws_account = tws_account_id(account);
        // The order-level figures as each fill left them.
        std::map<std::uint64_t, std::pair<double, double>> so_far;  // order -> shares, cost
        for (const Execution& fill : market_.executions(account.id)) {
            auto& [shares, cost] = so_far[fill.order_id];
            shares += fill.quantity;
            cost += fill.quantity * fill.price;
            const Order* order = market_.find_order(fill.order_id);
            if (!order || forgotten_execution(fill)) continue;
            const TwsOrderRecord& record = book_.record_for(*order);
            const TwsExecution e = execution_of(fill, *order, record, shares, cost / shares);
            if (m.client_id != 0 && record.client_id != m.client_id) continue;
            if (!m.account.empty() && m.account != tws_account) continue;
            if (since && fill.time_ms < *since) continue;
            if (!m.symbol.empty() && m.symbol != e.contract.symbol) continue;
            if (!m.sec_type.empty() && m.sec_type != e.contract.sec_type) continue;
            if (!m.exchange.empty() && m.exchange != e.exchange) continue;
            if (!m.side.empty() && m.side != (fill.side == Side::Buy ? "BUY" : "SELL")) continue;
            send(s, execution_data(s.version, m.req_id, e));
            if (s.phase != Phase::Ready) return;
            send(s, commission_report(commission_of(e, fill)));
            if (s.phase != Phase::Ready) return;
        }
    }
    send(s, execution_data_end(m.req_id));
}

TwsCompletedOrder TwsFront::completed_order_of(const Order& order, const TwsOrderRecord& record) const {
    TwsCompletedOrder o;
    o.order = open_order_of(order, record);
    o.filled_quantity = order.filled_quantity;
    o.completed_time = completed_time(order.modified_ms);
    switch (order.status) {
        case OrderStatus::Filled: o.completed_status = "Filled Size: " + decimal_text(order.filled_quantity); break;
        case OrderStatus::Cancelled:
            o.completed_status = record.cancel_requested ? "Cancelled by Trader" : "Cancelled by System";
            break;
        case OrderStatus::Rejected: o.completed_status = "Rejected by System: " + order.reject_reason; break;
        case OrderStatus::Working: break;
    }
    return o;
}

void TwsFront::request_completed_orders(Session& s, const ReqCompletedOrders& m) {
    std::vector<const Order*> ended;
    for (const AccountSpec& account : market_.accounts())
        for (const Order* order : market_.orders(account.id))
            if (order->is_final() && !forgotten_order(*order)) ended.push_back(order);
    std::sort(ended.begin(), ended.end(), [](const Order* a, const Order* b) { return a->id < b->id; });
    for (const Order* order : ended) {
        const TwsOrderRecord& record = book_.record_for(*order);
        if (m.api_only && !record.from_api) continue;
        const TwsCompletedOrder completed = completed_order_of(*order, record);
        send(s, completed_order(s.version, completed));
        if (s.phase != Phase::Ready) return;
        SentOrderState state;
        state.message = "COMPLETED_ORDER";
        state.perm_id = completed.order.perm_id;
        state.account = completed.order.account;
        state.symbol = order->symbol;
        state.reference = completed.order.order_ref;
        state.status = completed.order.status;
        state.filled = completed.filled_quantity;
        journal_state(s, std::move(state));
    }
    send(s, completed_orders_end());
}

}  // namespace quorvane::sim::tws
