/*
 * Runs a simulated market in one process: each symbol keeps a random-walk mid price that step()
 * advances, turns into a one-level quote and sometimes prints as a trade. Orders from place_order
 * are checked against buying power and short locates, then filled at once (market) or matched
 * against the quoted size (limit). fill() is where an order turns into position, cash, realized
 * P&L and execution changes, after which listeners are told and the trade is printed. Positions
 * are keyed by (account, symbol) and dropped when flat, and all times come from the configured
 * clock.
 */
#include "quorvane_sim/market/market.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "market/random.h"
#include "quorvane_sim/market/position_math.h"

namespace quorvane::sim {
namespace {

// Pull of the price back toward where it started, per second of market time;
// keeps a long demo run within a believable range.
constexpr double MEAN_REVERSION_PER_SECOND = 0.002;
// Share of steps that print a trade on the tape.
constexpr double TRADE_CHANCE = 0.5;
// Largest order the market takes.
constexpr double MAX_ORDER_QUANTITY = 10'000'000.0;
// Prices within this distance of a tick count as on it (binary fractions).
constexpr double TICK_TOLERANCE = 1e-6;

// Gives the number of ticks per price unit: tick 0.01 gives 100. Rounding keeps the result whole
// even when 1/tick falls just short of an integer.
double units_per_price(double tick) { return std::round(1.0 / tick); }

// Rounds to the nearest tick in whole tick units: with tick 0.01, 189.504 becomes round(18950.4) =
// 18950, which is 189.50.
double snap_to_tick(double price, double tick) {
    const double units = units_per_price(tick);
    return std::round(price * units) / units;
}

// Accepts prices within TICK_TOLERANCE of a tick, so 10.1, which binary cannot hold exactly,
// passes, while 10.105 with tick 0.01 fails.
bool on_tick(double price, double tick) {
    return std::fabs(price - snap_to_tick(price, tick)) <= TICK_TOLERANCE;
}

// Checks finiteness before the floor test, so NaN and infinities never count as whole share
// counts.
bool is_whole(double value) { return std::isfinite(value) && value == std::floor(value); }

// Lowercases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Holds the simulation state for one symbol. The price walks in log space so the mid stays
// positive, and log_anchor is the starting log price that step() pulls it back toward.
struct Market::SymbolState {
    SymbolSpec spec;
    Quote quote;
    Random random;
    double log_mid;
    double log_anchor;
    bool held = false;  // out of the random walk

    SymbolState(const SymbolSpec& s, std::uint64_t seed)
        : spec(s), random(seed), log_mid(std::log(s.start_price)), log_anchor(log_mid) {}

    // New top of book around the current mid; returns nothing, fills `quote`.
    void make_book(std::int64_t now) {
        const double units = units_per_price(spec.tick);
        const double mid = std::exp(log_mid);
        // The spread is about one basis point of the mid, measured in ticks and at least one, plus
        // a random extra from random.between(0, 1). With tick 0.01 and mid 189.50, llround(1.895)
        // = 2, so the spread is 2 or 3 ticks; with 2, bid_ticks = floor(18950 − 1) = 18949, giving
        // 189.49 / 189.51.
        const std::int64_t spread = std::max<std::int64_t>(1, std::llround(mid * 0.0001 * units)) + random.between(0, 1);
        std::int64_t bid_ticks = static_cast<std::int64_t>(std::floor(mid * units - spread / 2.0));
        // Keeps the bid at least one tick above zero however low the mid drifts.
        bid_ticks = std::max<std::int64_t>(1, bid_ticks);
        quote.bid = bid_ticks / units;
        quote.ask = (bid_ticks + spread) / units;
        // Sizes are random multiples of 100, redrawn on every rebuild, and they cap how much
        // match() can fill in one call.
        quote.bid_size = random.between(1, 9) * 100;
        quote.ask_size = random.between(1, 9) * 100;
        quote.time_ms = now;
    }
};

// spec points into config_.accounts. settled is kept apart from cash, and in this file only
// seed_position changes it after construction.
struct Market::AccountState {
    const AccountSpec* spec;
    double cash;
    double realized = 0.0;
    double settled;
};

// Falls back to the system clock when none is configured. Each symbol's generator is seeded from
// the config seed and the symbol's 1-based place in the list, so reordering symbols changes their
// price paths. last, open, high, low and previous close all start at the snapped start price.
Market::Market(MarketConfig config) : config_(std::move(config)) {
    if (!config_.clock) config_.clock = system_clock_ms;
    const std::int64_t now = now_ms();
    std::uint64_t index = 0;
    for (const SymbolSpec& spec : config_.symbols) {
        auto state = std::make_unique<SymbolState>(spec, config_.seed * 0x100000001b3ULL + (++index) * 0x9e3779b97f4a7c15ULL);
        state->quote.symbol = spec.symbol;
        state->make_book(now);
        state->quote.last = snap_to_tick(std::exp(state->log_mid), spec.tick);
        state->quote.open = state->quote.high = state->quote.low = state->quote.last;
        state->quote.previous_close = state->quote.last;
        symbol_states_.push_back(std::move(state));
    }
    // Each AccountState keeps a pointer into config_.accounts, so that vector must stay unchanged
    // for the market's lifetime.
    account_states_.reserve(config_.accounts.size());
    for (const AccountSpec& spec : config_.accounts) {
        // Cash and settled cash both start at starting_cash, and realized P&L starts at zero.
        account_states_.push_back({&spec, spec.starting_cash, 0.0, spec.starting_cash});
    }
}

Market::~Market() = default;

// Every timestamp, locate delay and offer expiry goes through this, so a configured clock controls
// them all.
std::int64_t Market::now_ms() const { return config_.clock(); }

// ---------------------------------------------------------------- lookups

Market::SymbolState* Market::symbol_state(std::string_view symbol) {
    for (auto& state : symbol_states_)
        if (state->spec.symbol == symbol) return state.get();
    return nullptr;
}

// Reuses the non-const lookup, which only reads, so nothing is written through the cast.
const Market::SymbolState* Market::symbol_state(std::string_view symbol) const {
    return const_cast<Market*>(this)->symbol_state(symbol);
}

Market::AccountState* Market::account_state(std::string_view account) {
    for (auto& state : account_states_)
        if (state.spec->id == account) return &state;
    return nullptr;
}

const Market::AccountState* Market::account_state(std::string_view account) const {
    return const_cast<Market*>(this)->account_state(account);
}

const SymbolSpec* Market::find_symbol(std::string_view symbol) const {
    const SymbolState* state = symbol_state(symbol);
    return state ? &state->spec : nullptr;
}

// Works in two passes. The first takes symbols whose lowercased code starts with the text; the
// second takes symbols whose description contains it, skipping any already found. Both passes stop
// at limit. An empty text is a prefix of every code, so it returns the first limit symbols in list
// order and skips the second pass.
std::vector<const SymbolSpec*> Market::search(std::string_view text, std::size_t limit) const {
    const std::string needle = lower(text);
    std::vector<const SymbolSpec*> found;
    for (const auto& state : symbol_states_) {
        if (found.size() >= limit) break;
        if (lower(state->spec.symbol).rfind(needle, 0) == 0) found.push_back(&state->spec);
    }
    if (needle.empty()) return found;
    for (const auto& state : symbol_states_) {
        if (found.size() >= limit) break;
        if (std::find(found.begin(), found.end(), &state->spec) != found.end()) continue;
        if (lower(state->spec.description).find(needle) != std::string::npos) found.push_back(&state->spec);
    }
    return found;
}

const Quote* Market::quote(std::string_view symbol) const {
    const SymbolState* state = symbol_state(symbol);
    return state ? &state->quote : nullptr;
}

const AccountSpec* Market::find_account(std::string_view id) const {
    const AccountState* state = account_state(id);
    return state ? state->spec : nullptr;
}

std::vector<Position> Market::positions(std::string_view account) const {
    std::vector<Position> out;
    for (const auto& [key, position] : positions_)
        if (key.first == account) out.push_back(position);
    // Sorted by position code, which rises with each new position, so older positions come first.
    std::sort(out.begin(), out.end(), [](const Position& a, const Position& b) { return a.code < b.code; });
    return out;
}

const Position* Market::position(std::string_view account, std::string_view symbol) const {
    auto it = positions_.find({std::string(account), std::string(symbol)});
    return it == positions_.end() ? nullptr : &it->second;
}

std::vector<const Order*> Market::orders(std::string_view account) const {
    std::vector<const Order*> out;
    for (const auto& [id, order] : orders_)
        if (order.account == account) out.push_back(&order);
    return out;
}

std::vector<Execution> Market::executions(std::string_view account) const {
    std::vector<Execution> out;
    for (const Execution& execution : executions_)
        if (execution.account == account) out.push_back(execution);
    return out;
}

const Order* Market::find_order(std::uint64_t id) const {
    auto it = orders_.find(id);
    return it == orders_.end() ? nullptr : &it->second;
}

Order* Market::mutable_order(std::uint64_t id) {
    auto it = orders_.find(id);
    return it == orders_.end() ? nullptr : &it->second;
}

// Linear scan that returns the first order for this account carrying the chain id.
const Order* Market::find_order_by_chain(std::string_view account, std::uint64_t chain_id) const {
    for (const auto& [id, order] : orders_)
        if (order.chain_id == chain_id && order.account == account) return &order;
    return nullptr;
}

// An unknown account gets a default AccountMetrics. Each position is marked at its quote's mark,
// or at its average price when no quote exists. Cash 100,000 with 100 long at 190 and 50 short at
// 250 gives long 19,000, short 12,500, equity 106,500, and margins equal to gross 31,500 times the
// configured rates.
AccountMetrics Market::metrics(std::string_view account) const {
    AccountMetrics m;
    const AccountState* state = account_state(account);
    if (!state) return m;
    m.cash = state->cash;
    m.realized_pnl = state->realized;
    m.settled_cash = state->settled;
    for (const auto& [key, position] : positions_) {
        if (key.first != account) continue;
        const Quote* q = quote(position.symbol);
        const double mark = q ? q->mark() : position.average_price;
        const double value = position.quantity * mark;
        if (value >= 0.0) m.long_value += value;
        else m.short_value -= value;
        m.open_pnl += open_pnl(position, mark);
    }
    m.equity = m.cash + m.long_value - m.short_value;
    const double gross = m.long_value + m.short_value;
    m.initial_margin = gross * config_.initial_margin_rate;
    m.maintenance_margin = gross * config_.maintenance_margin_rate;
    m.available_funds = m.equity - m.initial_margin;
    // Negative available funds give zero buying power rather than a negative figure.
    m.buying_power = std::max(0.0, m.available_funds) * config_.buying_power_multiple;
    return m;
}

// ---------------------------------------------------------------- listeners

void Market::add_listener(MarketListener& listener) { listeners_.push_back(&listener); }

// Slots are nulled in place rather than erased; the nulls are removed here only when notify_depth_
// is zero.
void Market::remove_listener(MarketListener& listener) {
    for (auto& slot : listeners_)
        if (slot == &listener) slot = nullptr;
    if (notify_depth_ == 0) compact_listeners();
}

void Market::compact_listeners() {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr), listeners_.end());
}

// Does nothing for an unknown account.
void Market::charge_cash(std::string_view account, double amount) {
    if (AccountState* state = account_state(account)) state->cash -= amount;
}

// ---------------------------------------------------------------- prices

void Market::step(double seconds) {
    // The negated comparison also turns away NaN.
    if (!(seconds > 0.0)) return;
    const std::int64_t now = now_ms();
    for (auto& state : symbol_states_) {
        // A held symbol gets no new book, no random print and no matching.
        if (state->held) continue;
        // Mean reversion works in log space: with the price 10% above its start (log gap ≈ 0.0953)
        // and one second, pull ≈ −0.00019. The random term scales with sqrt(seconds), so many
        // small steps and one large step have the same variance.
        const double pull = -MEAN_REVERSION_PER_SECOND * seconds * (state->log_mid - state->log_anchor);
        state->log_mid += pull + state->spec.volatility * std::sqrt(seconds) * state->random.normal();
        state->make_book(now);
        publish_quote(*state);
        // About half of all steps print, on either side at even odds. Seventy percent of prints
        // are round lots of between(1, 5) * 100 shares; the rest are odd lots from between(1, 99).
        if (state->random.chance(TRADE_CHANCE)) {
            const bool at_ask = state->random.chance(0.5);
            const std::int64_t size = state->random.chance(0.7) ? state->random.between(1, 5) * 100
                                                                 : state->random.between(1, 99);
            print_trade(*state, at_ask ? state->quote.ask : state->quote.bid, size);
        }
        // Matching runs after the new book and print, so resting limits are tested against the
        // fresh touch and its sizes.
        match(*state);
    }
}

Status Market::set_quote(std::string_view symbol, double bid, double ask, std::optional<double> last,
                         std::int64_t size) {
    SymbolState* state = symbol_state(symbol);
    if (!state) return Status::not_found("Unknown symbol " + std::string(symbol));
    // The negated tests also reject NaN, and requiring a finite ask at or above bid also keeps bid
    // finite.
    if (!(bid > 0.0) || !(ask >= bid) || !std::isfinite(ask)) return Status::invalid("Need 0 < bid <= ask");
    if (last && !(*last > 0.0 && std::isfinite(*last))) return Status::invalid("Need a positive last price");
    state->quote.bid = snap_to_tick(bid, state->spec.tick);
    state->quote.ask = snap_to_tick(ask, state->spec.tick);
    // A size of zero or less keeps both current sizes.
    if (size > 0) state->quote.bid_size = state->quote.ask_size = size;
    state->quote.time_ms = now_ms();
    // Moves the walk to the new mid but leaves log_anchor alone, so later steps still pull back
    // toward the starting price.
    state->log_mid = std::log((state->quote.bid + state->quote.ask) / 2.0);
    publish_quote(*state);
    // An optional last is printed as a 100-share trade after the quote is published.
    if (last) print_trade(*state, snap_to_tick(*last, state->spec.tick), 100);
    match(*state);
    return Status::ok();
}

// After this, the symbol's quote changes only through set_quote, because step() skips it.
Status Market::hold(std::string_view symbol) {
    SymbolState* state = symbol_state(symbol);
    if (!state) return Status::not_found("Unknown symbol " + std::string(symbol));
    state->held = true;
    return Status::ok();
}

bool Market::held(std::string_view symbol) const {
    const SymbolState* state = symbol_state(symbol);
    return state && state->held;
}

void Market::publish_quote(SymbolState& state) {
    notify([&](MarketListener& l) { l.on_quote(state.quote); });
}

void Market::print_trade(SymbolState& state, double price, std::int64_t size) {
    TradePrint trade;
    trade.symbol = state.spec.symbol;
    trade.price = price;
    trade.size = size;
    // Direction is measured against the previous last: higher gives +1, lower −1, equal 0. Every
    // print, including fills from our own orders, moves the quote's last, high, low, last size and
    // running volume.
    trade.direction = price > state.quote.last ? 1 : (price < state.quote.last ? -1 : 0);
    state.quote.last = price;
    state.quote.high = std::max(state.quote.high, price);
    state.quote.low = std::min(state.quote.low, price);
    state.quote.last_size = size;
    state.quote.volume += size;
    trade.volume = state.quote.volume;
    trade.time_ms = now_ms();
    state.quote.time_ms = trade.time_ms;
    notify([&](MarketListener& l) { l.on_trade(trade); });
}

// ---------------------------------------------------------------- orders

std::string Market::admission_problem(const Order& order) const {
    // Checks only the part of an order that opens or grows a position. Holding 100 and selling 150
    // gives closing 100 and opening 50, so buying power must cover 50 shares, and accepted locates
    // must cover 50 if the symbol is hard to borrow. An order that only closes always passes. An
    // empty string means the order is admitted.
    const Position* held = position(order.account, order.symbol);
    const double held_quantity = held ? held->quantity : 0.0;
    const double closing = reduces(held_quantity, order.side) ? std::min(order.quantity, std::fabs(held_quantity)) : 0.0;
    const double opening = order.quantity - closing;
    if (opening <= 0.0) return {};

    const Quote* q = quote(order.symbol);
    const double touch = order.side == Side::Buy ? q->ask : q->bid;
    // Limit orders are valued at their limit, market orders at the current touch.
    const double price = order.type == OrderType::Limit ? *order.limit_price : touch;
    // The 1e-6 slack lets an order that uses buying power exactly pass despite float rounding.
    if (opening * price > metrics(order.account).buying_power + 1e-6) return "Insufficient buying power";

    const SymbolSpec* spec = find_symbol(order.symbol);
    if (order.side == Side::Sell && !spec->easy_to_borrow) {
        const auto need = static_cast<std::int64_t>(opening);
        if (locate_shares_available(order.account, order.symbol) < need)
            return "No short locate for " + std::to_string(need) + " shares of " + order.symbol;
    }
    return {};
}

// Validation failures return an error Status and store nothing. Admission failures store a
// Rejected order and still return ok with its id, so callers must read the order's status.
PlaceOutcome Market::place_order(const OrderRequest& request) {
    if (!account_state(request.account)) return {Status::not_found("Unknown account " + request.account)};
    SymbolState* state = symbol_state(request.symbol);
    if (!state) return {Status::not_found("Unknown symbol " + request.symbol)};
    if (!(request.quantity > 0.0) || !is_whole(request.quantity))
        return {Status::invalid("Quantity must be a positive whole number of shares")};
    if (request.quantity > MAX_ORDER_QUANTITY) return {Status::invalid("Quantity too large")};
    std::optional<double> limit;
    if (request.type == OrderType::Limit) {
        if (!request.limit_price || !(*request.limit_price > 0.0) || !std::isfinite(*request.limit_price))
            return {Status::invalid("A limit order needs a positive limit price")};
        // The tick test runs before snapping, so an off-tick limit is refused rather than rounded;
        // snapping only clears float noise.
        if (!on_tick(*request.limit_price, state->spec.tick))
            return {Status::invalid("Limit price is not a multiple of the tick size")};
        limit = snap_to_tick(*request.limit_price, state->spec.tick);
    }

    const std::int64_t now = now_ms();
    Order order;
    // Ids and chain ids are taken only after validation has passed.
    order.id = next_order_id_++;
    order.chain_id = next_chain_id_++;
    order.version = 1;
    order.account = request.account;
    order.symbol = request.symbol;
    order.side = request.side;
    order.type = request.type;
    order.tif = request.tif;
    order.quantity = request.quantity;
    order.limit_price = limit;
    order.client_order_id = request.client_order_id;
    order.route = request.route;
    order.last_action = "NEW";
    order.created_ms = now;
    order.modified_ms = now;
    // Without an explicit effect, the order is Closing when it reduces the current holding and
    // Opening otherwise, including when the account is flat.
    if (request.effect) {
        order.effect = *request.effect;
    } else {
        const Position* held = position(request.account, request.symbol);
        order.effect = held && reduces(held->quantity, request.side) ? PositionEffect::Closing : PositionEffect::Opening;
    }

    const std::string problem = admission_problem(order);
    // Stored even when rejected, so the rejected order can still be found by its id.
    Order& stored = orders_.emplace(order.id, std::move(order)).first->second;
    if (!problem.empty()) {
        reject(stored, problem);
        return {Status::ok(), stored.id};
    }
    working_.insert(stored.id);
    notify([&](MarketListener& l) { l.on_order(stored); });

    if (stored.type == OrderType::Market) {
        // A market order fills its whole size at once at the current touch, whatever the quoted
        // size; limit orders go through match().
        fill(stored, stored.quantity, stored.side == Side::Buy ? state->quote.ask : state->quote.bid);
    } else {
        match(*state);
    }
    return {Status::ok(), stored.id};
}

void Market::reject(Order& order, std::string reason) {
    order.status = OrderStatus::Rejected;
    order.reject_reason = std::move(reason);
    order.last_action = "REJECT";
    notify([&](MarketListener& l) { l.on_order(order); });
}

Status Market::cancel_order(std::string_view account, std::uint64_t order_id) {
    Order* order = mutable_order(order_id);
    if (!order || order->account != account) return Status::not_found("Unknown order " + std::to_string(order_id));
    if (order->is_final())
        return Status::conflict("Order " + std::to_string(order_id) + " is already " + std::string(to_string(order->status)));
    // Any non-final order can be cancelled, including one that is partly filled; shares already
    // filled stay filled.
    order->status = OrderStatus::Cancelled;
    working_.erase(order->id);
    order->last_action = "CANCEL";
    order->version += 1;
    order->modified_ms = now_ms();
    notify([&](MarketListener& l) { l.on_order(*order); });
    return Status::ok();
}

PlaceOutcome Market::close_position(std::string_view account, std::string_view symbol, std::optional<double> quantity,
                                    std::string client_order_id) {
    const Position* held = position(account, symbol);
    if (!held || held->quantity == 0.0)
        return {Status::not_found("No open position in " + std::string(symbol) + " for account " + std::string(account))};
    // Defaults to the whole holding; a partial close must be positive and no larger than the
    // holding.
    const double size = quantity.value_or(std::fabs(held->quantity));
    if (!(size > 0.0) || size > std::fabs(held->quantity))
        return {Status::invalid("Close quantity must be between 0 and the position size")};
    OrderRequest request;
    request.account = std::string(account);
    request.symbol = std::string(symbol);
    // Takes the side opposite the holding, selling a long or buying back a short. The request goes
    // through place_order, so its whole-share and admission checks still apply.
    request.side = held->quantity > 0.0 ? Side::Sell : Side::Buy;
    request.type = OrderType::Market;
    request.quantity = size;
    request.client_order_id = std::move(client_order_id);
    request.effect = PositionEffect::Closing;
    return place_order(request);
}

// The fill price comes from the explicit price if given, otherwise the order's limit, otherwise
// the current touch on the order's side. An explicit price is snapped without an on-tick check,
// and no account is checked.
Status Market::force_fill(std::uint64_t order_id, std::optional<double> quantity, std::optional<double> price) {
    Order* order = mutable_order(order_id);
    if (!order) return Status::not_found("Unknown order " + std::to_string(order_id));
    if (order->is_final()) return Status::conflict("Order " + std::to_string(order_id) + " is not working");
    const double size = quantity.value_or(order->remaining_quantity());
    if (!(size > 0.0) || size > order->remaining_quantity() || !is_whole(size))
        return Status::invalid("Fill quantity must be a whole number up to what remains");
    const SymbolState* state = symbol_state(order->symbol);
    double at = order->side == Side::Buy ? state->quote.ask : state->quote.bid;
    if (order->limit_price) at = *order->limit_price;
    if (price) {
        if (!(*price > 0.0) || !std::isfinite(*price)) return Status::invalid("Fill price must be positive");
        at = snap_to_tick(*price, state->spec.tick);
    }
    fill(*order, size, at);
    return Status::ok();
}

// ask_left and bid_left start at the quoted sizes and are shared by every order on that side
// during this call, so two marketable 200-share buys against an ask size of 300 fill 200 and 100.
// Market orders are skipped because they fill when placed.
void Market::match(SymbolState& state) {
    std::int64_t ask_left = state.quote.ask_size;
    std::int64_t bid_left = state.quote.bid_size;
    // Oldest first: time priority among our own resting orders. The ids are
    // copied because a fill takes its order off the working set.
    const std::vector<std::uint64_t> candidates(working_.begin(), working_.end());
    for (std::uint64_t id : candidates) {
        Order& order = orders_.at(id);
        if (order.is_final() || order.symbol != state.spec.symbol || order.type != OrderType::Limit) continue;
        const bool buy = order.side == Side::Buy;
        std::int64_t& left = buy ? ask_left : bid_left;
        const double touch = buy ? state.quote.ask : state.quote.bid;
        // A buy is marketable when the ask is at or below its limit, and a sell when the bid is at
        // or above its limit, each within TICK_TOLERANCE.
        const bool marketable = buy ? touch <= *order.limit_price + TICK_TOLERANCE
                                    : touch >= *order.limit_price - TICK_TOLERANCE;
        if (!marketable || left <= 0) continue;
        const double size = std::min(order.remaining_quantity(), static_cast<double>(left));
        left -= static_cast<std::int64_t>(size);
        fill(order, size, touch);
    }
}

// Records one fill. It updates the order's totals and status, the position, the account's cash and
// realized P&L, and the locate shares used by any new hard-to-borrow short. It then logs an
// Execution, notifies listeners and prints the trade at the fill price.
void Market::fill(Order& order, double quantity, double price) {
    const std::int64_t now = now_ms();
    AccountState* account = account_state(order.account);
    SymbolState* state = symbol_state(order.symbol);

    const double filled_before = order.filled_quantity;
    order.filled_quantity += quantity;
    // Keeps a running volume-weighted average: 100 at 10 then 50 at 11 gives (1000 + 550) / 150 ≈
    // 10.33.
    order.average_price = (order.average_price * filled_before + price * quantity) / order.filled_quantity;
    order.last_fill_ms = now;
    order.modified_ms = now;
    order.version += 1;
    order.last_action = "FILL";
    if (order.remaining_quantity() <= 0.0) {
        order.status = OrderStatus::Filled;
        working_.erase(order.id);
    }

    auto key = std::make_pair(order.account, order.symbol);
    auto it = positions_.find(key);
    // A position entry is created on the first fill and erased further down once a fill leaves it
    // flat.
    if (it == positions_.end()) {
        Position fresh;
        fresh.account = order.account;
        fresh.symbol = order.symbol;
        it = positions_.emplace(key, fresh).first;
    }
    Position& position = it->second;
    const double held_before = position.quantity;
    const FillEffect effect = apply_fill(position, order.side, quantity, price);
    if (effect.opened_quantity > 0.0 && (held_before == 0.0 || effect.closed_quantity > 0.0)) {
        // From flat, or through zero: a new position with a new code.
        position.code = next_position_code_++;
        position.opened_ms = now;
        position.realized_pnl = 0.0;
    }
    position.modified_ms = now;
    const double short_opened = order.side == Side::Sell ? effect.opened_quantity : 0.0;

    // Cash moves by the full notional, signed by side_sign; no fee is taken here.
    account->cash -= side_sign(order.side) * quantity * price;
    account->realized += effect.realized_pnl;
    if (short_opened > 0.0 && !state->spec.easy_to_borrow)
        use_locate_shares(order.account, order.symbol, static_cast<std::int64_t>(short_opened));

    Execution execution;
    execution.id = next_execution_id_++;
    execution.order_id = order.id;
    execution.account = order.account;
    execution.symbol = order.symbol;
    execution.side = order.side;
    execution.quantity = quantity;
    execution.price = price;
    execution.realized_pnl = effect.realized_pnl;
    execution.time_ms = now;
    executions_.push_back(execution);

    // Copied before the erase below, which would leave the reference dangling; when a position
    // closes, listeners receive this zero-quantity copy.
    const Position reported = position;
    if (position.quantity == 0.0) positions_.erase(it);

    notify([&](MarketListener& l) { l.on_order(order); });
    notify([&](MarketListener& l) { l.on_execution(execution); });
    notify([&](MarketListener& l) { l.on_position(reported); });
    notify([&](MarketListener& l) { l.on_account(order.account); });
    // Printed last, so on_trade comes after the order, execution, position and account callbacks
    // and moves the quote's last to the fill price.
    print_trade(*state, price, static_cast<std::int64_t>(quantity));
}

Status Market::seed_position(std::string_view account, std::string_view symbol, double quantity, double average_price) {
    AccountState* state = account_state(account);
    if (!state) return Status::not_found("Unknown account " + std::string(account));
    if (!symbol_state(symbol)) return Status::not_found("Unknown symbol " + std::string(symbol));
    if (quantity == 0.0 || !is_whole(quantity) || !(average_price > 0.0))
        return Status::invalid("Need a whole non-zero quantity and a positive price");
    auto key = std::make_pair(std::string(account), std::string(symbol));
    if (positions_.count(key)) return Status::conflict("Account already holds " + std::string(symbol));
    const std::int64_t now = now_ms();
    Position position;
    position.account = key.first;
    position.symbol = key.second;
    position.code = next_position_code_++;
    position.quantity = quantity;
    position.average_price = average_price;
    position.opened_ms = now;
    position.modified_ms = now;
    positions_.emplace(key, position);
    state->cash -= quantity * average_price;
    state->settled -= quantity * average_price;
    notify([&](MarketListener& l) { l.on_position(position); });
    notify([&](MarketListener& l) { l.on_account(position.account); });
    return Status::ok();
}

}  // namespace quorvane::sim
