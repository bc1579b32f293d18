/*
 * Keeps a mutex-guarded map from chain id to the time text of its first sighting. stamp fills only
 * the time fields that are missing, from first_seen, so every read of one order shows the same
 * time.
 */
#include "ibkr/order_times.h"

#include <chrono>

namespace quorvane::ibkr {
namespace {

int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

OrderTimes::OrderTimes(std::function<int64_t()> now_ms)
    : now_ms_(now_ms ? std::move(now_ms) : std::function<int64_t()>(system_now_ms)) {}

std::string OrderTimes::first_seen(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(key);
    // The clock is read only for a new key; later calls return the stored text.
    if (it == seen_.end()) it = seen_.emplace(key, epoch_ms_to_iso(now_ms_())).first;
    return it->second;
}

void OrderTimes::stamp(Order& order) {
    if (!order.orderChainId) return;
    // When both times are set, no map entry is made.
    if (order.issueTime && order.transactionTime) return;
    const std::string seen = first_seen(*order.orderChainId);
    if (!order.issueTime) order.issueTime = seen;
    if (!order.transactionTime) order.transactionTime = seen;
}

}  // namespace quorvane::ibkr
