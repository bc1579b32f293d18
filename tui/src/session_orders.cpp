/*
 * Merges each batch of current orders into the session map by order key and lists the map newest
 * first. The pointer form skips copying, and the copying form is built from it so both give the
 * same order.
 */
#include "session_orders.h"

#include <algorithm>

namespace quorvane::tui {

void sync_session_orders(SessionOrders& session_orders, const std::vector<Order>& current_orders) {
    for (const Order& order : current_orders) {
        auto key = order_key(order);
        if (!key) continue;
        // A later order with the same key overwrites the stored copy.
        session_orders.insert_or_assign(std::move(*key), order);
    }
}

std::vector<const Order*> sorted_order_refs(const SessionOrders& session_orders) {
    std::vector<const Order*> orders;
    orders.reserve(session_orders.size());
    for (const auto& entry : session_orders) orders.push_back(&entry.second);
    // Comparing with > gives a descending sort; stable_sort keeps the map's iteration order among
    // equal time keys.
    std::stable_sort(orders.begin(), orders.end(), [](const Order* a, const Order* b) {
        return order_time_key(*a) > order_time_key(*b);
    });
    return orders;
}

std::vector<Order> sorted_orders(const SessionOrders& session_orders) {
    std::vector<Order> orders;
    orders.reserve(session_orders.size());
    for (const Order* order : sorted_order_refs(session_orders)) orders.push_back(*order);
    return orders;
}

}  // namespace quorvane::tui
