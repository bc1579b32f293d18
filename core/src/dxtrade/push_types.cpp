// Readers of the push body records.
#include "dxtrade/push_types.h"

#include "dxtrade/wire_read.h"
#include "quorvane/json.h"

namespace quorvane::dxtrade {

// Whenever string_or_number yields nothing, the result is empty text rather than an error.
std::string value_to_string(const Json& value) { return string_or_number(&value).value_or(""); }

Result<DxTradeAccount> dxtrade_account_from_json(const Json& value) {
    // The indices passed to f.text, f.boolean and the others below follow this name list, so
    // reordering it changes what each read picks up.
    RecordFields f(value, {"id", "accountCode", "paperMoney", "cashType", "tradeAssetTypes", "currency"},
                   "DxTradeAccount");
    if (!f.ok()) return Error::json(f.error());
    DxTradeAccount account;
    // The id is stored as its JSON, unchanged. When no pointer comes back, missing(0) is recorded
    // so the f.ok() check below reports it.
    if (const Json* id = f.raw_with_null(0)) {
        account.id = *id;
    } else {
        f.missing(0);
    }
    account.accountCode = f.text(1);
    account.paperMoney = f.boolean(2);
    account.cashType = f.text(3);
    account.tradeAssetTypes = f.text_list(4);
    account.currency = f.text(5);
    // This single check, made after all the reads, turns whatever they recorded into one JSON
    // error.
    if (!f.ok()) return Error::json(f.error());
    return account;
}

Result<AccountsBody> accounts_body_from_json(const Json& value) {
    RecordFields f(value, {"currentAccount", "availableAccounts"}, "AccountsBody");
    if (!f.ok()) return Error::json(f.error());
    AccountsBody body;
    // Without currentAccount it stays unset, and without availableAccounts the list stays empty. A
    // malformed account in either fails the whole body with that account's error.
    if (const Json* current = f.raw(0)) {
        auto account = dxtrade_account_from_json(*current);
        if (!account.ok()) return account.take_error();
        body.currentAccount = std::move(account).value();
    }
    if (const Json* available = f.raw(1)) {
        auto accounts = array_from_json<DxTradeAccount>(*available, dxtrade_account_from_json);
        if (!accounts.ok()) return accounts.take_error();
        body.availableAccounts = std::move(accounts).value();
    }
    return body;
}

Result<AccountMetricsBody> account_metrics_body_from_json(const Json& value) {
    RecordFields f(value, {"allMetrics"}, "AccountMetricsBody");
    if (!f.ok()) return Error::json(f.error());
    AccountMetricsBody body;
    // allMetrics stays unset when absent, and a malformed value fails the body.
    if (const Json* metrics = f.raw(0)) {
        auto read = account_metrics_from_json(*metrics);
        if (!read.ok()) return read.take_error();
        body.allMetrics = std::move(read).value();
    }
    return body;
}

Result<QuoteWire> quote_wire_from_json(const Json& value) {
    RecordFields f(value, {"symbol", "bid", "ask", "markPrice", "date"}, "QuoteWire");
    QuoteWire quote;
    quote.symbol = f.text(0);
    quote.bid = f.real(1);
    quote.ask = f.real(2);
    quote.markPrice = f.real(3);
    quote.date = f.integer(4);
    if (!f.ok()) return Error::json(f.error());
    return quote;
}

Result<TradeWire> trade_wire_from_json(const Json& value) {
    RecordFields f(value, {"symbol", "last", "volume", "quantity", "time", "lastDirection"}, "TradeWire");
    TradeWire trade;
    trade.symbol = f.text(0);
    trade.last = f.real(1);
    trade.volume = f.integer(2);
    trade.quantity = f.integer(3);
    trade.time = f.integer(4);
    trade.lastDirection = f.integer(5);
    if (!f.ok()) return Error::json(f.error());
    return trade;
}

Result<SummaryWire> summary_wire_from_json(const Json& value) {
    RecordFields f(value,
                   {"symbol", "dayHigh", "dayLow", "dayOpen", "dayClosePrice", "prevDayClose",
                    "openInterest", "quantity"},
                   "SummaryWire");
    SummaryWire summary;
    summary.symbol = f.text(0);
    summary.dayHigh = f.real(1);
    summary.dayLow = f.real(2);
    summary.dayOpen = f.real(3);
    summary.dayClosePrice = f.real(4);
    summary.prevDayClose = f.real(5);
    summary.openInterest = f.integer(6);
    summary.quantity = f.integer(7);
    if (!f.ok()) return Error::json(f.error());
    return summary;
}

Result<ShortLocateDestinationsBody> short_locate_destinations_body_from_json(const Json& value) {
    RecordFields f(value, {"destinationCodes"}, "ShortLocateDestinationsBody");
    ShortLocateDestinationsBody body;
    // Whenever text_list yields no list, the body gets an empty one instead. A failed read is
    // still reported by the f.ok() check that follows.
    body.destinationCodes = f.text_list(0).value_or(std::vector<std::string>{});
    if (!f.ok()) return Error::json(f.error());
    return body;
}

Result<DefaultRoutesBody> default_routes_body_from_json(const Json& value) {
    RecordFields f(value, {"defaultRoutes"}, "DefaultRoutesBody");
    if (!f.ok()) return Error::json(f.error());
    const Json* routes = f.raw(0);
    // defaultRoutes is required and must be a map of maps of strings. {"X":{"LIMIT":"R1"}} gives
    // an entry for X holding LIMIT with R1, while {"X":"R1"} fails with an invalid-type error
    // naming `X`.
    if (routes == nullptr) return Error::json("missing field `defaultRoutes`");
    if (!routes->is_object()) {
        return Error::json("invalid type: " + describe_json(*routes) + ", expected a map for `defaultRoutes`");
    }
    DefaultRoutesBody body;
    for (auto it = routes->begin(); it != routes->end(); ++it) {
        const Json& kinds = it.value();
        if (!kinds.is_object()) {
            return Error::json("invalid type: " + describe_json(kinds) + ", expected a map for `" + it.key() + "`");
        }
        // operator[] creates the outer entry before the inner loop, so an empty inner map still
        // adds its key with no routes. On a later type error the partly built body is dropped.
        auto& entry = body.defaultRoutes[it.key()];
        for (auto kind = kinds.begin(); kind != kinds.end(); ++kind) {
            if (!kind.value().is_string()) {
                return Error::json("invalid type: " + describe_json(kind.value()) + ", expected a string for `" +
                                   kind.key() + "`");
            }
            entry.emplace(kind.key(), kind.value().get_ref<const std::string&>());
        }
    }
    return body;
}

Result<UserSettingsBody> user_settings_body_from_json(const Json& value) {
    RecordFields f(value, {"settings"}, "UserSettingsBody");
    if (!f.ok()) return Error::json(f.error());
    // settings is required, and its absence is reported explicitly here. *settings below is only
    // dereferenced after the f.ok() check that follows text_map.
    if (f.raw(0) == nullptr) return Error::json("missing field `settings`");
    UserSettingsBody body;
    auto settings = f.text_map(0);
    if (!f.ok()) return Error::json(f.error());
    body.settings = std::move(*settings);
    return body;
}

}  // namespace quorvane::dxtrade
