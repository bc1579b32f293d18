// TWS's view of the market's orders: which API client placed an order under
// which order id, its permanent id, and what TWS echoes back that the market
// does not keep (the action as sent, the time in force, the order
// reference). Orders that did not come through the TWS front (entered on the
// DXtrade platform, the demo book) appear as TWS-entered orders: client id
// 0 and negative order ids, -1, -2... in the order first seen.
//
// Order ids belong to a client id: each client's ids must rise (a used one
// is a duplicate), and the next valid id is one above the highest it used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim::tws {

struct TwsOrderRecord {
    std::uint64_t market_id = 0;    // 0 until the market took the order
    int order_id = 0;
    int client_id = 0;
    std::int64_t perm_id = 0;
    bool from_api = false;          // placed through the TWS front
    std::string action;             // "BUY", "SELL", "SSHORT"
    std::string tif;                // "DAY", "GTC", "IOC"
    std::string order_ref;
    bool outside_rth = false;
    bool cancel_requested = false;  // an API client asked to cancel it
    std::uint64_t unanswered_on = 0;  // the connection that never hears of it (fault mode); 0 none
    // What the last status told, to work out the price of the latest fill.
    double reported_filled = 0.0;
    double reported_average = 0.0;
    double last_fill_price = 0.0;
};

// TWS's word for where an order stands: "Submitted", "Filled", "Cancelled",
// "Inactive" (rejected).
std::string tws_status(const Order& order);

class TwsOrderBook {
public:
    // True when `order_id` is not above every id `client_id` used before.
    bool is_used(int client_id, int order_id) const;
    void mark_used(int client_id, int order_id);
    int next_valid_id(int client_id) const;

    // A record for an order a client is about to place; its tag goes into
    // the market order's client order id, so the record is found again
    // when the market reports the order.
    TwsOrderRecord& add_api_order(int client_id, int order_id);
    static std::string tag_of(const TwsOrderRecord& record);

    // The record of a market order, made on first sight for an order that
    // did not come through the front.
    TwsOrderRecord& record_for(const Order& order);
    TwsOrderRecord* find(int client_id, int order_id);
    const TwsOrderRecord* find(int client_id, int order_id) const;

private:
    std::int64_t next_perm_id_ = 1'600'000'001;
    int next_foreign_id_ = -1;
    std::map<int, int> highest_used_;                           // client id -> highest order id
    std::map<std::int64_t, TwsOrderRecord> records_;            // by perm id
    std::map<std::pair<int, int>, std::int64_t> by_client_id_;  // (client id, order id) -> perm id
    std::map<std::uint64_t, std::int64_t> by_market_id_;        // market order id -> perm id
};

}  // namespace quorvane::sim::tws
