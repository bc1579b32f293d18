#include "ibkr/handle.h"

#include <variant>

#include <fmt/format.h>

#include "ibkr/number_text.h"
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
                       std::string account)
    : shutdown_(std::move(shutdown)), client_(std::move(client)), account_(std::move(account)) {}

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
    std::unique_lock lock(account_mutex_);
    switch_events_ = std::move(events);
}

void IbkrHandle::stop_reporting_switches() {
    std::unique_lock lock(account_mutex_);
    switch_events_.reset();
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
    order.account = account_id();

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
    const std::optional<int32_t> order_id = parse_int32(order_key);
    if (!order_id) return Error::config(fmt::format("Invalid order ID: {}", order_key));
    auto client = this->client();
    if (!client) return client.take_error();
    auto replies = (*client)->cancel_order(*order_id);
    if (!replies) return Error::config(fmt::format("Failed to cancel order: {}", replies.error().message()));

    // Wait for TWS's word: a final cancelled status, or a refusal. The client
    // ends the replies after a confirmation, a refusal or a silence, so the
    // wait is bounded.
    for (;;) {
        auto next = replies->next();
        if (!next.has_item()) break;
        if (const auto* status = std::get_if<tws::OrderStatus>(&next.item())) {
            if (status->status == "Cancelled" || status->status == "ApiCancelled") break;
        } else if (const auto& error = std::get<tws::ErrorMessage>(next.item()); !error.is_informational()) {
            // Not the confirmation (202) nor a warning: TWS refused the cancel,
            // e.g. the order already filled (10148) or is unknown (10147).
            return Error::config(fmt::format("Cancel of order {} refused: {}", *order_id, error.to_string()));
        }
    }
    return fmt::format("Order {} cancelled", *order_id);
}

Result<std::string> IbkrHandle::close_position(const std::string&, const std::string& symbol) {
    return Error::config(fmt::format("Use close_symbol_position for {} instead", symbol));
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
    return {};
}

// The readers answer a failed request with an empty list; once TWS has
// dropped the connection that list is not the account's, so a refresh must
// fail rather than empty the screen.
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
    return orders;
}

void IbkrHandle::disconnect() {
    debug_line("[ibkr] disconnect: setting shutdown flag");
    shutdown_->store(true);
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
