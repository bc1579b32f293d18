// The price a new order takes from the latest quote: a buy pays the ask, a
// sell gets the bid, either falling back to the last price. Used by the
// hotkeys (before their offset) and by the order form's price prefill.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "quorvane/types.h"

namespace quorvane {

// Absent when the quote has neither the side's price nor a last price.
std::optional<double> quote_price(const PriceQuote& quote, bool buy);

// The same from the quotes by symbol; absent when `symbol` has no quote.
std::optional<double> quote_price(const std::unordered_map<std::string, PriceQuote>& quotes,
                                  const std::string& symbol, bool buy);

}  // namespace quorvane
