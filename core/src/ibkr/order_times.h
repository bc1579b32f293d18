// When this session first saw each IBKR order. TWS's order records carry
// no placement time, so an order shows the time it first appeared here (a
// snapshot read, the order stream) as its issue and transaction time, in
// the form "%Y-%m-%dT%H:%M:%SZ". Shared by the handle and the order-stream
// thread; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "quorvane/types.h"

namespace quorvane::ibkr {

class OrderTimes {
public:
    // `now_ms`: milliseconds since the Unix epoch; the system clock by default.
    explicit OrderTimes(std::function<int64_t()> now_ms = {});

    // The time the order with this key was first seen, noting now for a
    // key not seen before.
    std::string first_seen(const std::string& key);

    // Sets the order's issueTime and transactionTime to the time its chain
    // id was first seen, where TWS gave none.
    void stamp(Order& order);

private:
    std::function<int64_t()> now_ms_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> seen_;  // GUARDED_BY(mutex_)
};

}  // namespace quorvane::ibkr
