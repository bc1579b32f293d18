// Which TWS order an IBKR order is. TWS numbers orders per API client:
// two clients (or TWS itself, client 0) may each have an order 5, so an
// order is known by its client id and order id together, written as the
// order's chain id "{clientId}.{orderId}". Orders entered in TWS that were
// never bound to an API order id (order id 0) are known by their
// permanent id instead: "{clientId}.p{permId}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::ibkr {

std::string order_chain_id(int client_id, int order_id, int64_t perm_id);

// What a cancel was asked for: an order key as the orders carry it
// ("2001.17"), or a bare TWS order id ("17", "+17"), which means one of
// this client's own orders.
struct OrderRef {
    std::optional<int> client_id;  // absent for a bare order id
    int order_id = 0;
};

// Absent when `key` is neither form (or a number is out of the 32-bit
// range, or names an order by its permanent id).
std::optional<OrderRef> parse_order_ref(std::string_view key);

}  // namespace quorvane::ibkr
