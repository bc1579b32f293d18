/*
 * Picks the ask for a buy or the bid for a sell, falling back to the last price when that side is
 * empty. An unknown symbol gives no price.
 */
#include "quorvane/quote_price.h"

namespace quorvane {

std::optional<double> quote_price(const PriceQuote& quote, bool buy) {
    const std::optional<double>& side = buy ? quote.ask : quote.bid;
    return side ? side : quote.last;
}

std::optional<double> quote_price(const std::unordered_map<std::string, PriceQuote>& quotes,
                                  const std::string& symbol, bool buy) {
    auto found = quotes.find(symbol);
    if (found == quotes.end()) return std::nullopt;
    return quote_price(found->second, buy);
}

}  // namespace quorvane
