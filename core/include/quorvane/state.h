// AppState: the single in-memory picture of the connected broker. Changed
// only by apply(BrokerEvent); the screen only reads it. Never shared between
// threads: it belongs to the connection thread during connect, then to the
// main loop.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorvane/events.h"
#include "quorvane/types.h"

namespace quorvane {

class AppState {
public:
    // The initial state: nothing known, status "Disconnected".
    static AppState make_new() { return AppState(); }

    // Reduces one event into the state. Never fails.
    void apply(BrokerEvent event);

    // True when account_id is empty, no account is current, or it equals
    // the current account's id.
    bool is_current_account(const std::string& account_id) const;
    std::optional<std::string> current_account_id() const;
    // Whether user_settings holds "DEFAULT_ORDER_ROUTE_{id} STOCK" for the
    // current account.
    bool has_user_route() const;

    std::optional<AccountMetrics> metrics;
    std::vector<Account> accounts;
    std::vector<Position> positions;  // current account only
    std::vector<Order> orders;        // current account only
    std::vector<Instrument> instruments;  // at most one per symbol
    std::string status = "Disconnected";  // set by connectors, never by apply
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locates;  // at most one per id
    std::optional<Account> current_account;
    std::unordered_map<std::string, PriceQuote> quotes;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> default_routes;
    std::unordered_map<std::string, std::string> user_settings;
    // Lists received while no account was current, by account id.
    std::unordered_map<std::string, std::vector<Position>> pending_positions;
    std::unordered_map<std::string, std::vector<Order>> pending_orders;

private:
    void apply_accounts(AccountsUpdated& event);
    void apply_switch(AccountSwitched& event);
    void apply_metrics(MetricsUpdated& event);
    void apply_orders(OrdersUpdated& event);
    void apply_positions(PositionsUpdated& event);
    void apply_instruments(InstrumentsUpdated& event);
    void apply_quote(QuoteUpdated& event);
    void apply_short_locate(ShortLocateUpdated& event);
    // Gives positions without a symbol the symbol of the known instrument
    // whose id matches their key's instrumentId.
    void fill_symbols(std::vector<Position>& list) const;
};

}  // namespace quorvane
