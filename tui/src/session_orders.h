// The orders seen during one session, keyed by their order key (chain id,
// else order id; quorvane/order_key.h), and the display order the screen
// and keys derive from them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "quorvane/order_key.h"
#include "quorvane/types.h"

namespace quorvane::tui {

using SessionOrders = std::unordered_map<std::string, Order>;

// Merges the state's current orders into the map: each keyed order replaces
// or adds its entry; orders without a key are skipped. Entries are never
// removed here.
void sync_session_orders(SessionOrders& session_orders, const std::vector<Order>& current_orders);

// Copies of all session orders, newest first by order_time_key (byte-wise,
// stable with respect to the map's iteration order).
std::vector<Order> sorted_orders(const SessionOrders& session_orders);

// The same order without copying: pointers into the map, valid until it
// changes. For the per-frame work, where copying every order costs.
std::vector<const Order*> sorted_order_refs(const SessionOrders& session_orders);

}  // namespace quorvane::tui
