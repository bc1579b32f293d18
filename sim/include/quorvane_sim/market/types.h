// The broker-neutral records of the simulated market: symbols and their
// quotes, accounts, orders, executions, positions, account metrics and short
// locates. Plain values; the engine (market.h) owns the live ones and hands
// out copies or const references that stay valid until its next change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::sim {

enum class Side { Buy, Sell };
enum class OrderType { Market, Limit };
enum class TimeInForce { Day, Gtc };
enum class OrderStatus { Working, Filled, Cancelled, Rejected };
enum class PositionEffect { Opening, Closing };
enum class LocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// +1 for a buy, -1 for a sell.
inline int side_sign(Side side) { return side == Side::Buy ? 1 : -1; }
inline Side opposite(Side side) { return side == Side::Buy ? Side::Sell : Side::Buy; }
std::string_view to_string(Side side);
std::string_view to_string(OrderType type);
std::string_view to_string(TimeInForce tif);
std::string_view to_string(OrderStatus status);
std::string_view to_string(PositionEffect effect);
std::string_view to_string(LocateStatus status);

// One tradable symbol and the parameters of its random walk.
struct SymbolSpec {
    std::uint64_t id = 0;          // instrument id, unique in the market
    std::string symbol;            // e.g. "AAPL"
    std::string description;       // e.g. "Apple Inc."
    std::string exchange;          // primary listing, e.g. "NASDAQ"
    std::string kind = "STOCK";    // instrument type
    std::string subtype = "COMMON";
    double start_price = 100.0;    // first mid price
    double volatility = 0.0004;    // relative standard deviation of the mid per second
    bool easy_to_borrow = true;    // false: opening a short needs an accepted locate
    double tick = 0.01;            // price increment
};

// The current top of book and last trade of one symbol.
struct Quote {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
    double last = 0.0;             // last trade price
    std::int64_t bid_size = 0;     // shares shown at the bid
    std::int64_t ask_size = 0;
    std::int64_t last_size = 0;    // size of the last trade
    std::int64_t volume = 0;       // shares traded since the start
    double open = 0.0;             // first price of the day (the start price)
    double high = 0.0;             // highest and lowest trade of the day
    double low = 0.0;
    double previous_close = 0.0;   // yesterday's close (the start price)
    std::int64_t time_ms = 0;      // time of the last change
    double mark() const;           // the mid price, rounded to the cent; what open P&L is valued at
};

// One trade print on the tape (not necessarily ours).
struct TradePrint {
    std::string symbol;
    double price = 0.0;
    std::int64_t size = 0;
    std::int64_t volume = 0;       // cumulative, including this trade
    int direction = 0;             // +1 up-tick, -1 down-tick, 0 unchanged
    std::int64_t time_ms = 0;
};

struct AccountSpec {
    std::string id;                // e.g. "1000001"
    std::string code;              // display code, e.g. "DEMO-P1"
    bool paper = true;
    std::string currency = "USD";
    double starting_cash = 100000.0;
};

struct Order {
    std::uint64_t id = 0;
    std::uint64_t chain_id = 0;     // stays with the order through its life
    std::int64_t version = 0;       // rises by one with every change
    std::string account;
    std::string symbol;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    TimeInForce tif = TimeInForce::Day;
    double quantity = 0.0;          // shares, positive
    std::optional<double> limit_price;
    double filled_quantity = 0.0;   // shares, positive
    double average_price = 0.0;     // of the fills; meaningful when filled_quantity > 0
    OrderStatus status = OrderStatus::Working;
    PositionEffect effect = PositionEffect::Opening;
    std::string client_order_id;    // the requester's id, e.g. a DXtrade request id
    std::string route;              // requested routing destination, may be empty
    std::string last_action;        // what the latest change was: "NEW", "FILL", "CANCEL", "REJECT"
    std::string reject_reason;
    std::int64_t created_ms = 0;
    std::int64_t modified_ms = 0;
    std::int64_t last_fill_ms = 0;  // 0 while unfilled

    double remaining_quantity() const { return quantity - filled_quantity; }
    bool is_final() const { return status != OrderStatus::Working; }
};

// One fill of one of our orders.
struct Execution {
    std::uint64_t id = 0;
    std::uint64_t order_id = 0;
    std::string account;
    std::string symbol;
    Side side = Side::Buy;
    double quantity = 0.0;
    double price = 0.0;
    double realized_pnl = 0.0;      // profit or loss this fill realized on the position
    std::int64_t time_ms = 0;
};

// An open position of one account in one symbol (net, average cost).
struct Position {
    std::string account;
    std::string symbol;
    std::uint64_t code = 0;          // position id, new for every position opened from flat
    double quantity = 0.0;           // signed: negative for a short
    double average_price = 0.0;      // average cost per share of the open quantity
    double realized_pnl = 0.0;       // realized by this position since it was opened
    std::int64_t opened_ms = 0;
    std::int64_t modified_ms = 0;
};

// The money side of an account, valued at the current marks.
struct AccountMetrics {
    double cash = 0.0;               // cash balance after every fill (negative when borrowing)
    double long_value = 0.0;         // market value of the long positions
    double short_value = 0.0;        // market value of the short positions (positive number)
    double equity = 0.0;             // cash + long value - short value
    double open_pnl = 0.0;           // unrealized P&L of the open positions
    double realized_pnl = 0.0;       // realized today (since the simulator started)
    double initial_margin = 0.0;
    double maintenance_margin = 0.0;
    double available_funds = 0.0;    // equity - initial margin
    double buying_power = 0.0;       // what new positions may cost
    double settled_cash = 0.0;       // cash at the start of the day
};

// A short-locate request and its offer.
struct ShortLocate {
    std::uint64_t id = 0;
    std::string account;
    std::string symbol;
    std::string destination;         // locate provider
    std::int64_t requested_quantity = 0;
    std::int64_t offered_quantity = 0;
    double price_per_share = 0.0;
    double total_cost = 0.0;
    std::int64_t used_quantity = 0;  // shares of an accepted locate already shorted
    LocateStatus status = LocateStatus::Pending;
    std::string reason;              // why it failed, when it did
    std::int64_t created_ms = 0;
    std::int64_t quoted_ms = 0;      // 0 until quoted
    std::int64_t expires_ms = 0;     // offer expiry; 0 until quoted
    std::int64_t modified_ms = 0;
};

}  // namespace quorvane::sim
