// TWS messages written out by hand from the protocol notes' field tables,
// for the simulated TWS's tests: what it must send (OPEN_ORDER,
// CONTRACT_DATA) and what a client sends it (PLACE_ORDER, CANCEL_ORDER), at
// a given server version. Also an independent reader of OPEN_ORDER and
// CONTRACT_DATA that finds fields by the tables' positions, used on the
// simulator's frames and on the client tests' hand-written samples alike.
#pragma once

#include <map>
#include <string>

#include "sim/tws_wire.h"

namespace quorvane::sim::test {

inline void add(TwsFields& f, std::initializer_list<std::string> values) { f.insert(f.end(), values); }

struct ExpectedOrder {
    std::string order_id, con_id, symbol, local_symbol, trading_class;
    std::string action, quantity, type, lmt_price, tif, account, client_id, perm_id, status;
};

// OPEN_ORDER of a plain stock order with every optional group absent, as
// the simulated TWS writes unset values (the Java sentinels).
inline TwsFields open_order_fields(int v, const ExpectedOrder& o) {
    const std::string& I = TWS_MAXINT;
    const std::string& D = TWS_MAXDBL;
    TwsFields f = {"5"};
    add(f, {o.order_id, o.con_id, o.symbol, "STK", "", "0.0", "", "", "SMART", "USD", o.local_symbol,
            o.trading_class});                                                                  // 1..12
    add(f, {o.action, o.quantity, o.type, o.lmt_price, D, o.tif, "", o.account, "", "0", "", o.client_id, o.perm_id,
            "0", "0", "0.0", "", "", "", "", ""});                                              // 13..33
    if (v < 177) add(f, {""});                                                                  // faProfile
    add(f, {"", "", "", D, "", "0", "", "-1", "0", D, D, D, D, D, "0", "0", "0", "0", I, "0", "0", "0", D, "0", "0",
            D, "0", "", D});                                                                    // 34..62
    add(f, {"0", "0", D, D, D, I, "", "0", "0", "0", I, I, D, "", "0", "", "", "0", "0", "", "0", "0"});  // 63..84
    add(f, {o.status, "", "", "", "", "", "", "", "", "", D, D, D, "", "", "0", "0", "0"});  // 85..102
    add(f, {"", D, D, D, D, D, D, "0", "", "", "", D, "0", "0", "0", "", I, I, "0", I, I, D, D, D});  // 103..126
    if (v >= 183) add(f, {""});         // customerAccount
    if (v >= 184) add(f, {"0"});        // professionalCustomer
    if (v >= 185) add(f, {""});         // bondAccruedInterest
    if (v >= 189) add(f, {"0"});        // includeOvernight
    if (v >= 193) add(f, {"", I});      // extOperator, manualOrderIndicator
    return f;
}

// PLACE_ORDER after the conditions (section 5.4, #90 on): the same for
// every order the tests send.
inline void add_place_order_tail(TwsFields& f, int v) {
    const std::string& I = TWS_MAXINT;
    const std::string& D = TWS_MAXDBL;
    add(f, {"", D, D, D, D, D, "0", "", "", "", D, "", "", "", "", "0", "0", "0", "", I, I, "0", "", ""});  // 90..113
    if (v >= 183) add(f, {""});                 // customerAccount
    if (v >= 184) add(f, {"0"});                // professionalCustomer
    if (v >= 187 && v <= 189) add(f, {"", I});  // RFQ placeholders
    if (v >= 189) add(f, {"0"});                // includeOvernight
    if (v >= 192) add(f, {I});                  // manualOrderIndicator
}

struct OrderToSend {
    std::string order_id, symbol, action, quantity, type, lmt_price, tif, account;
};

// PLACE_ORDER of a plain stock order as the official Python client writes
// it (section 5.4), at version v.
inline TwsFields place_order_fields(int v, const OrderToSend& o) {
    TwsFields f = {"3", o.order_id, "0", o.symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", "", ""};  // 0..15
    add(f, {o.action, o.quantity, o.type, o.lmt_price, "", o.tif, "", o.account, "", "0", "", "1", "0", "0", "0",
            "0", "0", "0", "0"});                                                                  // 16..34
    add(f, {"", "0", "", "", "", "", ""});                                                         // 35..41
    if (v < 177) add(f, {""});                                                                     // faProfile
    add(f, {"", "0", "", "-1", "0", "", "", "0", "", "", "0", "0", "", "0", "", "", "", "", "", "0", "", "", "",
            ""});                                                                                  // 42..65
    add(f, {"0", "", "", "", "", "", ""});                                                         // 66..72
    add(f, {"", "", "", "", "0", "", "", "0", "0", "", "", "0", "", "0", "0", "0"});              // 73..88
    add(f, {"0"});  // 89: no conditions
    add_place_order_tail(f, v);
    return f;
}

// The same order with every optional group present: a BAG contract with a
// combo leg, a leg price and a routing parameter, a delta-neutral order
// type, scale fields, a hedge, a delta-neutral contract, algo parameters, a
// PEG BENCH group and one condition of each of the six types.
inline TwsFields place_order_with_groups(int v, const std::string& order_id) {
    TwsFields f = {"3", order_id, "0", "AAPL", "BAG", "", "", "", "", "SMART", "", "USD", "", "", "", ""};
    add(f, {"BUY", "1", "PEG BENCH", "150.25", "", "DAY", "", "DU1000001", "", "0", "", "1", "0", "0", "0", "0",
            "0", "0", "0"});
    add(f, {"1", "1001", "1", "BUY", "SMART", "0", "0", "", "-1"});   // one combo leg
    add(f, {"1", "1.5"});                                              // one leg price
    add(f, {"1", "NonGuaranteed", "1"});                               // one routing parameter
    add(f, {"", "0", "", "", "", "", ""});
    if (v < 177) add(f, {""});
    add(f, {"", "0", "", "-1", "0", "", "", "0", "", "", "0", "0", "", "0", "", "", "", "", "", "0", "", "", "LMT",
            ""});
    add(f, {"1002", "", "", "", "", "0", "0", ""});                    // delta-neutral group
    add(f, {"0", "", "", "", "1", "1", "0.05"});
    add(f, {"0.1", "1", "0.2", "0", "1", "0", "0"});                   // scale group
    add(f, {"", "", "", "D", "0.5"});                                  // hedge type and parameter
    add(f, {"0", "", "", "0", "1", "1002", "0.5", "101.25"});          // delta-neutral contract
    add(f, {"Adaptive", "1", "adaptivePriority", "Normal"});           // algo and its parameters
    add(f, {"", "0", "", "0", "0", "0"});
    add(f, {"1003", "0", "0.5", "1.0", "SMART"});                      // PEG BENCH group
    add(f, {"6"});
    add(f, {"1", "a", "1", "150.5", "1001", "SMART", "2"});
    add(f, {"3", "o", "1", "20240102 15:00:00"});
    add(f, {"4", "a", "0", "30"});
    add(f, {"5", "a", "STK", "SMART", "AAPL"});
    add(f, {"6", "a", "1", "100000", "1001", "SMART"});
    add(f, {"7", "o", "0", "5.5", "1001", "SMART"});
    add(f, {"1", "0"});
    add_place_order_tail(f, v);
    return f;
}

// The same with an order reference (#26), echoed in OPEN_ORDER, executions
// and completed orders.
inline TwsFields place_order_with_ref(int v, const OrderToSend& o, const std::string& order_ref) {
    TwsFields f = place_order_fields(v, o);
    f[26] = order_ref;
    return f;
}

// REQ_EXECUTIONS below server version 200 (section 12.1): ten fields.
struct ExecutionFilter {
    std::string req_id, client_id, account, time, symbol, sec_type, exchange, side;
};
inline TwsFields req_executions_fields(const ExecutionFilter& x) {
    return {"7", "3", x.req_id, x.client_id, x.account, x.time, x.symbol, x.sec_type, x.exchange, x.side};
}

struct ExpectedExecution {
    std::string req_id, order_id, con_id, symbol, local_symbol, trading_class, venue, exec_id, time, account, side;
    std::string shares, price, perm_id, client_id, cum_qty, avg_price, order_ref, last_liquidity;
};

// EXECUTION_DATA (section 12.2): 30 fields after the id at 176..177, 31 from
// 178 (pendingPriceRevision). The contract's exchange is the venue.
inline TwsFields execution_fields(int v, const ExpectedExecution& e) {
    TwsFields f = {"11"};
    add(f, {e.req_id, e.order_id});                                                             // 1..2
    add(f, {e.con_id, e.symbol, "STK", "", "0.0", "", "", e.venue, "USD", e.local_symbol, e.trading_class});  // 3..13
    add(f, {e.exec_id, e.time, e.account, e.venue, e.side, e.shares, e.price, e.perm_id, e.client_id, "0"});  // 14..23
    add(f, {e.cum_qty, e.avg_price, e.order_ref, "", "", "", e.last_liquidity});                // 24..30
    if (v >= 178) add(f, {"0"});                                                                // pendingPriceRevision
    return f;
}

struct ExpectedCompleted {
    std::string con_id, symbol, local_symbol, trading_class, action, quantity, type, lmt_price, tif, account;
    std::string order_ref, perm_id, status, filled, completed_time, completed_status;
};

// COMPLETED_ORDER of a plain stock order (section 12.3): every optional group
// absent, the four delta-neutral fields after "None" present. 100 fields
// after the id at 176, 99 at 177..182, 100 at 183, 101 at 184..193.
inline TwsFields completed_order_fields(int v, const ExpectedCompleted& o) {
    const std::string& I = TWS_MAXINT;
    const std::string& D = TWS_MAXDBL;
    TwsFields f = {"101"};
    add(f, {o.con_id, o.symbol, "STK", "", "0.0", "?", "", "SMART", "USD", o.local_symbol, o.trading_class});  // 1..11
    add(f, {o.action, o.quantity, o.type, o.lmt_price, D, o.tif, "", o.account, "", "0", o.order_ref});       // 12..22
    add(f, {o.perm_id});                                                                                    // 23
    add(f, {"0", "0", "0.0", "", "", "", ""});                                                              // 24..30
    if (v < 177) add(f, {""});                                                                              // faProfile
    add(f, {"", "", "", D, "", "0", "", "-1", D, D, D, D, D, I, "0", "0", I, "0", "0"});                    // 31..49
    add(f, {D, "0", "None", D, "0", "0", "0", ""});                                                         // 50..57
    add(f, {"0", "0", D, D, "", "0", "0", "0", I, I, D, ""});                                               // 58..69
    add(f, {"", "", "0", "0", "", "0", o.status, "0", "0", "0"});                                           // 70..79
    add(f, {D, D, D, "0", "0", "", o.filled});                                                              // 80..86
    add(f, {"0", "0", "", "0", "0", "9223372036854775807", o.completed_time, o.completed_status});          // 87..94
    add(f, {I, I, D, D, D});                                                                                // 95..99
    if (v >= 183) add(f, {""});                                                                             // customerAccount
    if (v >= 184) add(f, {"0"});                                                                            // professionalCustomer
    return f;
}

// CANCEL_ORDER with the default OrderCancel (section 5.3).
inline TwsFields cancel_order_fields(int v, const std::string& order_id) {
    if (v >= 192) return {"4", order_id, "", "", TWS_MAXINT};
    if (v >= 187 && v <= 189) return {"4", "1", order_id, "", "", "", TWS_MAXINT};
    return {"4", "1", order_id, ""};
}

// Field positions of a plain OPEN_ORDER (no optional group) at version v,
// from the table: the fields named here and the total count.
inline std::map<std::string, std::string> read_open_order(const TwsFields& f, int v, std::size_t& expected_size) {
    const std::size_t fa = v < 177 ? 1 : 0;
    std::map<std::string, std::string> out;
    const auto at = [&](const char* name, std::size_t index) { out[name] = index < f.size() ? f[index] : "<missing>"; };
    at("orderId", 1);
    at("conId", 2);
    at("symbol", 3);
    at("action", 13);
    at("totalQuantity", 14);
    at("orderType", 15);
    at("lmtPrice", 16);
    at("tif", 18);
    at("account", 20);
    at("clientId", 24);
    at("permId", 25);
    at("exemptCode", 41 + fa);
    at("status", 85 + fa);
    at("commissionCurrency", 98 + fa);
    at("conditionsCount", 102 + fa);
    at("cashQty", 114 + fa);
    expected_size = 127 + fa + (v >= 183) + (v >= 184) + (v >= 185) + (v >= 189) + 2 * (v >= 193);
    return out;
}

// Field positions of a stock CONTRACT_DATA at version v with `sec_ids`
// entries in its secIdList, from the table.
inline std::map<std::string, std::string> read_contract_data(const TwsFields& f, int v, std::size_t& expected_size) {
    std::map<std::string, std::string> out;
    const std::size_t ltd = v >= 182 ? 1 : 0;
    const auto at = [&](const char* name, std::size_t index) { out[name] = index < f.size() ? f[index] : "<missing>"; };
    at("reqId", 1);
    at("symbol", 2);
    at("secType", 3);
    at("exchange", 7 + ltd);
    at("currency", 8 + ltd);
    at("conId", 12 + ltd);
    at("minTick", 13 + ltd);
    at("longName", 19 + ltd);
    at("primaryExchange", 20 + ltd);
    at("timeZoneId", 25 + ltd);
    at("secIdListCount", 30 + ltd);
    std::size_t n = 0;
    if (30 + ltd < f.size()) n = static_cast<std::size_t>(std::stoi(f[30 + ltd]));
    const std::size_t after = 31 + ltd + 2 * n;
    at("aggGroup", after);
    at("marketRuleIds", after + 3);
    at("stockType", after + 5);
    at("minSize", after + 6);
    at("suggestedSizeIncrement", after + 8);
    if (v >= 186) at("ineligibilityReasonCount", after + 9);
    expected_size = after + 9 + (v >= 186 ? 1 : 0);
    return out;
}

}  // namespace quorvane::sim::test
