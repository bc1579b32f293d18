#include "session_orders.h"

#include <algorithm>
#include <chrono>

#include <date/tz.h>

namespace quorvane::tui {

std::optional<std::string> order_key(const Order& order) {
    const std::optional<std::string>& key = order.orderChainId ? order.orderChainId : order.orderId;
    if (!key || key->empty()) return std::nullopt;
    return key;
}

void sync_session_orders(SessionOrders& session_orders, const std::vector<Order>& current_orders) {
    for (const Order& order : current_orders) {
        auto key = order_key(order);
        if (!key) continue;
        session_orders.insert_or_assign(std::move(*key), order);
    }
}

const std::string& order_time_key(const Order& order) {
    static const std::string EMPTY;
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return EMPTY;
}

std::vector<const Order*> sorted_order_refs(const SessionOrders& session_orders) {
    std::vector<const Order*> orders;
    orders.reserve(session_orders.size());
    for (const auto& entry : session_orders) orders.push_back(&entry.second);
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

std::pair<int64_t, int64_t> order_range_ms_at(int64_t now_ms) {
    using namespace std::chrono;
    constexpr int64_t FALLBACK_SPAN_MS = 64'800'000;  // 18 hours
    try {
        const auto* zone = date::locate_zone("America/New_York");
        const sys_time<milliseconds> now{milliseconds(now_ms)};
        const auto local = zone->to_local(now);
        const auto midnight = date::floor<date::days>(local);
        const auto info = zone->get_info(midnight);
        sys_time<milliseconds> start;
        switch (info.result) {
            case date::local_info::unique:
                start = sys_time<milliseconds>(midnight.time_since_epoch() - info.first.offset);
                break;
            case date::local_info::ambiguous:
                // The earlier of the two instants with that local time.
                start = sys_time<milliseconds>(midnight.time_since_epoch() - info.first.offset);
                break;
            case date::local_info::nonexistent:
                return {now_ms - FALLBACK_SPAN_MS, now_ms};
        }
        return {start.time_since_epoch().count(), now_ms};
    } catch (const std::exception&) {
        // No time-zone database: the same fallback as a missing midnight.
        return {now_ms - FALLBACK_SPAN_MS, now_ms};
    }
}

std::pair<int64_t, int64_t> today_order_range_ms() {
    using namespace std::chrono;
    const int64_t now_ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return order_range_ms_at(now_ms);
}

}  // namespace quorvane::tui
