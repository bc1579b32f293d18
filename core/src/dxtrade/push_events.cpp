/*
 * Turns one decoded push message into broker-neutral events and applies them. ToEvents visits the
 * message variant and moves each alternative's data into BrokerEvent values appended to one
 * vector. into_broker_events runs it, and apply_message hands the events to AppState::apply in the
 * order they were emitted. Summary gives no event, and Unknown gives none either, only a debug
 * line. Quotes, Trades and ShortLocateOrders give one event per element.
 */
#include "dxtrade/push_events.h"

#include <fmt/format.h>

#include "dxtrade/debug_text.h"
#include "dxtrade/secrets.h"
#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(ws_debug)

namespace quorvane::dxtrade {
namespace {

using Message = DxTradeMessage;
using Events = std::vector<BrokerEvent>;

// Takes the accounts by non-const reference because into_normalized is rvalue-qualified, so each
// element is moved from and left emptied.
std::vector<Account> normalize_all(std::vector<DxTradeAccount>& accounts) {
    std::vector<Account> out;
    out.reserve(accounts.size());
    for (DxTradeAccount& account : accounts) out.push_back(std::move(account).into_normalized());
    return out;
}

void quote_events(std::vector<PriceQuote>& quotes, Events& out) {
    out.reserve(quotes.size());
    for (PriceQuote& quote : quotes) out.emplace_back(QuoteUpdated{std::move(quote)});
}

struct ToEvents {
    Events& out;

    void operator()(Message::Accounts& m) {
        std::optional<Account> current;
        // Without a current account in the message, AccountsUpdated carries an empty current.
        if (m.current) current = std::move(*m.current).into_normalized();
        out.emplace_back(AccountsUpdated{normalize_all(m.available), std::move(current)});
    }
    void operator()(Message::AccountSwitched& m) { out.emplace_back(AccountSwitched{std::move(m.account_id)}); }
    void operator()(Message::AccountMetrics& m) {
        out.emplace_back(MetricsUpdated{std::move(m.metrics), std::move(m.account_id)});
    }
    void operator()(Message::Orders& m) {
        out.emplace_back(OrdersUpdated{std::move(m.account_id), std::move(m.orders)});
    }
    void operator()(Message::Positions& m) {
        out.emplace_back(PositionsUpdated{std::move(m.account_id), std::move(m.positions)});
    }
    void operator()(Message::Instruments& m) { out.emplace_back(InstrumentsUpdated{std::move(m.instruments)}); }
    // Quotes and Trades both hold PriceQuote lists and map to the same QuoteUpdated event, one per
    // quote, in list order.
    void operator()(Message::Quotes& m) { quote_events(m.quotes, out); }
    void operator()(Message::Trades& m) { quote_events(m.quotes, out); }
    void operator()(Message::Summary&) {}
    void operator()(Message::ShortLocateDestinations& m) {
        out.emplace_back(ShortLocateDestinations{std::move(m.destinations)});
    }
    void operator()(Message::ShortLocateUpdate& m) { out.emplace_back(ShortLocateUpdated{std::move(m.request)}); }
    void operator()(Message::ShortLocateOrders& m) {
        out.reserve(m.requests.size());
        for (ShortLocateRequest& request : m.requests) out.emplace_back(ShortLocateUpdated{std::move(request)});
    }
    void operator()(Message::DefaultRoutes& m) { out.emplace_back(DefaultRoutesUpdated{std::move(m.routes)}); }
    void operator()(Message::UserSettings& m) { out.emplace_back(UserSettingsUpdated{std::move(m.settings)}); }
    void operator()(Message::Unknown& m) {
        // The early return skips compact_json unless ws_debug is on. diagnostic_line then scrubs
        // remembered secrets, since the body is platform text.
        if (!ws_debug()) return;
        std::string body = compact_json(m.body);
        diagnostic_line(fmt::format("[ws] Unhandled message type={} body={}", m.type, first_chars(body, 200)));
    }
};

}  // namespace

// The id goes through value_to_string, so a numeric id 12345 becomes "12345". The optional fields
// move over unchanged, and absent ones stay absent.
Account DxTradeAccount::into_normalized() && {
    Account account;
    account.id = value_to_string(id);
    account.accountCode = std::move(accountCode);
    account.cashType = std::move(cashType);
    account.tradeAssetTypes = std::move(tradeAssetTypes);
    account.currency = std::move(currency);
    account.paperMoney = paperMoney;
    return account;
}

// Rvalue-qualified because ToEvents moves every field out of the held alternative, which leaves
// this message moved-from.
std::vector<BrokerEvent> DxTradeMessage::into_broker_events() && {
    Events events;
    std::visit(ToEvents{events}, value);
    return events;
}

void apply_message(AppState& state, DxTradeMessage message) {
    for (BrokerEvent& event : std::move(message).into_broker_events()) state.apply(std::move(event));
}

}  // namespace quorvane::dxtrade
