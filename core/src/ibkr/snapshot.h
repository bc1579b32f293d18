// The IBKR snapshot readers: an account's metrics from the account summary,
// its positions, and every open order of the login. The connect builds the
// first picture with them; the stream threads and the handle read again
// with them later, from any thread, each call with its own request.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/tws/client.h"
#include "quorvane/types.h"

namespace quorvane::ibkr {

// The account summary request: group "All" and these 30 tags. TWS ignores
// tags it does not know.
inline constexpr std::string_view ACCOUNT_SUMMARY_GROUP = "All";
inline constexpr std::string_view ACCOUNT_SUMMARY_TAGS =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

// The account's metrics from one round of the account summary: the numeric
// values of that account's rows by tag. Absent when the request fails or no
// row of the account carries a number. Never logs.
std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account);

// The account's open positions (rows of other accounts and of size 0 left
// out), in TWS's order. A failed request is logged and gives what arrived
// before it failed, or nothing.
std::vector<Position> fetch_positions(tws::TwsClient& client, const std::string& account);

// Every open order of the login, all accounts and API clients, in TWS's
// order; each with the latest status record that arrived before it. A
// failed request is logged and gives what arrived before it failed, or
// nothing.
std::vector<Order> fetch_open_orders(tws::TwsClient& client);

// The orders of `account` (orders without an account count as its), in
// their order.
std::vector<Order> orders_of_account(std::vector<Order> orders, const std::string& account);

// Metrics from summary values by tag: AvailableFunds, UnrealizedPnL,
// EquityWithLoanValue, InitMarginReq, MaintMarginReq, NetLiquidation,
// TotalCashValue, BuyingPower and RealizedPnL fill their fields; a tag
// missing from the map leaves its field absent.
AccountMetrics metrics_from_summary(const std::map<std::string, double, std::less<>>& values);

// One TWS position row as a position: uid "{account}-{conId}", the symbol
// as its position code, cost = |size| × average cost.
Position position_from_ibkr(const tws::PositionRow& row);

}  // namespace quorvane::ibkr
