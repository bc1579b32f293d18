// What the simulated TWS tells its API clients about, in TWS's terms: a
// contract, an open order with its state, an order status, a position,
// contract details and a symbol search entry. The front fills these from
// the market; outgoing.h writes them field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::sim::tws {

struct TwsContract {
    int con_id = 0;
    std::string symbol;
    std::string sec_type = "STK";
    std::string exchange = "SMART";
    std::string primary_exchange;  // "NASDAQ", "NYSE", "ARCA"
    std::string currency = "USD";
    std::string local_symbol;
    std::string trading_class;
};

// One OPEN_ORDER: the order as placed, and its state now.
struct TwsOpenOrder {
    TwsContract contract;
    int order_id = 0;
    int client_id = 0;
    std::int64_t perm_id = 0;
    std::string action;             // "BUY", "SELL", "SSHORT"
    double total_quantity = 0.0;
    std::string order_type;         // "LMT", "MKT"
    std::optional<double> lmt_price;
    std::string tif;                // "DAY", "GTC", "IOC"
    std::string account;
    std::string order_ref;
    bool outside_rth = false;
    std::string status;             // "Submitted", "Filled", "Cancelled", "Inactive"
    std::string warning_text;
};

struct TwsOrderStatus {
    int order_id = 0;
    std::string status;
    double filled = 0.0;
    double remaining = 0.0;
    double avg_fill_price = 0.0;
    std::int64_t perm_id = 0;
    int parent_id = 0;
    double last_fill_price = 0.0;
    int client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0.0;
};

// One fill, as EXECUTION_DATA tells it (pushed or in a REQ_EXECUTIONS
// answer).
struct TwsExecution {
    int order_id = 0;               // the placing client's id; 0 for orders entered in TWS
    TwsContract contract;           // exchange: the venue
    std::string exec_id;            // e.g. "0000e0d5.0000002a.01.01"
    std::string time;               // "yyyymmdd-hh:mm:ss", UTC
    std::string account;
    std::string exchange;           // the venue, e.g. "ISLAND"
    std::string side;               // "BOT", "SLD"
    double shares = 0.0;            // this fill
    double price = 0.0;
    std::int64_t perm_id = 0;
    int client_id = 0;
    double cum_qty = 0.0;           // the order's filled quantity with this fill
    double avg_price = 0.0;         // the order's average fill price so far
    std::string order_ref;
    int last_liquidity = 0;         // 1 added, 2 removed
};

struct TwsCommissionReport {
    std::string exec_id;
    double commission = 0.0;
    std::string currency = "USD";
    std::optional<double> realized_pnl;  // none on an opening fill
};

// One COMPLETED_ORDER: an order of the day that can no longer change. It
// carries neither the order id nor the client id; permId and orderRef tie
// it to what a client placed.
struct TwsCompletedOrder {
    TwsOpenOrder order;             // its order id and client id are not written
    double filled_quantity = 0.0;
    std::string completed_time;     // "yyyymmdd hh:mm:ss UTC"
    std::string completed_status;   // e.g. "Filled Size: 100", "Cancelled by Trader"
};

struct TwsPosition {
    std::string account;
    TwsContract contract;
    double position = 0.0;          // signed; 0 once closed
    double avg_cost = 0.0;
};

struct TwsContractDetails {
    TwsContract contract;
    std::string market_name;
    double min_tick = 0.01;
    std::string order_types;
    std::string valid_exchanges;
    std::string long_name;          // UTF-8; escaped when written
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id = "US/Eastern";
    std::string trading_hours;
    std::string liquid_hours;
    std::vector<std::pair<std::string, std::string>> sec_ids;
    int agg_group = 1;
    std::string market_rule_ids;
    std::string stock_type;         // "COMMON", "ETF"
    double min_size = 0.0001;
    double size_increment = 0.0001;
    double suggested_size_increment = 100;
};

struct TwsSymbolSample {
    TwsContract contract;
    std::vector<std::string> derivative_sec_types;
    std::string description;        // UTF-8; escaped when written
    std::string issuer_id;
};

}  // namespace quorvane::sim::tws
