// TEMPORARY: stands in for the core order request until it lands.
#pragma once
#include <optional>
#include <string>
namespace quorvane {
// The upper-case text of each value is what place_via passes to the broker.
enum class Side { Buy, Sell };
enum class OrderType { Limit, Market };
enum class TimeInForce { Day, Gtc };
// A default-constructed request is a day limit buy of quantity 0 with an empty symbol and no limit
// price.
struct OrderRequest {
    std::string symbol;
    Side side = Side::Buy;
    double quantity = 0;
    OrderType type = OrderType::Limit;
    std::optional<double> limit_price;
    TimeInForce time_in_force = TimeInForce::Day;
    std::optional<std::string> position_effect;
    std::optional<std::string> position_code;
};
// Each converter maps the first enumerator to its word and every other value to the second word.
inline const char* side_text(Side s) { return s == Side::Buy ? "BUY" : "SELL"; }
inline const char* order_type_text(OrderType t) { return t == OrderType::Limit ? "LIMIT" : "MARKET"; }
inline const char* time_in_force_text(TimeInForce t) { return t == TimeInForce::Day ? "DAY" : "GTC"; }
}
#include "quorvane/broker.h"
namespace quorvane {
// The enums are turned into text and the fields are passed in place_order's argument order.
// Optional fields go through as they are, absent or set, and the handle's result is returned
// unchanged.
inline Result<std::string> place_via(BrokerHandle& h, const OrderRequest& r) {
    return h.place_order(r.symbol, side_text(r.side), r.quantity, order_type_text(r.type), r.limit_price,
                         time_in_force_text(r.time_in_force), r.position_effect, r.position_code);
}
}
