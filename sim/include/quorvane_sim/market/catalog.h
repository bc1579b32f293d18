// The simulator's standard market: two dozen well-known US stocks and
// three ETFs, the login's three accounts (two paper, one live), and the demo
// book that makes the first paper account look lived-in.
#pragma once

#include <vector>

#include "quorvane_sim/market/config.h"
#include "quorvane_sim/status.h"

namespace quorvane::sim {

class Market;

std::vector<SymbolSpec> standard_symbols();
std::vector<AccountSpec> standard_accounts();

// The standard symbols and accounts with `seed`.
MarketConfig standard_market(std::uint64_t seed);

// On the first standard paper account: a long and a short position bought
// some way from today's prices, and a resting limit buy below the market.
Status seed_demo_book(Market& market);

}  // namespace quorvane::sim
