// An account's money in TWS's words: the account summary rows for the tags
// a client asks for (including the $LEDGER cash-balance groups), and the
// numbers of a profit-and-loss update. Computed from the market's metrics at
// the moment they are asked for.
#pragma once

#include <string>
#include <vector>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim::tws {

struct SummaryRow {
    std::string account;   // TWS account id
    std::string tag;
    std::string value;     // as TWS writes it: "100000.00", "INDIVIDUAL", "-1"
    std::string currency;  // "USD", "BASE", or empty for tags without one

    bool operator==(const SummaryRow&) const = default;
};

// Splits a tag list ("NetLiquidation,BuyingPower,$LEDGER:ALL").
std::vector<std::string> split_tags(const std::string& list);

// Rows for every account of the login: per account, the requested tags in
// the order asked (a $LEDGER tag expands into its currency group). A tag TWS
// does not know yields no row.
std::vector<SummaryRow> summary_rows(const Market& market, const std::vector<std::string>& tags);

struct PnlValues {
    double daily = 0.0;       // realized today plus the open positions' change
    double unrealized = 0.0;
    double realized = 0.0;
};
PnlValues pnl_values(const Market& market, const std::string& market_account);

}  // namespace quorvane::sim::tws
