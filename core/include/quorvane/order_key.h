// The keys an order is filed under. Its identity key (the chain id, else
// the order id) names it in the session's order map, in realized P&L and
// in a cancel request, whichever broker reported it; its time key orders
// lists of orders.
#pragma once

#include <optional>
#include <string>

#include "quorvane/types.h"

namespace quorvane {

// orderChainId, else orderId; absent when the chosen one is missing or empty.
std::optional<std::string> order_key(const Order& order);

// transactionTime, else issueTime, else "". Compared as bytes, which sorts
// the ISO 8601 times the connectors produce chronologically.
const std::string& order_time_key(const Order& order);

}  // namespace quorvane
