// Realized profit and loss per closing order, matched first in, first out
// against the opening fills of the same instrument among a set of orders
// (the session's). Pure: the same orders always give the same figures, so
// the screen recomputes them each frame and nothing carries over.
//
// Opening lots come from final orders whose first leg is "OPENING" with an
// average price and a non-zero filled quantity; a final "CLOSING" order
// with an average price and a fill consumes the lots of its instrument
// oldest first. A closing BUY earns lot price - fill price per unit, a
// closing SELL fill price - lot price. Orders are taken oldest first by
// order_time_key (stable for equal keys).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "quorvane/types.h"

namespace quorvane {

// Order key (order_key.h) -> realized P&L of every closing order that
// matched at least its instrument's lot queue. `orders` in any order.
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<const Order*>& orders);
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<Order>& orders);

}  // namespace quorvane
