/*
 * Routes each decoded TWS message to the streams that asked for it, under one mutex shared by
 * registration and dispatch. Callers register a stream (a StreamCore) per request, order cancel,
 * snapshot or id wait, and remove it when done; the reader thread calls dispatch() or
 * dispatch_failure() for every message and close() once the connection ends. Positions and
 * open-order snapshots share a condition variable gate that lets one answer run at a time. After
 * close() every registration returns the stored reason and dispatch does nothing.
 */
#include "ibkr/tws/router.h"

#include <algorithm>

#include <fmt/format.h>

#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"

// Switch for the debug lines below; debug() checks it before formatting anything.
QV_DEFINE_MODULE_DEBUG(tws_router_debug)

namespace quorvane::tws {
namespace {

// Formats and writes a "[tws]" line only when the debug switch is on.
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    if (tws_router_debug()) debug_line("[tws] " + fmt::format(format, std::forward<Args>(args)...));
}

// Removes every copy of `core` from the vector, compared by pointer.
template <typename T>
void erase_core(std::vector<std::shared_ptr<detail::StreamCore<T>>>& cores,
                const std::shared_ptr<detail::StreamCore<T>>& core) {
    cores.erase(std::remove(cores.begin(), cores.end(), core), cores.end());
}

// A new stream under `req_id`, unless the connection is closed.
template <typename T>
Result<std::shared_ptr<detail::StreamCore<T>>> register_request(
    std::map<int, std::shared_ptr<detail::StreamCore<T>>>& map, int req_id, const std::optional<Error>& closed) {
    if (closed) return *closed;
    auto core = std::make_shared<detail::StreamCore<T>>();
    // A second registration under the same id replaces the earlier stream without failing or
    // ending it.
    map[req_id] = core;
    return core;
}

// Message ids decoded as Skipped on purpose; only ids outside this list earn an "unknown message"
// debug line.
bool is_skip_only(int message_id) {
    switch (message_id) {
        case in::EXECUTION_DATA:
        case in::EXECUTION_DATA_END:
        case in::COMMISSION_REPORT:
        case in::ORDER_BOUND:
        case in::COMPLETED_ORDER:
        case in::COMPLETED_ORDERS_END:
        case in::BOND_CONTRACT_DATA:
        case in::CURRENT_TIME:
        case in::TICK_OPTION_COMPUTATION:
        case in::TICK_GENERIC:
        case in::TICK_STRING:
        case in::TICK_EFP:
        case in::TICK_SNAPSHOT_END:
        case in::REROUTE_MKT_DATA:
            return true;
        default:
            return false;
    }
}

bool is_link_notice(int code) {
    return code == error_code::LINK_LOST || code == error_code::LINK_RESTORED_DATA_LOST ||
           code == error_code::LINK_RESTORED;
}

}  // namespace

Router::Router(int next_order_id, std::vector<std::string> managed_accounts)
    : next_order_id_(next_order_id), managed_accounts_(std::move(managed_accounts)) {}

// Starts at FIRST_REQUEST_ID, which keeps request ids apart from order ids in error messages.
int Router::new_request_id() {
    std::lock_guard lock(mutex_);
    return next_request_id_++;
}

// The value can also be raised from outside by NEXT_VALID_ID, see on(NextValidId&).
int Router::take_order_id() {
    std::lock_guard lock(mutex_);
    return next_order_id_++;
}

std::vector<std::string> Router::managed_accounts() const {
    std::lock_guard lock(mutex_);
    return managed_accounts_;
}

std::optional<Error> Router::closed_reason() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- Registration ----------------------------------------------------------

Result<Router::Core<AccountSummaryItem>> Router::add_account_summary(int req_id) {
    std::lock_guard lock(mutex_);
    return register_request(account_summaries_, req_id, closed_);
}

Result<Router::Core<PnL>> Router::add_pnl(int req_id) {
    std::lock_guard lock(mutex_);
    return register_request(pnls_, req_id, closed_);
}

Result<Router::Core<ContractDetails>> Router::add_contract_details(int req_id) {
    std::lock_guard lock(mutex_);
    return register_request(contract_details_, req_id, closed_);
}

Result<Router::Core<std::vector<ContractDescription>>> Router::add_symbol_search(int req_id) {
    std::lock_guard lock(mutex_);
    return register_request(symbol_searches_, req_id, closed_);
}

Result<Router::Core<MarketDataItem>> Router::add_market_data(int req_id) {
    std::lock_guard lock(mutex_);
    return register_request(market_data_, req_id, closed_);
}

// Market data is kept apart from remove_request because the caller needs to know whether a cancel
// must be sent to TWS.
bool Router::remove_market_data(int req_id) {
    std::lock_guard lock(mutex_);
    return market_data_.erase(req_id) > 0;
}

// Erasing an id that is in none of the maps does nothing; the streams are dropped without being
// failed or ended.
void Router::remove_request(int req_id) {
    std::lock_guard lock(mutex_);
    account_summaries_.erase(req_id);
    pnls_.erase(req_id);
    contract_details_.erase(req_id);
    symbol_searches_.erase(req_id);
}

// The lock must be a unique_lock on mutex_ so the wait can release it.
std::optional<Error> Router::claim_gate_locked(std::unique_lock<std::mutex>& lock, bool& pending,
                                               Clock::duration gate_wait) {
    // The predicate also wakes on close, so a waiter never sleeps out the whole gate_wait on a
    // dead connection.
    const bool in_time = gate_.wait_until(lock, Clock::now() + gate_wait, [&] { return !pending || closed_; });
    if (closed_) return *closed_;
    // On timeout the gate is claimed anyway, so a lost end marker cannot block every later request
    // for good.
    if (!in_time) debug("the previous answer never ended; sending the next request anyway");
    pending = true;
    return std::nullopt;
}

Result<Router::Core<PositionItem>> Router::add_positions(Clock::duration gate_wait) {
    std::unique_lock lock(mutex_);
    if (auto error = claim_gate_locked(lock, positions_pending_, gate_wait)) return *error;
    auto core = std::make_shared<detail::StreamCore<PositionItem>>();
    // awaiting_end starts true: this stream is owed the next POSITION_END and then keeps getting
    // rows.
    positions_.push_back({core, true});
    return core;
}

bool Router::remove_positions(const Core<PositionItem>& core) {
    std::lock_guard lock(mutex_);
    positions_.erase(std::remove_if(positions_.begin(), positions_.end(),
                                    [&](const PositionsStream& s) { return s.core == core; }),
                     positions_.end());
    // Other positions streams remain, so the TWS subscription must stay.
    if (!positions_.empty()) return false;
    // The caller now cancels the positions subscription at TWS, which ends
    // any answer still in flight.
    positions_pending_ = false;
    gate_.notify_all();
    return true;
}

Result<Router::Core<OrderUpdate>> Router::add_open_orders(Clock::duration gate_wait) {
    std::unique_lock lock(mutex_);
    if (auto error = claim_gate_locked(lock, open_orders_pending_, gate_wait)) return *error;
    auto core = std::make_shared<detail::StreamCore<OrderUpdate>>();
    // open_orders_pending_ is cleared only by OPEN_ORDER_END or passed by a gate timeout; removing
    // a stream leaves it set.
    open_orders_.push_back(core);
    return core;
}

void Router::remove_open_orders(const Core<OrderUpdate>& core) {
    std::lock_guard lock(mutex_);
    erase_core(open_orders_, core);
}

Result<Router::Core<OrderUpdate>> Router::add_order_updates() {
    std::lock_guard lock(mutex_);
    if (closed_) return *closed_;
    // A finished stream may be replaced even if its holder has not removed it yet.
    if (order_updates_ && !order_updates_->finished()) {
        return Error::io("the order-update stream of this TWS connection is already open");
    }
    order_updates_ = std::make_shared<detail::StreamCore<OrderUpdate>>();
    return order_updates_;
}

void Router::remove_order_updates(const Core<OrderUpdate>& core) {
    std::lock_guard lock(mutex_);
    // Only the stream currently installed is cleared, so a late remove of an old stream leaves a
    // newer one alone.
    if (order_updates_ == core) order_updates_.reset();
}

Result<Router::Core<CancelReply>> Router::add_cancel_replies(int order_id) {
    std::lock_guard lock(mutex_);
    if (closed_) return *closed_;
    auto core = std::make_shared<detail::StreamCore<CancelReply>>();
    // A multimap, so several cancels for one order id can wait side by side.
    cancels_.emplace(order_id, core);
    return core;
}

void Router::remove_cancel_replies(int order_id, const Core<CancelReply>& core) {
    std::lock_guard lock(mutex_);
    // Only the one entry holding this exact stream is removed; others for the same order stay.
    auto [first, last] = cancels_.equal_range(order_id);
    for (auto it = first; it != last; ++it) {
        if (it->second == core) {
            cancels_.erase(it);
            return;
        }
    }
}

Result<Router::Core<int>> Router::add_next_id_waiter() {
    std::lock_guard lock(mutex_);
    if (closed_) return *closed_;
    auto core = std::make_shared<detail::StreamCore<int>>();
    next_id_waiters_.push_back(core);
    return core;
}

void Router::remove_next_id_waiter(const Core<int>& core) {
    std::lock_guard lock(mutex_);
    erase_core(next_id_waiters_, core);
}

// ---- Dispatch --------------------------------------------------------------

void Router::dispatch(IncomingMessage message) {
    // The lock is held for the whole handler, which is why the on() handlers and the *_locked
    // helpers touch the maps directly.
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Picks the on() overload for the variant's current alternative.
    std::visit([this](auto& m) { on(m); }, message);
}

void Router::dispatch_failure(const DecodeFailure& failure) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Without a request id the failure cannot be tied to anything and is only logged.
    if (failure.request_id) {
        const int id = *failure.request_id;
        const Error error = Error::io(fmt::format("TWS sent an unreadable answer: {}", failure.reason));
        // Only one-shot requests fail here; a bad row for a subscription is dropped so the
        // subscription lives on.
        if (auto it = contract_details_.find(id); it != contract_details_.end()) {
            it->second->fail(error);
            contract_details_.erase(it);
            debug("request {} failed: {}", id, failure.reason);
            return;
        }
        if (auto it = symbol_searches_.find(id); it != symbol_searches_.end()) {
            it->second->fail(error);
            symbol_searches_.erase(it);
            debug("request {} failed: {}", id, failure.reason);
            return;
        }
    }
    debug("dropped an unreadable message: {}", failure.reason);
}

// A second call returns at once and keeps the first reason.
void Router::close(const Error& reason) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = reason;
        for (auto& [id, core] : account_summaries_) core->fail(reason);
        for (auto& [id, core] : pnls_) core->fail(reason);
        for (auto& [id, core] : market_data_) core->fail(reason);
        for (auto& [id, core] : contract_details_) core->fail(reason);
        for (auto& [id, core] : symbol_searches_) core->fail(reason);
        for (auto& s : positions_) s.core->fail(reason);
        for (auto& core : open_orders_) core->fail(reason);
        if (order_updates_) order_updates_->fail(reason);
        for (auto& [id, core] : cancels_) core->fail(reason);
        for (auto& core : next_id_waiters_) core->fail(reason);
        // Cleared after failing, so nothing more is pushed to them and the router holds no stream
        // past close.
        account_summaries_.clear();
        pnls_.clear();
        market_data_.clear();
        contract_details_.clear();
        symbol_searches_.clear();
        positions_.clear();
        open_orders_.clear();
        order_updates_.reset();
        cancels_.clear();
        next_id_waiters_.clear();
    }
    // Notified after the lock is released so waiters in claim_gate_locked see closed_ and return
    // the reason.
    gate_.notify_all();
}

// The maps are tried in turn and the search stops at the first that holds the id; market data is
// not among them.
bool Router::fail_request_locked(int req_id, const Error& error) {
    const auto fail_in = [&](auto& map) {
        auto it = map.find(req_id);
        if (it == map.end()) return false;
        it->second->fail(error);
        map.erase(it);
        return true;
    };
    return fail_in(account_summaries_) || fail_in(pnls_) || fail_in(contract_details_) || fail_in(symbol_searches_);
}

void Router::on(ErrorMessage& e) {
    // Market data is looked up first, so errors for a line go to the line as items.
    if (auto line = market_data_.find(e.id); line != market_data_.end()) {
        debug("market data {}: {}", e.id, e.to_string());
        line->second->push(e);
        // A notice leaves the line open; any other error ends it after the push and drops it from
        // the map.
        if (!e.is_informational()) {
            line->second->end();
            market_data_.erase(line);
        }
        return;
    }
    // Ids from FIRST_REQUEST_ID up are requests, never orders.
    if (e.id >= FIRST_REQUEST_ID) {
        if (e.is_informational()) {
            debug("notice for request {}: {}", e.id, e.to_string());
        } else if (fail_request_locked(e.id, Error::io(e.to_string()))) {
            debug("request {} failed: {}", e.id, e.to_string());
        } else {
            debug("error for a request no longer open ({}): {}", e.id, e.to_string());
        }
        return;
    }
    // A negative id is a connection notice, unless a cancel of that order id
    // is waiting: orders entered in TWS have negative ids, and TWS refuses
    // their cancel under that id.
    if (e.id < 0 && cancels_.count(e.id) == 0) {
        debug("connection notice: {}", e.to_string());
        // TWS's own link to IB: the session acts on it.
        if (is_link_notice(e.code) && order_updates_) order_updates_->push(e);
        return;
    }
    // An order id.
    debug("order {}: {}", e.id, e.to_string());
    // Example: code 202 is informational yet still ends the cancel, as does any error that is not
    // informational; other notices keep it open.
    const bool ends_cancel = !e.is_informational() || e.code == 202;
    auto [first, last] = cancels_.equal_range(e.id);
    // The iterator advances through erase's return value, so removing entries while walking the
    // range stays valid.
    for (auto it = first; it != last;) {
        it->second->push(e);
        if (ends_cancel) {
            it->second->end();
            it = cancels_.erase(it);
        } else {
            ++it;
        }
    }
    // The order-update stream gets every order error, whether or not a cancel was waiting.
    if (order_updates_) order_updates_->push(e);
}

void Router::on(NextValidId& m) {
    // The stored id never goes backwards, so ids already handed out by take_order_id are not
    // reused.
    next_order_id_ = std::max(next_order_id_, m.order_id);
    // Each waiter gets exactly one value and ends, and the list is emptied for the next wait.
    for (auto& core : next_id_waiters_) {
        core->push(m.order_id);
        core->end();
    }
    next_id_waiters_.clear();
}

void Router::on(ManagedAccounts& m) { managed_accounts_ = m.accounts; }

void Router::on(OrderStatus& s) {
    // Only these two statuses end the cancel; any other status is passed on and the cancel keeps
    // waiting.
    const bool cancelled = s.status == "Cancelled" || s.status == "ApiCancelled";
    auto [first, last] = cancels_.equal_range(s.order_id);
    for (auto it = first; it != last;) {
        it->second->push(s);
        if (cancelled) {
            it->second->end();
            it = cancels_.erase(it);
        } else {
            ++it;
        }
    }
    // Status records also feed the snapshot in flight and the order-update stream.
    for (auto& core : open_orders_) core->push(s);
    if (order_updates_) order_updates_->push(s);
}

void Router::on(OpenOrder& o) {
    for (auto& core : open_orders_) core->push(o);
    if (order_updates_) order_updates_->push(o);
}

// Ends every snapshot stream at once and opens the gate for the next request.
void Router::on(OpenOrderEnd&) {
    for (auto& core : open_orders_) core->end();
    open_orders_.clear();
    open_orders_pending_ = false;
    gate_.notify_all();
}

void Router::on(AccountSummaryMessage& m) {
    if (auto it = account_summaries_.find(m.req_id); it != account_summaries_.end()) {
        it->second->push(std::move(m.row));
    } else {
        debug("account summary row for a request no longer open ({})", m.req_id);
    }
}

void Router::on(AccountSummaryEndMessage& m) {
    if (auto it = account_summaries_.find(m.req_id); it != account_summaries_.end()) {
        it->second->push(AccountSummaryEnd{});
        // answer_complete() marks the first answer done but leaves the stream registered, so later
        // rows keep arriving.
        it->second->answer_complete();
    }
}

void Router::on(PositionRow& p) {
    // Rows go to every positions stream, including those that already saw their end marker.
    for (auto& s : positions_) s.core->push(p);
}

void Router::on(PositionEnd&) {
    for (auto& s : positions_) {
        // Only streams still owed an end get one, so a stream that joined earlier is not sent a
        // second POSITION_END.
        if (!s.awaiting_end) continue;
        s.core->push(PositionEnd{});
        s.core->answer_complete();
        s.awaiting_end = false;
    }
    // Clears the gate for the next positions request.
    positions_pending_ = false;
    gate_.notify_all();
}

void Router::on(ContractDataMessage& m) {
    if (auto it = contract_details_.find(m.req_id); it != contract_details_.end()) {
        it->second->push(std::move(m.details));
    } else {
        debug("contract details for a request no longer open ({})", m.req_id);
    }
}

void Router::on(ContractDataEndMessage& m) {
    if (auto it = contract_details_.find(m.req_id); it != contract_details_.end()) {
        // One-shot: the end marker ends the stream and removes it.
        it->second->end();
        contract_details_.erase(it);
    }
}

void Router::on(SymbolSamplesMessage& m) {
    if (auto it = symbol_searches_.find(m.req_id); it != symbol_searches_.end()) {
        // One message is the whole answer, so the stream ends after one push.
        it->second->push(std::move(m.descriptions));
        it->second->end();
        symbol_searches_.erase(it);
    } else {
        debug("symbol samples for a request no longer open ({})", m.req_id);
    }
}

void Router::on(PnLMessage& m) {
    // PnL has no end marker; the stream runs until removed or closed, and rows for unknown ids are
    // dropped silently.
    if (auto it = pnls_.find(m.req_id); it != pnls_.end()) it->second->push(m.pnl);
}

void Router::to_market_data_locked(int req_id, MarketDataItem item) {
    // Ticks for a line no longer in the map are dropped without a debug line.
    if (auto it = market_data_.find(req_id); it != market_data_.end()) it->second->push(std::move(item));
}

void Router::on(TickPriceMessage& m) { to_market_data_locked(m.req_id, m.tick); }
void Router::on(TickSizeMessage& m) { to_market_data_locked(m.req_id, m.tick); }
void Router::on(TickReqParamsMessage& m) { to_market_data_locked(m.req_id, std::move(m.params)); }
void Router::on(MarketDataTypeMessage& m) { to_market_data_locked(m.req_id, m.kind); }

void Router::on(Skipped& m) {
    // Expected skipped ids pass silently; anything else is logged with its id.
    if (!is_skip_only(m.message_id)) debug("skipped unknown message id {}", m.message_id);
}

}  // namespace quorvane::tws
