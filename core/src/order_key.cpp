/*
 * Chooses the key that identifies an order and the time text used to place it in order.
 */
#include "quorvane/order_key.h"

namespace quorvane {

std::optional<std::string> order_key(const Order& order) {
    // A chain id that is present but empty gives no key, and orderId is not tried in that case.
    const std::optional<std::string>& key = order.orderChainId ? order.orderChainId : order.orderId;
    if (!key || key->empty()) return std::nullopt;
    return key;
}

const std::string& order_time_key(const Order& order) {
    static const std::string EMPTY;
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return EMPTY;
}

}  // namespace quorvane
