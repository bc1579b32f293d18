/*
 * Computes realized profit or loss for closing orders by first-in, first-out lot matching. Orders
 * are sorted oldest first. One pass turns each filled, final OPENING order into a lot for its
 * instrument. A second pass consumes those lots front first for each final CLOSING order and keys
 * the summed result by the order's key.
 */
#include "quorvane/realized_pnl.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "quorvane/order_key.h"
#include "quorvane/order_status.h"

namespace quorvane {
namespace {

struct Lot {
    double price;
    double quantity;
};

// Quantities below this count as used up (fills are not exact in binary).
constexpr double LOT_EPSILON = 0.0001;

// Returns a reference, so orders without legs share one static empty optional. An empty effect
// never equals OPENING or CLOSING, so such orders are skipped.
const std::optional<std::string>& first_leg_effect(const Order& order) {
    static const std::optional<std::string> NONE;
    if (!order.legs || order.legs->empty()) return NONE;
    return order.legs->front().positionEffect;
}

}  // namespace

std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<Order>& orders) {
    std::vector<const Order*> refs;
    refs.reserve(orders.size());
    for (const Order& order : orders) refs.push_back(&order);
    return realized_pnl_by_order(refs);
}

std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<const Order*>& orders) {
    std::vector<const Order*> oldest_first = orders;
    // Stable, so orders with equal time keys keep their input order and match lots the same way on
    // every run.
    std::stable_sort(oldest_first.begin(), oldest_first.end(), [](const Order* a, const Order* b) {
        return order_time_key(*a) < order_time_key(*b);
    });

    std::unordered_map<std::string, std::deque<Lot>> lots;
    for (const Order* order : oldest_first) {
        if (first_leg_effect(*order) != "OPENING" || !is_final_status(order->status)) continue;
        if (!order->averagePrice || !order->filledQuantity || *order->filledQuantity == 0.0) continue;
        if (!order->instrument || order->instrument->empty()) continue;
        lots[*order->instrument].push_back({*order->averagePrice, std::fabs(*order->filledQuantity)});
    }

    std::unordered_map<std::string, double> pnl_by_key;
    if (lots.empty()) return pnl_by_key;
    for (const Order* order : oldest_first) {
        if (first_leg_effect(*order) != "CLOSING" || !is_final_status(order->status)) continue;
        if (!order->averagePrice) continue;
        const double filled = std::fabs(order->filledQuantity.value_or(0.0));
        // The negated test also rejects a NaN fill.
        if (!(filled > 0.0)) continue;
        auto key = order_key(*order);
        if (!key || !order->instrument) continue;
        auto queue = lots.find(*order->instrument);
        if (queue == lots.end()) continue;

        // A closing BUY covers a short lot and gains when it buys below the lot price; any other
        // side sells a long lot. Example: a lot of 10 at 100 and a SELL of 4 at 105 give 4 × 5 =
        // 20 and leave 6 in the lot.
        const bool buy = order->side == "BUY";
        double remaining = filled;
        double pnl = 0.0;
        while (remaining > 0.0 && !queue->second.empty()) {
            Lot& lot = queue->second.front();
            const double matched = std::min(remaining, lot.quantity);
            pnl += buy ? matched * (lot.price - *order->averagePrice)
                       : matched * (*order->averagePrice - lot.price);
            lot.quantity -= matched;
            remaining -= matched;
            if (lot.quantity < LOT_EPSILON) queue->second.pop_front();
        }
        pnl_by_key[*key] = pnl;
    }
    return pnl_by_key;
}

}  // namespace quorvane
