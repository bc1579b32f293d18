// The simulated market: symbols whose prices follow a seeded random walk,
// accounts with cash and positions, orders that fill against the quotes, and
// short locates. Broker-neutral: protocol fronts (DXtrade web platform, TWS
// socket) translate their requests into these calls and the listener
// callbacks into their own messages.
//
// Not thread-safe: one thread (the simulator's io_context thread) drives it.
// Time comes from the configured clock; prices move only when `step` or
// `set_quote` is called, and timed locate work happens only in `advance`, so
// a test that drives the market by hand sees exactly the same prices for the
// same seed and the same calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_sim/market/config.h"
#include "quorvane_sim/market/listener.h"
#include "quorvane_sim/market/types.h"
#include "quorvane_sim/status.h"

namespace quorvane::sim {

struct OrderRequest {
    std::string account;
    std::string symbol;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    TimeInForce tif = TimeInForce::Day;
    double quantity = 0.0;                 // shares, positive, whole
    std::optional<double> limit_price;     // required for limit orders, ignored for market orders
    std::string client_order_id;
    std::string route;
    std::optional<PositionEffect> effect;  // absent: decided by the account's position
};

// `order_id` is set whenever an order was created, also when the market
// created it already rejected (see `Order::reject_reason`); `status` fails
// only for requests that create no order at all.
struct PlaceOutcome {
    Status status;
    std::uint64_t order_id = 0;
};

struct LocateOutcome {
    Status status;
    std::uint64_t locate_id = 0;
};

class Market {
public:
    explicit Market(MarketConfig config);
    ~Market();
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    std::int64_t now_ms() const;
    const MarketConfig& config() const { return config_; }

    // --- Symbols and prices
    const std::vector<SymbolSpec>& symbols() const { return config_.symbols; }
    const SymbolSpec* find_symbol(std::string_view symbol) const;
    // Symbols whose name starts with `text` (ignoring case), then those whose
    // description contains it; at most `limit`.
    std::vector<const SymbolSpec*> search(std::string_view text, std::size_t limit) const;
    const Quote* quote(std::string_view symbol) const;
    // One random-walk step of every symbol covering `seconds` of market time,
    // then matching of the resting orders against the new quotes.
    void step(double seconds);
    // Puts a symbol's prices where a test wants them (snapped to the tick),
    // reports the quote (and a trade when `last` is given), then matches.
    // `size` > 0 sets the shares shown at bid and ask; 0 keeps them.
    Status set_quote(std::string_view symbol, double bid, double ask, std::optional<double> last = std::nullopt,
                     std::int64_t size = 0);
    // Takes the symbol out of the random walk: from now on its prices change
    // only through `set_quote`, so whoever sets them knows every quote it
    // gets (the other symbols keep moving).
    Status hold(std::string_view symbol);
    bool held(std::string_view symbol) const;

    // --- Accounts
    const std::vector<AccountSpec>& accounts() const { return config_.accounts; }
    const AccountSpec* find_account(std::string_view id) const;
    AccountMetrics metrics(std::string_view account) const;
    // Open positions of the account, in the order they were opened.
    std::vector<Position> positions(std::string_view account) const;
    const Position* position(std::string_view account, std::string_view symbol) const;
    // Every order of the account, oldest first, final ones included.
    std::vector<const Order*> orders(std::string_view account) const;
    const Order* find_order(std::uint64_t id) const;
    // Every fill of the account's orders, oldest first.
    std::vector<Execution> executions(std::string_view account) const;
    const Order* find_order_by_chain(std::string_view account, std::uint64_t chain_id) const;

    // --- Trading
    PlaceOutcome place_order(const OrderRequest& request);
    Status cancel_order(std::string_view account, std::uint64_t order_id);
    // Closes the position (all of it, or `quantity` shares) with a market order.
    PlaceOutcome close_position(std::string_view account, std::string_view symbol,
                                std::optional<double> quantity = std::nullopt, std::string client_order_id = {});
    // Fills a working order now: `quantity` shares (default: all that
    // remain) at `price` (default: its limit, or the touch for a market order).
    Status force_fill(std::uint64_t order_id, std::optional<double> quantity = std::nullopt,
                      std::optional<double> price = std::nullopt);
    // Starts the account with a position bought (or shorted) earlier at
    // `average_price`; cash moves as if it had been paid for then.
    Status seed_position(std::string_view account, std::string_view symbol, double quantity, double average_price);

    // --- Short locates
    LocateOutcome request_locate(std::string_view account, std::string_view symbol, std::int64_t quantity,
                                 std::string_view destination = {});
    Status accept_locate(std::string_view account, std::uint64_t locate_id);
    Status decline_locate(std::string_view account, std::uint64_t locate_id);
    const ShortLocate* find_locate(std::uint64_t locate_id) const;
    std::vector<const ShortLocate*> locates(std::string_view account) const;
    // Timed work at the clock's now: pending locates are quoted, stale offers expire.
    void advance();

    // --- Listeners (not owned; remove before destroying one)
    void add_listener(MarketListener& listener);
    void remove_listener(MarketListener& listener);

private:
    struct SymbolState;
    struct AccountState;

    SymbolState* symbol_state(std::string_view symbol);
    const SymbolState* symbol_state(std::string_view symbol) const;
    AccountState* account_state(std::string_view account);
    const AccountState* account_state(std::string_view account) const;
    Order* mutable_order(std::uint64_t id);

    void publish_quote(SymbolState& state);
    void print_trade(SymbolState& state, double price, std::int64_t size);
    void match(SymbolState& state);
    void fill(Order& order, double quantity, double price);
    void reject(Order& order, std::string reason);
    std::string admission_problem(const Order& order) const;
    std::int64_t locate_shares_available(std::string_view account, std::string_view symbol) const;
    void use_locate_shares(std::string_view account, std::string_view symbol, std::int64_t shares);

    void charge_cash(std::string_view account, double amount);

    // Calls every listener; by index, since a listener may be added or
    // removed from inside a callback (removed ones are compacted afterwards).
    template <class F>
    void notify(F&& call) {
        ++notify_depth_;
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (MarketListener* listener = listeners_[i]) call(*listener);
        if (--notify_depth_ == 0) compact_listeners();
    }
    void compact_listeners();

    MarketConfig config_;
    std::vector<std::unique_ptr<SymbolState>> symbol_states_;
    std::vector<AccountState> account_states_;
    std::map<std::uint64_t, Order> orders_;
    std::set<std::uint64_t> working_;  // ids of the orders still working, oldest first
    std::vector<Execution> executions_;
    std::map<std::pair<std::string, std::string>, Position> positions_;
    std::map<std::uint64_t, ShortLocate> locates_;
    std::vector<MarketListener*> listeners_;
    int notify_depth_ = 0;

    std::uint64_t next_order_id_ = 70000001;
    std::uint64_t next_chain_id_ = 50000001;
    std::uint64_t next_execution_id_ = 1;
    std::uint64_t next_position_code_ = 30000001;
    std::uint64_t next_locate_id_ = 900001;
};

}  // namespace quorvane::sim
