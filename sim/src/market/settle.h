// Ending working orders the way the market does while a client is away:
// the newest working orders fill and the next newest are cancelled, so a
// client that comes back finds orders it knew as working already ended.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim {

struct Settlement {
    std::vector<std::uint64_t> filled;     // market order ids, newest first
    std::vector<std::uint64_t> cancelled;
};

// Fills the newest `fill` working orders of every account (all they have
// left, at their limit price, or the touch for a market order), then cancels
// the next newest `cancel`. Fewer are ended when fewer work.
Settlement settle_working_orders(Market& market, std::size_t fill, std::size_t cancel);

}  // namespace quorvane::sim
