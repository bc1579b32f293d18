/*
 * Builds limit and market order requests, maps their enums to wire words, and checks that a
 * request has a symbol and positive finite numbers.
 */
#include "quorvane/order_request.h"

#include <cmath>

#include <fmt/format.h>

namespace quorvane {

// Any side other than Buy becomes SELL. The next two mappings fall back the same way, to MARKET
// and GTC.
std::string_view wire_text(Side side) { return side == Side::Buy ? "BUY" : "SELL"; }

std::string_view wire_text(OrderType type) { return type == OrderType::Limit ? "LIMIT" : "MARKET"; }

std::string_view wire_text(TimeInForce time_in_force) { return time_in_force == TimeInForce::Day ? "DAY" : "GTC"; }

OrderRequest OrderRequest::limit(std::string symbol, Side side, double quantity, double price,
                                 TimeInForce time_in_force) {
    OrderRequest order;
    order.symbol = std::move(symbol);
    order.side = side;
    order.quantity = quantity;
    order.type = OrderType::Limit;
    order.limit_price = price;
    order.time_in_force = time_in_force;
    return order;
}

// limit_price is not set here, and validate rejects a market order whose limit_price holds a
// value.
OrderRequest OrderRequest::market(std::string symbol, Side side, double quantity, TimeInForce time_in_force) {
    OrderRequest order;
    order.symbol = std::move(symbol);
    order.side = side;
    order.quantity = quantity;
    order.type = OrderType::Market;
    order.time_in_force = time_in_force;
    return order;
}

// Reports only the first failed check, taken in this order: symbol, quantity, then price.
Status validate(const OrderRequest& order) {
    if (order.symbol.empty()) return Error::config("Order without a symbol");
    // !(x > 0) also catches NaN.
    if (!std::isfinite(order.quantity) || !(order.quantity > 0)) {
        return Error::config(fmt::format("Order quantity must be a number above 0, got {}", order.quantity));
    }
    // A limit order needs a finite price above 0. A market order must carry none, so a stray price
    // is an error rather than being ignored.
    if (order.type == OrderType::Limit) {
        if (!order.limit_price) return Error::config("Limit price required for LIMIT orders");
        if (!std::isfinite(*order.limit_price) || !(*order.limit_price > 0)) {
            return Error::config(fmt::format("Limit price must be a number above 0, got {}", *order.limit_price));
        }
    } else if (order.limit_price) {
        return Error::config(fmt::format("A MARKET order takes no limit price, got {}", *order.limit_price));
    }
    return {};
}

}  // namespace quorvane
