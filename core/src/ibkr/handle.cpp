#include "ibkr/handle.h"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "ibkr/number_text.h"
#include "ibkr/order_identity.h"
#include "ibkr/snapshot.h"
#include "ibkr/types.h"
#include "quorvane/debug.h"

namespace quorvane::ibkr {
namespace {

Error disconnected() { return Error::config("IBKR client disconnected"); }

// The "; "-joined trading-hours entries, or nothing when TWS sent none.
std::optional<std::string> joined_hours(const std::vector<std::string>& entries) {
    if (entries.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(entries, "; "));
}

}  // namespace

IbkrHandle::IbkrHandle(std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<tws::TwsClient> client,
                       std::string account, std::shared_ptr<OrderTimes> order_times, QuoteFeedTiming quote_timing)
    : shutdown_(std::move(shutdown)),
      order_times_(order_times ? std::move(order_times) : std::make_shared<OrderTimes>()),
      quotes_(std::make_unique<QuoteFeed>(quote_timing)),
      client_(std::move(client)),
      account_(std::move(account)) {}

IbkrHandle::~IbkrHandle() { quotes_->stop(); }

Result<std::shared_ptr<tws::TwsClient>> IbkrHandle::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_) return disconnected();
    return *client_;
}

std::string IbkrHandle::account_id() const {
    std::shared_lock lock(account_mutex_);
    return account_;
}

void IbkrHandle::report_switches_to(Sender<BrokerEvent> events) {
    quotes_->report_to(events);
    std::unique_lock lock(account_mutex_);
    switch_events_ = std::move(events);
}

void IbkrHandle::stop_reporting_switches() {
    quotes_->stop_reporting();
    std::unique_lock lock(account_mutex_);
    switch_events_.reset();
}

void IbkrHandle::wake_on_change(std::shared_ptr<tws::Doorbell> bell) {
    std::lock_guard lock(bells_mutex_);
    bells_.push_back(std::move(bell));
}

void IbkrHandle::ring_bells() {
    std::lock_guard lock(bells_mutex_);
    for (const auto& bell : bells_) bell->ring();
}

void IbkrHandle::request_resync() {
    ++resyncs_;
    ring_bells();
    quotes_->resubscribe();
}

Result<std::string> IbkrHandle::submit_order(const OrderRequest& request) {
    const tws::Contract contract = tws::stock_contract(request.symbol);
    tws::Order order;
    order.action = std::string(wire_text(request.side));
    order.total_quantity = request.quantity;
    if (request.type == OrderType::Market) {
        order.order_type = "MKT";
    } else {
        order.order_type = "LMT";
        order.lmt_price = request.limit_price;  // present: validate() saw to it
    }
    order.tif = std::string(wire_text(request.time_in_force));
    return submit(contract, std::move(order));
}

Result<std::string> IbkrHandle::submit(const tws::Contract& contract, tws::Order order) {
    if (order.account.empty()) order.account = account_id();
    auto client = this->client();
    if (!client) return client.take_error();
    // The id is used up whether or not the order goes out.
    const int order_id = (*client)->next_order_id();
    if (auto placed = (*client)->place_order(order_id, contract, order); !placed) {
        return Error::config(fmt::format("Failed to place order: {}", placed.error().message()));
    }
    return fmt::format("Order {} submitted", order_id);
}

Result<std::string> IbkrHandle::cancel_order(const std::string&, const std::string& order_key) {
    const std::optional<OrderRef> ref = parse_order_ref(order_key);
    if (!ref) return Error::config(fmt::format("Invalid order ID: {}", order_key));
    const int32_t order_id = ref->order_id;
    auto client = this->client();
    if (!client) return client.take_error();
    // TWS takes a cancel only from the API client that placed the order; an
    // order of another client (or entered in TWS, client 0) must be
    // cancelled there.
    if (ref->client_id && *ref->client_id != (*client)->client_id()) {
        return Error::config(fmt::format("Order {} belongs to API client {}, not this session's ({}): cancel it there",
                                         order_key, *ref->client_id, (*client)->client_id()));
    }
    auto replies = (*client)->cancel_order(order_id);
    if (!replies) return Error::config(fmt::format("Failed to cancel order: {}", replies.error().message()));

    // Wait for TWS's word: a final cancelled status or the confirmation
    // (202), or a refusal. The client ends the replies after any of them or
    // after a silence, so the wait is bounded; a silence or a lost
    // connection confirms nothing.
    for (;;) {
        auto next = replies->next();
        if (next.is_failed()) {
            return Error::config(
                fmt::format("Cancel of order {} not confirmed by TWS: {}", order_id, next.error().message()));
        }
        if (!next.has_item()) {
            return Error::config(fmt::format("Cancel of order {} not confirmed by TWS: {}", order_id,
                                             "no answer before the wait ran out"));
        }
        if (const auto* status = std::get_if<tws::OrderStatus>(&next.item())) {
            if (status->status == "Cancelled" || status->status == "ApiCancelled") break;
        } else if (const auto& error = std::get<tws::ErrorMessage>(next.item()); error.code == 202) {
            break;
        } else if (!error.is_informational()) {
            // Not the confirmation nor a warning: TWS refused the cancel,
            // e.g. the order already filled (10148) or is unknown (10147).
            return Error::config(fmt::format("Cancel of order {} refused: {}", order_id, error.to_string()));
        }
    }
    return fmt::format("Order {} cancelled", order_id);
}

Result<std::string> IbkrHandle::close_position(const std::string& position_ref, const std::string& symbol) {
    auto client = this->client();
    if (!client) return client.take_error();
    const std::vector<Position> positions = fetch_positions(**client, account_id());
    if (!(*client)->is_connected()) return disconnected();

    const Position* found = nullptr;
    for (const Position& p : positions) {
        if (!position_ref.empty() && p.uid == position_ref) found = &p;
    }
    for (const Position& p : positions) {
        if (!found && p.symbol == symbol) found = &p;
    }
    const double quantity = found && found->quantity ? *found->quantity : 0.0;
    // A size TWS left unset (NaN) is no size to close either.
    if (!(quantity > 0.0 || quantity < 0.0)) {
        return Error::config(fmt::format("No open position in {}: nothing to close", symbol));
    }

    tws::Order order;
    order.action = quantity > 0 ? "SELL" : "BUY";
    order.total_quantity = std::fabs(quantity);
    order.order_type = "MKT";
    order.tif = "DAY";
    order.account = found->accountId.value_or("");
    return submit(tws::stock_contract(found->symbol.value_or(symbol)), std::move(order));
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(const std::string& text) {
    auto client = this->client();
    if (!client) return client.take_error();
    auto found = (*client)->matching_symbols(text);
    if (!found) return Error::config(fmt::format("Symbol search failed: {}", found.error().message()));
    std::vector<SymbolSuggest> suggestions;
    suggestions.reserve(found->size());
    for (const tws::ContractDescription& description : *found) {
        const tws::Contract& contract = description.contract;
        SymbolSuggest suggestion;
        suggestion.id = std::to_string(contract.con_id);
        suggestion.symbol = contract.symbol;
        if (!contract.description.empty()) suggestion.description = contract.description;
        suggestion.instrumentType = security_type_name(contract.sec_type);
        suggestions.push_back(std::move(suggestion));
    }
    return suggestions;
}

Result<Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
    auto client = this->client();
    if (!client) return client.take_error();
    auto details = (*client)->contract_details(tws::stock_contract(symbol));
    if (!details) return Error::config(fmt::format("Contract details failed: {}", details.error().message()));
    if (details->empty()) return Error::config(fmt::format("No contract found for {}", symbol));

    // A symbol with several listings: the first one answers.
    const tws::ContractDetails& first = details->front();
    const tws::Contract& contract = first.contract;
    Instrument instrument;
    instrument.id = std::to_string(contract.con_id);
    instrument.symbol = contract.symbol;
    instrument.description = contract.description.empty() ? first.long_name : contract.description;
    instrument.type = security_type_name(contract.sec_type);
    instrument.currency = contract.currency;
    if (first.min_tick > 0) instrument.priceIncrement = first.min_tick;
    instrument.multiplier = parse_real(contract.multiplier);
    instrument.tradingHours = joined_hours(first.trading_hours);
    return instrument;
}

Status IbkrHandle::switch_account(const std::string& account_id) {
    std::unique_lock lock(account_mutex_);
    account_ = account_id;
    // Reported while the lock is held: a stream thread that reads the new id
    // reads it after this event is queued, so its events never arrive before
    // the state knows of the switch.
    if (switch_events_) switch_events_->send(AccountSwitched{account_id});
    lock.unlock();
    ring_bells();
    return {};
}

// The readers answer a failed request with an empty list; once TWS has
// dropped the connection that list is not the account's, so a refresh must
// fail rather than empty the screen.
Status IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
    auto client = this->client();
    if (!client) return client.take_error();
    return quotes_->subscribe(*client, symbols.empty() ? std::string() : symbols.front());
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
    auto client = this->client();
    if (!client) return client.take_error();
    std::vector<Position> positions = fetch_positions(**client, account_id());
    if (!(*client)->is_connected()) return disconnected();
    return positions;
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
    auto client = this->client();
    if (!client) return client.take_error();
    std::vector<Order> orders = fetch_open_orders(**client);
    if (!(*client)->is_connected()) return disconnected();
    // TWS answers for every account of the login; the screen lists the
    // current account's.
    std::vector<Order> current = orders_of_account(std::move(orders), account_id());
    for (Order& order : current) order_times_->stamp(order);
    return current;
}

void IbkrHandle::disconnect() {
    debug_line("[ibkr] disconnect: setting shutdown flag");
    shutdown_->store(true);
    ring_bells();
    quotes_->stop();
    {
        std::unique_lock lock(account_mutex_);
        switch_events_.reset();
    }
    // Our reference is let go of after the lock: when it is the last one,
    // closing the connection waits for the client's reader thread.
    std::shared_ptr<tws::TwsClient> dropped;
    std::lock_guard lock(client_mutex_);
    if (client_) {
        dropped = std::move(*client_);
        client_.reset();
        debug_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
    } else {
        debug_line("[ibkr] disconnect: client already gone");
    }
}

}  // namespace quorvane::ibkr
