// The order and position lists the push channel last delivered, per
// account, shared by the stream thread (which records them as it decodes)
// and the handle (whose get_positions / get_orders answer with them). A
// refresh then shows what the platform last said instead of an empty list:
// DXtrade has no REST call for either list.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dxtrade/push_types.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

class PushSnapshot {
public:
    // Keeps the list of an Orders or Positions message; other messages are
    // not looked at.
    void record(const DxTradeMessage& message);

    // The newest list delivered for `account`, or delivered without an
    // account id (which the state applies to whatever account is current);
    // empty before any arrived.
    std::vector<Position> positions(const std::optional<std::string>& account) const;
    std::vector<Order> orders(const std::optional<std::string>& account) const;

private:
    template <typename T>
    struct Entry {
        std::vector<T> list;
        uint64_t seq = 0;
    };
    template <typename T>
    static std::vector<T> newest(const std::unordered_map<std::string, Entry<T>>& lists,
                                 const std::optional<std::string>& account);

    mutable std::mutex mutex_;
    uint64_t seq_ = 0;                                                // GUARDED_BY(mutex_)
    std::unordered_map<std::string, Entry<Position>> positions_;  // GUARDED_BY(mutex_)
    std::unordered_map<std::string, Entry<Order>> orders_;        // GUARDED_BY(mutex_)
};

}  // namespace quorvane::dxtrade
