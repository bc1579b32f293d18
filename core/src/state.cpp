/*
 * Reduces broker events into the application state. apply hands each event to a handler.
 * Account-scoped data (metrics, orders, positions) follows the current account: metrics are cached
 * per account, and order and position lists that arrive before any account is current are parked
 * in pending maps until apply_accounts names one. Instruments and short locates are upserted by
 * symbol and id, quotes are merged field by field, and routes, settings and locate destinations
 * are replaced whole. Positions get missing symbols from the instruments already known, so
 * positions applied before their instruments stay without a symbol until they are applied again.
 */
#include "quorvane/state.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(state_debug)

namespace quorvane {
namespace {

// Moves the parked list out and erases its entry, so each buffered list is applied at most once.
template <typename T>
std::optional<T> take_pending(std::unordered_map<std::string, T>& pending, const std::string& id) {
    auto it = pending.find(id);
    if (it == pending.end()) return std::nullopt;
    std::optional<T> list(std::move(it->second));
    pending.erase(it);
    return list;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang 14, which
// builds the fuzz targets).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Takes the event by value so the handlers can move its lists into the state. std::visit needs a
// callable for every alternative, so a new event type without a matching lambda fails to compile.
void AppState::apply(BrokerEvent event) {
    std::visit(Overloaded{
                   [&](AccountsUpdated& e) { apply_accounts(e); },
                   [&](AccountSwitched& e) { apply_switch(e); },
                   [&](MetricsUpdated& e) { apply_metrics(e); },
                   [&](OrdersUpdated& e) { apply_orders(e); },
                   [&](PositionsUpdated& e) { apply_positions(e); },
                   [&](InstrumentsUpdated& e) { apply_instruments(e); },
                   [&](QuoteUpdated& e) { apply_quote(e); },
                   [&](ShortLocateDestinations& e) {
                       if (state_debug()) {
                           debug_line(fmt::format("[state] SHORT_LOCATE_DESTINATIONS: {}",
                                                  debug_form(e.destinations)));
                       }
                       short_locate_destinations = std::move(e.destinations);
                   },
                   [&](ShortLocateUpdated& e) { apply_short_locate(e); },
                   [&](DefaultRoutesUpdated& e) {
                       if (state_debug()) {
                           debug_line(fmt::format("[state] DEFAULT_ROUTES: {}", debug_form(e.routes)));
                       }
                       default_routes = std::move(e.routes);
                   },
                   [&](UserSettingsUpdated& e) {
                       if (state_debug()) {
                           debug_line(fmt::format("[state] USER_SETTINGS: {} keys", e.settings.size()));
                       }
                       user_settings = std::move(e.settings);
                   },
                   [](Heartbeat&) {},
                   // The program's connection marks, not broker state.
                   [](StreamLost&) {},
                   [](BrokerLinkChanged&) {},
                   [](MarketDataFarmChanged&) {},
               },
               event);
}

// An event with no account id, or any event while no account is current, counts as the current
// account's.
bool AppState::is_current_account(const std::string& account_id) const {
    return account_id.empty() || !current_account || current_account->id == account_id;
}

std::optional<std::string> AppState::current_account_id() const {
    if (!current_account) return std::nullopt;
    return current_account->id;
}

// Looks for the per-account stock route setting; for example, account A1 gives the key
// "DEFAULT_ORDER_ROUTE_A1 STOCK".
bool AppState::has_user_route() const {
    if (!current_account) return false;
    return user_settings.contains(fmt::format("DEFAULT_ORDER_ROUTE_{} {}", current_account->id, "STOCK"));
}

void AppState::apply_accounts(AccountsUpdated& event) {
    std::optional<std::string> new_id;
    if (event.current) new_id = event.current->id;
    if (state_debug()) {
        debug_line(fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}",
                               debug_form(current_account_id()), debug_form(new_id),
                               event.accounts.size()));
    }

    // Two empty optionals compare equal, so data survives when no account is current before and
    // after. Any other change, including to or from none, drops orders and positions and restores
    // the new account's cached metrics if there are any.
    if (current_account_id() != new_id) {
        metrics.reset();
        if (new_id) {
            if (auto it = metrics_cache.find(*new_id); it != metrics_cache.end()) metrics = it->second;
        }
        positions.clear();
        orders.clear();
        if (state_debug()) {
            debug_line(fmt::format("[state] Account changed — metrics_cached={}", metrics.has_value()));
        }
    }

    current_account = std::move(event.current);
    accounts = std::move(event.accounts);

    // Runs after the clears above, so a list buffered for the new account is what remains once the
    // change is done.
    if (new_id) {
        if (auto buffered = take_pending(pending_positions, *new_id)) {
            fill_symbols(*buffered);
            if (state_debug()) {
                debug_line(fmt::format("[state] Applying {} buffered positions for account {}",
                                       buffered->size(), *new_id));
            }
            positions = std::move(*buffered);
        }
        if (auto buffered = take_pending(pending_orders, *new_id)) {
            if (state_debug()) {
                debug_line(fmt::format("[state] Applying {} buffered orders for account {}",
                                       buffered->size(), *new_id));
            }
            orders = std::move(*buffered);
        }
    }
    // Lists buffered for any other account can never become current lists.
    pending_positions.clear();
    pending_orders.clear();
}

void AppState::apply_switch(AccountSwitched& event) {
    if (state_debug()) {
        debug_line(fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}", debug_form(current_account_id()),
                               event.account_id));
    }
    // An id missing from the accounts list changes nothing, not even the metrics.
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const Account& a) { return a.id == event.account_id; });
    if (found == accounts.end()) {
        if (state_debug()) {
            debug_line(fmt::format("[state] ACCOUNT_SWITCHED: account {} not found in accounts list",
                                   event.account_id));
        }
        return;
    }
    const bool same = current_account && current_account->id == event.account_id;
    current_account = *found;
    // Metrics are reloaded from the cache even when switching to the same account, while orders
    // and positions are kept only in that case.
    metrics.reset();
    if (auto it = metrics_cache.find(event.account_id); it != metrics_cache.end()) metrics = it->second;
    if (!same) {
        positions.clear();
        orders.clear();
    }
    if (state_debug()) {
        debug_line(fmt::format("[state] Switched to account {}, same={}, metrics_cached={}", event.account_id,
                               same, metrics.has_value()));
    }
}

void AppState::apply_metrics(MetricsUpdated& event) {
    const bool current = is_current_account(event.account_id);
    if (state_debug()) {
        debug_line(fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
                               debug_form(event.account_id), debug_form(current_account_id()), current));
    }
    // Caches metrics for every named account, current or not, so a later switch can show them at
    // once. The copy is taken before the metrics are moved out of the event below.
    if (!event.account_id.empty()) metrics_cache.insert_or_assign(event.account_id, event.metrics);
    if (current) {
        if (state_debug()) {
            const auto& m = event.metrics;
            debug_line(fmt::format("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                                   debug_form(m.equity), debug_form(m.stockBuyingPower), debug_form(m.openPl),
                                   debug_form(m.dayClosedPl)));
        }
        metrics = std::move(event.metrics);
    }
}

void AppState::apply_orders(OrdersUpdated& event) {
    // With no current account, a list for a named account is parked, and a later list for the same
    // account replaces it. While an account is current, lists for another account are dropped.
    if (!current_account && !event.account_id.empty()) {
        pending_orders.insert_or_assign(std::move(event.account_id), std::move(event.orders));
        return;
    }
    if (is_current_account(event.account_id)) orders = std::move(event.orders);
}

void AppState::apply_positions(PositionsUpdated& event) {
    if (!current_account && !event.account_id.empty()) {
        pending_positions.insert_or_assign(std::move(event.account_id), std::move(event.positions));
        return;
    }
    if (is_current_account(event.account_id)) {
        fill_symbols(event.positions);
        positions = std::move(event.positions);
    }
}

// Upserts by symbol with a linear scan. A known symbol's record is replaced whole and a new one is
// appended, so the list keeps first-arrival order.
void AppState::apply_instruments(InstrumentsUpdated& event) {
    for (auto& instrument : event.instruments) {
        if (state_debug()) {
            debug_line(fmt::format("[state] INSTRUMENT sym={} additionalFields={}", debug_form(instrument.symbol),
                                   debug_form(instrument.additionalFields)));
        }
        auto same = std::find_if(instruments.begin(), instruments.end(),
                                 [&](const Instrument& known) { return known.symbol == instrument.symbol; });
        if (same != instruments.end()) {
            *same = std::move(instrument);
        } else {
            instruments.push_back(std::move(instrument));
        }
    }
}

void AppState::apply_quote(QuoteUpdated& event) {
    PriceQuote& update = event.quote;
    if (state_debug()) {
        debug_line(fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", update.symbol,
                               debug_form(update.bid), debug_form(update.ask), debug_form(update.last)));
    }
    auto it = quotes.find(update.symbol);
    if (it == quotes.end()) {
        // fresh takes a copy of the symbol first because the emplace below moves update.symbol
        // into the key.
        PriceQuote fresh;
        fresh.symbol = update.symbol;
        it = quotes.emplace(std::move(update.symbol), std::move(fresh)).first;
    }
    PriceQuote& stored = it->second;
    // Only fields the update carries overwrite, so a tick with just a bid keeps the stored ask and
    // last.
    if (update.bid) stored.bid = update.bid;
    if (update.ask) stored.ask = update.ask;
    if (update.last) stored.last = update.last;
    if (update.time) stored.time = update.time;
    if (update.delayed) stored.delayed = update.delayed;
}

void AppState::apply_short_locate(ShortLocateUpdated& event) {
    ShortLocateRequest& request = event.request;
    if (state_debug()) {
        debug_line(fmt::format("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", request.id,
                               request.symbol, to_string(request.status)));
    }
    // Upserts by request id, so each status update replaces the whole earlier record for that id.
    auto same = std::find_if(short_locates.begin(), short_locates.end(),
                             [&](const ShortLocateRequest& known) { return known.id == request.id; });
    if (same != short_locates.end()) {
        *same = std::move(request);
    } else {
        short_locates.push_back(std::move(request));
    }
}

// Only positions without a symbol but with an instrument id are touched. The first instrument
// whose id matches supplies the symbol, and an unknown id leaves the symbol empty.
void AppState::fill_symbols(std::vector<Position>& list) const {
    for (auto& position : list) {
        if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
        const std::string& wanted = *position.positionKey->instrumentId;
        auto match = std::find_if(instruments.begin(), instruments.end(),
                                  [&](const Instrument& i) { return i.id && *i.id == wanted; });
        if (match != instruments.end()) position.symbol = match->symbol;
    }
}

}  // namespace quorvane
