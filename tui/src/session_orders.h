// The orders seen during one session, keyed by the order's chain id (else its
// order id), and the views the screen and keys derive from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvane/types.h"

namespace quorvane::tui {

using SessionOrders = std::unordered_map<std::string, Order>;

// orderChainId, else orderId; absent when neither is present or it is empty.
std::optional<std::string> order_key(const Order& order);

// Merges the state's current orders into the map: each keyed order replaces
// or adds its entry; orders without a key are skipped. Entries are never
// removed here.
void sync_session_orders(SessionOrders& session_orders, const std::vector<Order>& current_orders);

// transactionTime, else issueTime, else "": the display sort key.
const std::string& order_time_key(const Order& order);

// Copies of all session orders, newest first by order_time_key (byte-wise,
// stable with respect to the map's iteration order).
std::vector<Order> sorted_orders(const SessionOrders& session_orders);

// The same order without copying: pointers into the map, valid until it
// changes. For the per-frame work, where copying every order costs.
std::vector<const Order*> sorted_order_refs(const SessionOrders& session_orders);

// (start, end) in ms since the Unix epoch: from today's midnight in New York
// to now, for the order-history request.
std::pair<int64_t, int64_t> today_order_range_ms();

// Same, for a given instant (ms since the epoch); exposed for tests.
std::pair<int64_t, int64_t> order_range_ms_at(int64_t now_ms);

}  // namespace quorvane::tui
