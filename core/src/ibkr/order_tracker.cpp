/*
 * Merges the two TWS record kinds by chain id. Each update replaces the stored record of its own
 * kind, then looks up the other kind and builds the order through order_from_ibkr.
 */
#include "ibkr/order_tracker.h"

#include <utility>
#include <variant>

#include "ibkr/order_identity.h"
#include "ibkr/types.h"

namespace quorvane::ibkr {

std::optional<Order> OrderTracker::update(tws::OrderUpdate update) {
    if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
        const std::string id = order_chain_id(status->client_id, status->order_id, status->perm_id);
        // The status is stored before the open-order check, so an open order that arrives later
        // for this id picks it up.
        const tws::OrderStatus& stored = statuses_.insert_or_assign(id, std::move(*status)).first->second;
        const auto open = open_orders_.find(id);
        if (open == open_orders_.end()) return std::nullopt;
        return order_from_ibkr(open->second, stored);
    }
    if (auto* open = std::get_if<tws::OpenOrder>(&update)) {
        const std::string id = order_chain_id(open->order.client_id, open->order.order_id, open->order.perm_id);
        const tws::OpenOrder& stored = open_orders_.insert_or_assign(id, std::move(*open)).first->second;
        const auto status = statuses_.find(id);
        // With no status seen yet, the order is built from the open-order record alone.
        return order_from_ibkr(stored, status == statuses_.end() ? std::nullopt : std::optional(status->second));
    }
    return std::nullopt;  // an error or notice about an order
}

}  // namespace quorvane::ibkr
