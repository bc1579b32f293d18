// How a market is set up: its symbols, accounts, random seed, clock and the
// few rules a broker would configure (margin rates, locate timing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quorvane_sim/market/types.h"

namespace quorvane::sim {

// Milliseconds since 1970-01-01 UTC. Tests install a manual clock.
using Clock = std::function<std::int64_t()>;

// The wall clock.
std::int64_t system_clock_ms();

struct MarketConfig {
    std::vector<SymbolSpec> symbols;
    std::vector<AccountSpec> accounts;
    std::uint64_t seed = 1;                 // same seed, same steps: same prices
    Clock clock = system_clock_ms;

    double initial_margin_rate = 0.5;       // of the gross position value
    double maintenance_margin_rate = 0.25;
    double buying_power_multiple = 2.0;     // buying power = multiple x available funds

    std::vector<std::string> locate_destinations = {"GSCO", "MSCO"};
    std::int64_t locate_quote_delay_ms = 1500;  // Pending -> Quoted after this long
    std::int64_t locate_offer_ttl_ms = 30000;   // a Quoted offer expires after this long
};

}  // namespace quorvane::sim
