/*
 * Maps market accounts to TWS ids by prefixing "DU" for paper and "U" for live ones, and finds
 * accounts back from either kind of id.
 */
#include "tws/accounts.h"

namespace quorvane::sim::tws {

std::string tws_account_id(const AccountSpec& account) { return (account.paper ? "DU" : "U") + account.id; }

// A linear scan that rebuilds each account's TWS id; the first match wins.
std::optional<std::string> market_account_id(const Market& market, std::string_view tws_id) {
    for (const AccountSpec& account : market.accounts())
        if (tws_account_id(account) == tws_id) return account.id;
    return std::nullopt;
}

std::vector<std::string> tws_account_ids(const Market& market) {
    std::vector<std::string> ids;
    for (const AccountSpec& account : market.accounts()) ids.push_back(tws_account_id(account));
    return ids;
}

std::string tws_account_id(const Market& market, std::string_view market_id) {
    const AccountSpec* account = market.find_account(market_id);
    return account ? tws_account_id(*account) : std::string();
}

}  // namespace quorvane::sim::tws
