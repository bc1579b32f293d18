// The market's symbols as TWS contracts: US stocks (and one ETF) routed
// through SMART in USD, with the contract id, primary exchange, trading
// class, contract details and symbol search entries TWS would give them,
// and the lookup a contract-details request or an order does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_sim/market/market.h"
#include "tws/incoming.h"
#include "tws/records.h"

namespace quorvane::sim::tws {

// TWS's exchange code of a listing: "NYSE ARCA" is "ARCA".
std::string exchange_code(const std::string& listing);

TwsContract contract_of(const SymbolSpec& spec);
// `now_ms` dates the trading-hours entries (a week from that day, in New
// York time); `non_ascii` appends non-ASCII text to the long name.
TwsContractDetails details_of(const SymbolSpec& spec, std::int64_t now_ms, bool non_ascii);
TwsSymbolSample sample_of(const SymbolSpec& spec, bool non_ascii);

// The symbol a requested contract names: by contract id when one is given,
// else by symbol; the security type must be stock (or empty), the currency
// USD (or empty), the exchange SMART, the primary one or empty. Nothing when
// the market has no such contract.
const SymbolSpec* find_contract(const Market& market, const RequestedContract& contract);

// Appended to names and descriptions by the non-ASCII wire variation.
inline constexpr const char* NON_ASCII_SUFFIX = " \xE2\x80\x94 Soci\xC3\xA9t\xC3\xA9 \xC3\x9Cnic\xC3\xB6" "de "
                                                "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE \xF0\x9F\x93\x88";

}  // namespace quorvane::sim::tws
