// OrderRequest: one new order as the terminal program hands it to a broker,
// with its side, type and time in force as enums. The upper-case texts the
// brokers expect ("BUY", "LIMIT", "GTC" ...) are made by wire_text, here
// and nowhere else, and validate() is the one check every order passes
// before a connector sees it (BrokerHandle::place_order calls it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/result.h"

namespace quorvane {

enum class Side { Buy, Sell };
enum class OrderType { Limit, Market };
enum class TimeInForce { Day, Gtc };

// "BUY" / "SELL", "LIMIT" / "MARKET", "DAY" / "GTC".
std::string_view wire_text(Side side);
std::string_view wire_text(OrderType type);
std::string_view wire_text(TimeInForce time_in_force);

struct OrderRequest {
    std::string symbol;
    Side side = Side::Buy;
    double quantity = 0;  // shares, > 0; the side gives the direction
    OrderType type = OrderType::Limit;
    std::optional<double> limit_price;  // LIMIT only
    TimeInForce time_in_force = TimeInForce::Day;
    // DXtrade only: the leg's position effect ("OPENING" when absent) and a
    // position code naming the position a closing order works on.
    std::optional<std::string> position_effect;
    std::optional<std::string> position_code;
    // The program's own reference for this order, unique within the trading
    // day (order_ref.h). Connectors carry it to the broker so the order can
    // be found again when its reply was lost: TWS as the orderRef
    // "qv-{ref}", DXtrade inside the request id "gwt-uid-{ref}-{tracking
    // id}". Absent: the connector makes its own request id as before.
    std::optional<int64_t> ref;

    static OrderRequest limit(std::string symbol, Side side, double quantity, double price,
                              TimeInForce time_in_force = TimeInForce::Day);
    static OrderRequest market(std::string symbol, Side side, double quantity,
                               TimeInForce time_in_force = TimeInForce::Day);

    bool operator==(const OrderRequest&) const = default;
};

// A Config error naming the first fault: an empty symbol, a quantity that
// is not a finite number above zero, a LIMIT order without a finite price
// above zero, a MARKET order that carries a price.
Status validate(const OrderRequest& order);

}  // namespace quorvane
