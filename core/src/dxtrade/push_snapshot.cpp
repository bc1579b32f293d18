/*
 * Keeps the latest Positions and Orders list for each account id, stamped with a sequence number
 * from one counter shared by both maps, all under one mutex. record replaces an account's entry
 * wholesale. A read returns the later-recorded of the caller's account entry and the empty-key
 * entry.
 */
#include "dxtrade/push_snapshot.h"

namespace quorvane::dxtrade {

void PushSnapshot::record(const DxTradeMessage& message) {
    if (message.is<DxTradeMessage::Positions>()) {
        const auto& m = message.as<DxTradeMessage::Positions>();
        std::lock_guard lock(mutex_);
        positions_[m.account_id] = Entry<Position>{m.positions, ++seq_};
    } else if (message.is<DxTradeMessage::Orders>()) {
        const auto& m = message.as<DxTradeMessage::Orders>();
        std::lock_guard lock(mutex_);
        orders_[m.account_id] = Entry<Order>{m.orders, ++seq_};
    }
}

template <typename T>
std::vector<T> PushSnapshot::newest(const std::unordered_map<std::string, Entry<T>>& lists,
                                    const std::optional<std::string>& account) {
    const Entry<T>* best = nullptr;
    if (account) {
        if (auto it = lists.find(*account); it != lists.end()) best = &it->second;
    }
    // Example: account "A" recorded at seq 3 and the empty key at seq 5 gives the empty-key list.
    // With no account given, only the empty key counts.
    if (auto it = lists.find(""); it != lists.end() && (!best || it->second.seq > best->seq)) best = &it->second;
    return best ? best->list : std::vector<T>{};
}

std::vector<Position> PushSnapshot::positions(const std::optional<std::string>& account) const {
    std::lock_guard lock(mutex_);
    return newest(positions_, account);
}

std::vector<Order> PushSnapshot::orders(const std::optional<std::string>& account) const {
    std::lock_guard lock(mutex_);
    return newest(orders_, account);
}

}  // namespace quorvane::dxtrade
