// Realized profit and loss per closing order, matched FIFO against the
// opening fills of the same instrument among the session's orders.
// Recomputed from scratch for every frame; nothing carries over.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "quorvane/types.h"

namespace quorvane::tui {

// True for "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED".
bool is_final_status(const std::optional<std::string>& status);

// Order key (chain id, else order id) -> realized P&L, for every closing
// order that matched opening lots. `orders` in any order (the display order).
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<const Order*>& orders);
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<Order>& orders);

}  // namespace quorvane::tui
