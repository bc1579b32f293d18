/*
 * Turns the market's per-account metrics into the rows of a TWS account summary and the numbers of
 * a PnL update. summary_rows walks every account of the market and builds a Figures from its spec
 * and current metrics. For each requested tag it either expands a $LEDGER form through ledger_rows
 * or looks the tag up in the static tag_rules table, whose lambdas format values with money_text
 * or ratio_text. Nothing is cached: each call reads the metrics again. split_tags turns the
 * client's comma list into the tags summary_rows takes.
 */
#include "tws/account_values.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tws/accounts.h"
#include "tws/field_text.h"

namespace quorvane::sim::tws {
namespace {

// Everything a tag's value is computed from: the account's spec, which summary_rows always sets,
// and a snapshot of its metrics.
struct Figures {
    const AccountSpec* spec = nullptr;
    AccountMetrics m;
    // gross adds long and short value, while the ledger's StockMarketValue subtracts short from
    // long; excess is the equity left above the maintenance requirement.
    double gross() const { return m.long_value + m.short_value; }
    double excess() const { return m.equity - m.maintenance_margin; }
};

// Six digits after the point, for unitless ratios: a ratio of 0.75 becomes "0.750000".
std::string ratio_text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

// The tags of the account summary and how each is computed. Money is in
// USD; the rest has no currency.
struct TagRule {
    const char* tag;
    bool money;
    std::function<std::string(const Figures&)> value;
};

// Built once on first use and shared by every call. Each tag appears once, so a requested tag
// matches at most one rule; the order here does not matter, because rows follow the order of the
// request. Cushion and Leverage divide by equity and give 0 when equity is exactly zero. With
// equity 100000, maintenance 25000, long value 150000 and no short value, Cushion is 75000/100000
// = "0.750000" and Leverage is "1.500000".
const std::vector<TagRule>& tag_rules() {
    static const std::vector<TagRule> rules = {
        {"AccountType", false, [](const Figures&) { return std::string("INDIVIDUAL"); }},
        {"NetLiquidation", true, [](const Figures& f) { return money_text(f.m.equity); }},
        {"TotalCashValue", true, [](const Figures& f) { return money_text(f.m.cash); }},
        {"SettledCash", true, [](const Figures& f) { return money_text(f.m.settled_cash); }},
        {"AccruedCash", true, [](const Figures&) { return money_text(0.0); }},
        {"BuyingPower", true, [](const Figures& f) { return money_text(f.m.buying_power); }},
        {"EquityWithLoanValue", true, [](const Figures& f) { return money_text(f.m.equity); }},
        {"PreviousDayEquityWithLoanValue", true, [](const Figures& f) { return money_text(f.spec->starting_cash); }},
        {"GrossPositionValue", true, [](const Figures& f) { return money_text(f.gross()); }},
        {"RegTEquity", true, [](const Figures& f) { return money_text(f.m.equity); }},
        {"RegTMargin", true, [](const Figures& f) { return money_text(f.m.initial_margin); }},
        {"SMA", true, [](const Figures& f) { return money_text(std::max(0.0, f.m.available_funds)); }},
        {"InitMarginReq", true, [](const Figures& f) { return money_text(f.m.initial_margin); }},
        {"MaintMarginReq", true, [](const Figures& f) { return money_text(f.m.maintenance_margin); }},
        {"AvailableFunds", true, [](const Figures& f) { return money_text(f.m.available_funds); }},
        {"ExcessLiquidity", true, [](const Figures& f) { return money_text(f.excess()); }},
        {"Cushion", false,
         [](const Figures& f) { return ratio_text(f.m.equity != 0.0 ? f.excess() / f.m.equity : 0.0); }},
        {"FullInitMarginReq", true, [](const Figures& f) { return money_text(f.m.initial_margin); }},
        {"FullMaintMarginReq", true, [](const Figures& f) { return money_text(f.m.maintenance_margin); }},
        {"FullAvailableFunds", true, [](const Figures& f) { return money_text(f.m.available_funds); }},
        {"FullExcessLiquidity", true, [](const Figures& f) { return money_text(f.excess()); }},
        {"LookAheadNextChange", false, [](const Figures&) { return std::string("0"); }},
        {"LookAheadInitMarginReq", true, [](const Figures& f) { return money_text(f.m.initial_margin); }},
        {"LookAheadMaintMarginReq", true, [](const Figures& f) { return money_text(f.m.maintenance_margin); }},
        {"LookAheadAvailableFunds", true, [](const Figures& f) { return money_text(f.m.available_funds); }},
        {"LookAheadExcessLiquidity", true, [](const Figures& f) { return money_text(f.excess()); }},
        {"HighestSeverity", false, [](const Figures&) { return std::string("0"); }},
        // Accounts above $25,000 have no day-trade limit: TWS says -1.
        {"DayTradesRemaining", false,
         [](const Figures& f) { return std::string(f.m.equity >= 25000.0 ? "-1" : "3"); }},
        {"Leverage", false,
         [](const Figures& f) { return ratio_text(f.m.equity != 0.0 ? f.gross() / f.m.equity : 0.0); }},
        {"UnrealizedPnL", true, [](const Figures& f) { return money_text(f.m.open_pnl); }},
        {"RealizedPnL", true, [](const Figures& f) { return money_text(f.m.realized_pnl); }},
    };
    return rules;
}

// One currency group of $LEDGER: the cash-balance tags, written with that
// currency ("BASE" for the account's base currency, "USD").
void ledger_rows(const Figures& f, const std::string& account, const std::string& currency,
                 std::vector<SummaryRow>& out) {
    // Each row carries the group's currency, so a BASE group and a currency group with identical
    // values differ only in that column.
    const auto row = [&](const char* tag, std::string value) { out.push_back({account, tag, std::move(value), currency}); };
    row("Currency", currency);
    row("CashBalance", money_text(f.m.cash));
    row("TotalCashBalance", money_text(f.m.cash));
    row("AccruedCash", money_text(0.0));
    row("StockMarketValue", money_text(f.m.long_value - f.m.short_value));
    row("OptionMarketValue", money_text(0.0));
    row("FutureOptionValue", money_text(0.0));
    row("FuturesPNL", money_text(0.0));
    row("NetLiquidationByCurrency", money_text(f.m.equity));
    row("UnrealizedPnL", money_text(f.m.open_pnl));
    row("RealizedPnL", money_text(f.m.realized_pnl));
    // The rate is fixed at one, so every group repeats the same amounts whatever its currency
    // label.
    row("ExchangeRate", "1.00");
    row("FundValue", money_text(0.0));
    row("NetDividend", money_text(0.0));
    row("MutualFundValue", money_text(0.0));
    row("MoneyMarketFundValue", money_text(0.0));
    row("CorporateBondValue", money_text(0.0));
    row("TBondValue", money_text(0.0));
    row("TBillValue", money_text(0.0));
    row("WarrantValue", money_text(0.0));
    row("FxCashBalance", money_text(0.0));
    row("AccountOrGroup", account);
    row("RealCurrency", "USD");
    row("IssuerOptionValue", money_text(0.0));
}

// Strips spaces only, not tabs; an all-space string gives an empty result.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Cuts at each comma and trims each piece; empty pieces are dropped, so "A, ,B," gives ["A", "B"].
// The loop runs while start <= size, so the piece after a trailing comma is still examined and
// then dropped as empty. An empty list gives no tags.
std::vector<std::string> split_tags(const std::string& list) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string tag = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!tag.empty()) tags.push_back(tag);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return tags;
}

// Rows come account by account in the market's order, and within an account in the request's
// order; a tag asked twice yields its rows twice.
std::vector<SummaryRow> summary_rows(const Market& market, const std::vector<std::string>& tags) {
    std::vector<SummaryRow> rows;
    for (const AccountSpec& spec : market.accounts()) {
        Figures f{&spec, market.metrics(spec.id)};
        const std::string account = tws_account_id(spec);
        for (const std::string& tag : tags) {
            // Exact match only: "$LEDGER" gives just the BASE group.
            if (tag == "$LEDGER") {
                ledger_rows(f, account, "BASE", rows);
            } else if (tag == "$LEDGER:ALL") {
                // Checked before the prefix branch, or "ALL" would be compared as a currency and
                // match nothing.
                ledger_rows(f, account, "BASE", rows);
                ledger_rows(f, account, spec.currency, rows);
            } else if (tag.rfind("$LEDGER:", 0) == 0) {
                // "$LEDGER:" is 8 characters, so substr(8) is the currency named. It must equal
                // the account's currency exactly, e.g. "$LEDGER:USD" for a USD account, or no rows
                // come out.
                if (tag.substr(8) == spec.currency) ledger_rows(f, account, spec.currency, rows);
            } else {
                // Unknown tags match no rule and add nothing. Money tags take the account's
                // currency; the others get an empty currency.
                for (const TagRule& rule : tag_rules())
                    if (tag == rule.tag) rows.push_back({account, tag, rule.value(f), rule.money ? spec.currency : ""});
            }
        }
    }
    return rows;
}

// Daily is realized plus open PnL, read from the same metrics snapshot as the other two values.
PnlValues pnl_values(const Market& market, const std::string& market_account) {
    const AccountMetrics m = market.metrics(market_account);
    return {m.realized_pnl + m.open_pnl, m.open_pnl, m.realized_pnl};
}

}  // namespace quorvane::sim::tws
