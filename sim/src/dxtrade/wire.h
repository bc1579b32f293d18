// The DXtrade platform's JSON, built field by field from the platform's
// record tables: push bodies (accounts, metrics, orders, positions,
// instruments, quotes, trades, summaries, short locates, routes, settings),
// the push envelope and the REST answers that carry records. Members the
// platform leaves out (an order's account, side and times as text; they are
// derived by the client) are left out here too.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim::wire {

using Json = nlohmann::ordered_json;

// Appended to every instrument description in the non-ASCII fault mode:
// accented Latin, CJK and one character outside the Basic Multilingual Plane
// (two UTF-16 units, four UTF-8 bytes).
inline constexpr std::string_view NON_ASCII_SUFFIX = " \u2014 Soci\u00e9t\u00e9 \u00dcnic\u00f6de \u682a\u5f0f\u4f1a\u793e \U0001F4C8";

std::string description(const SymbolSpec& symbol, bool non_ascii);

// An account id as the platform writes it in ACCOUNTS and in envelopes: a
// JSON number when it is all digits, else a string.
Json account_id(const std::string& id);

Json account(const AccountSpec& account);
Json accounts_body(const std::vector<AccountSpec>& available, const AccountSpec* current);
Json metrics_body(const AccountMetrics& metrics);
Json order(const Order& order, const SymbolSpec& symbol);
Json position(const Position& position, const SymbolSpec& symbol, const std::string& user_login);
Json instrument(const SymbolSpec& symbol, bool non_ascii);
Json quote(const Quote& quote);
Json trade(const TradePrint& trade);
Json summary(const Quote& quote);
Json suggest(const SymbolSpec& symbol, bool non_ascii);

// One element of a SHORT_LOCATE_ORDER body; `account_code` is the account's display code.
Json locate_order(const ShortLocate& locate, const std::string& account_code);
// The body of SHORT_LOCATE_QUOTE / SHORT_LOCATE_STATUS: a complete snapshot with `status`.
Json locate_update(const ShortLocate& locate, std::string_view status);

Json routes_body(const std::map<std::string, std::map<std::string, std::string>>& routes);
Json settings_body(const std::map<std::string, std::string>& settings);

// {"type":..., "body":..., "accountId":...}; the account member only when given.
std::string envelope(std::string_view type, const Json& body, const std::string* account = nullptr);

// Compact JSON text; invalid UTF-8 (from a client's input echoed back) is
// replaced rather than thrown about.
std::string dump(const Json& json);

// Prices and money rounded for the wire.
double cents(double value);

}  // namespace quorvane::sim::wire
