// The one place where the market's account ids become TWS account ids and
// back. TWS names paper accounts "DU…" and live ones "U…" (clients tell
// paper from live by the "DU" prefix), so 1000001 (paper) is DU1000001 and
// 2000001 (live) is U2000001 in every message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim::tws {

std::string tws_account_id(const AccountSpec& account);
// The market's id of a TWS account id, when the market has that account.
std::optional<std::string> market_account_id(const Market& market, std::string_view tws_id);
// TWS ids of every account of the login, in the market's order.
std::vector<std::string> tws_account_ids(const Market& market);
// TWS id of a market account id ("" when the market does not know it).
std::string tws_account_id(const Market& market, std::string_view market_id);

}  // namespace quorvane::sim::tws
