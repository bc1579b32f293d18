/*
 * Broker doubles and small builders for tests. ScriptedHandle answers each broker call by
 * recording a formatted line under a mutex and returning a reply the test set ahead of time in a
 * public field; search and instrument info return empty values. ScriptedStreamer makes an event
 * channel at construction, exposes its sender as feed for the test to push events, and start hands
 * over the receiver or a preset error. make_scripted_session puts the handle and streamer into a
 * BrokerSession, and the remaining functions build accounts, positions, orders and quotes with
 * only the fields the tests set.
 */
#include "support/scripted_broker.h"

#include <fmt/format.h>

namespace quorvane::testing {
namespace {

// An absent optional is written as "-", so every place_order line keeps the same number of fields.
std::string optional_text(const std::optional<std::string>& value) { return value ? *value : "-"; }
std::string optional_real(std::optional<double> value) { return value ? fmt::format("{}", *value) : "-"; }

}  // namespace

// The before_call hook runs before the lock is taken, so a hook that reads calls() does not wait
// on a mutex its own record call is holding.
void ScriptedHandle::record(std::string text) const {
    if (before_call) before_call(text);
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(text));
}

Result<std::string> ScriptedHandle::submit_order(const OrderRequest& order) {
    // Fields appear in a fixed order: symbol, side, quantity, type, limit price, time in force,
    // position effect, position code. Missing optional fields show as "-".
    record(fmt::format("place_order({}, {}, {}, {}, {}, {}, {}, {})", order.symbol, wire_text(order.side),
                       order.quantity, wire_text(order.type), optional_real(order.limit_price),
                       wire_text(order.time_in_force), optional_text(order.position_effect),
                       optional_text(order.position_code)));
    return place_order_reply;
}

Result<std::string> ScriptedHandle::cancel_order(const std::string& account_id, const std::string& order_key) {
    record(fmt::format("cancel_order({}, {})", account_id, order_key));
    return cancel_reply;
}

Result<std::string> ScriptedHandle::close_position(const std::string& position_ref, const std::string& symbol) {
    record(fmt::format("close_position({}, {})", position_ref, symbol));
    return close_reply;
}

Result<std::vector<SymbolSuggest>> ScriptedHandle::search_symbol(const std::string& text) {
    record(fmt::format("search_symbol({})", text));
    return std::vector<SymbolSuggest>{};
}

Result<Instrument> ScriptedHandle::get_instrument_info(const std::string& symbol) {
    record(fmt::format("get_instrument_info({})", symbol));
    return Instrument{};
}

Status ScriptedHandle::switch_account(const std::string& account_id) {
    record(fmt::format("switch_account({})", account_id));
    return switch_reply;
}

Status ScriptedHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    record(fmt::format("subscribe_quotes({})", fmt::join(symbols, ", ")));
    return subscribe_reply;
}

Result<std::vector<Position>> ScriptedHandle::get_positions() {
    record("get_positions()");
    return positions_reply;
}

Result<std::vector<Order>> ScriptedHandle::get_orders() {
    record("get_orders()");
    return orders_reply;
}

Status ScriptedHandle::request_order_history(int64_t from_ms, int64_t to_ms) {
    // Only whether to_ms is at least from_ms is recorded, so tests can match the line without
    // knowing the exact times; equal bounds count as range.
    record(fmt::format("request_order_history({})", to_ms >= from_ms ? "range" : "reversed"));
    return history_reply;
}

void ScriptedHandle::disconnect() { record("disconnect()"); }

// Returns a copy taken under the lock, so callers can read it while other threads keep recording.
std::vector<std::string> ScriptedHandle::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Matches on prefixes over that locked copy, and keeps the recorded order of the calls.
std::vector<std::string> ScriptedHandle::calls_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls()) {
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
}

void ScriptedHandle::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The channel is made up front, so feed exists before start. It is held by shared_ptr so a test
// can keep sending after the streamer has been moved into a session.
ScriptedStreamer::ScriptedStreamer(std::optional<Error> fail) : fail_(std::move(fail)) {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    feed = std::make_shared<Sender<BrokerEvent>>(std::move(sender));
    receiver_ = std::move(receiver);
}

// Rvalue-qualified, so it runs once on a streamer being given up. A preset failure returns the
// error and leaves the receiver in place. hand_back_thread picks between a joinable thread that
// ends at once and an empty, non-joinable one.
Result<StreamStarted> ScriptedStreamer::start() && {
    if (fail_) return *fail_;
    StreamStarted started{std::move(*receiver_), hand_back_thread ? std::thread([] {}) : std::thread()};
    return started;
}

BrokerSession make_scripted_session(std::shared_ptr<ScriptedHandle> handle, AppState state,
                                    std::shared_ptr<Sender<BrokerEvent>>* feed,
                                    std::optional<Error> stream_failure) {
    auto streamer = std::make_unique<ScriptedStreamer>(std::move(stream_failure));
    // feed may be null when the test does not need to push events.
    if (feed) *feed = streamer->feed;
    return BrokerSession{std::move(handle), std::move(streamer), std::move(state)};
}

Account paper_account(const std::string& id) {
    Account account;
    account.id = id;
    // The id is also used as the account code.
    account.accountCode = id;
    account.paperMoney = true;
    return account;
}

Account live_account(const std::string& id) {
    Account account = paper_account(id);
    account.paperMoney = false;
    return account;
}

Position position(const std::string& symbol, double quantity, std::optional<std::string> uid) {
    Position p;
    p.symbol = symbol;
    p.quantity = quantity;
    p.uid = std::move(uid);
    return p;
}

Order order(const std::string& chain_id, const std::string& instrument, const std::string& side,
            const std::string& status, std::optional<std::string> time) {
    Order o;
    o.orderChainId = chain_id;
    // The chain id doubles as the order id, so one key finds the order either way.
    o.orderId = chain_id;
    o.instrument = instrument;
    o.side = side;
    o.status = status;
    o.transactionTime = std::move(time);
    return o;
}

PriceQuote quote(const std::string& symbol, std::optional<double> bid, std::optional<double> ask,
                 std::optional<double> last) {
    return PriceQuote{symbol, bid, ask, last, std::nullopt};
}

// The order is fully filled: filledQuantity equals quantity, and the position effect goes on the
// order's single leg.
Order filled_order(const std::string& key, const std::string& instrument, const std::string& side,
                   const std::string& effect, double quantity, double price, const std::string& time,
                   const std::string& status) {
    Order o = order(key, instrument, side, status, time);
    o.quantity = quantity;
    o.filledQuantity = quantity;
    o.averagePrice = price;
    OrderLeg leg;
    leg.positionEffect = effect;
    o.legs = std::vector<OrderLeg>{leg};
    return o;
}

}  // namespace quorvane::testing
