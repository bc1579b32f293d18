// What the order-stream thread remembers of every order it has seen (by
// client id and order id, so another client's order 5 is another order): the
// latest open-order record and the latest status record. Each update is
// turned into the complete order it describes, so one event always carries
// a whole order: a status refreshes an order already seen as an open order,
// and an open order carries the latest status seen for its id.
// Entries live as long as the tracker. Owned by one thread; no locks.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "ibkr/tws/types.h"
#include "quorvane/types.h"

namespace quorvane::ibkr {

class OrderTracker {
public:
    // The order an update describes, or nothing: a status of an order id
    // not yet seen as an open order is only remembered, and notices are
    // dropped.
    std::optional<Order> update(tws::OrderUpdate update);

private:
    std::unordered_map<std::string, tws::OpenOrder> open_orders_;   // by order_chain_id
    std::unordered_map<std::string, tws::OrderStatus> statuses_;
};

}  // namespace quorvane::ibkr
