/*
 * Presents the market's symbols as TWS stock contracts and finds the symbol that a client's
 * contract names. contract_of fills the identifying fields. details_of and sample_of build on it
 * for contract-details replies and symbol search entries, with session_hours writing a week of
 * trading-hours text from a timestamp. find_contract works the other way, filtering on security
 * type, currency and exchange.
 */
#include "tws/contracts.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace quorvane::sim::tws {
namespace {

// Sent verbatim as the details' order types; the two lists below are likewise copied as they
// stand.
constexpr const char* ORDER_TYPES =
    "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,DEACTEOD,GAT,GTC,GTD,"
    "GTT,HID,IOC,LIT,LMT,MIT,MKT,MTL,NGCOMB,NONALGO,OCA,PEGBENCH,SCALE,SCALERST,SNAPMID,SNAPMKT,SNAPREL,STP,"
    "STPLMT,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,WHATIF";
constexpr const char* VALID_EXCHANGES =
    "SMART,AMEX,NYSE,CBOE,PHLX,ISE,CHX,ARCA,NASDAQ,DRCTEDGE,BEX,BATS,EDGEA,BYX,IEX,LTSE,MEMX,PEARL,IBEOS,"
    "OVERNIGHT,TPLUS0,PSX";
// One rule id for each of the 22 entries of VALID_EXCHANGES, in the same order.
constexpr const char* MARKET_RULES = "26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26";
// New York is UTC-5 (EST) or UTC-4 (EDT); the day of a session only needs
// to be right around the open, so the standard offset does.
constexpr std::int64_t NEW_YORK_OFFSET_MS = -5LL * 3600 * 1000;
constexpr int SESSION_DAYS = 7;

// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "YYYYMMDD:0400-YYYYMMDD:2000;..." for a week of weekdays from `now_ms`'s
// day, weekends "YYYYMMDD:CLOSED".
std::string session_hours(std::int64_t now_ms, const char* open, const char* close) {
    std::string out;
    // Shifting the instant by five hours and reading it as UTC gives the New York calendar day:
    // 03:00 UTC falls on the previous New York date, so that date starts the week. Each later day
    // adds 86400 seconds to the same shifted instant.
    const std::time_t day_start = static_cast<std::time_t>((now_ms + NEW_YORK_OFFSET_MS) / 1000);
    for (int day = 0; day < SESSION_DAYS; ++day) {
        const std::time_t t = day_start + static_cast<std::time_t>(day) * 86400;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char date[40];
        std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        if (!out.empty()) out += ';';
        // tm_wday 0 is Sunday and 6 is Saturday.
        if (tm.tm_wday == 0 || tm.tm_wday == 6) {
            out += std::string(date) + ":CLOSED";
        } else {
            out += std::string(date) + ":" + open + "-" + date + ":" + close;
        }
    }
    return out;
}

}  // namespace

std::string exchange_code(const std::string& listing) {
    if (listing == "NYSE ARCA") return "ARCA";
    return listing;
}

TwsContract contract_of(const SymbolSpec& spec) {
    TwsContract c;
    c.con_id = static_cast<int>(spec.id);
    c.symbol = spec.symbol;
    c.primary_exchange = exchange_code(spec.exchange);
    c.local_symbol = spec.symbol;
    // NASDAQ listings trade as class "NMS"; others use the symbol as the class.
    c.trading_class = c.primary_exchange == "NASDAQ" ? "NMS" : spec.symbol;
    return c;
}

TwsContractDetails details_of(const SymbolSpec& spec, std::int64_t now_ms, bool non_ascii) {
    TwsContractDetails d;
    d.contract = contract_of(spec);
    d.market_name = d.contract.trading_class;
    d.min_tick = spec.tick;
    d.order_types = ORDER_TYPES;
    d.valid_exchanges = VALID_EXCHANGES;
    d.long_name = upper(spec.description);
    if (non_ascii) d.long_name += NON_ASCII_SUFFIX;
    d.trading_hours = session_hours(now_ms, "0400", "2000");
    d.liquid_hours = session_hours(now_ms, "0930", "1600");
    d.market_rule_ids = MARKET_RULES;
    // Any subtype other than "ETF" is reported as COMMON.
    d.stock_type = spec.subtype == "ETF" ? "ETF" : "COMMON";
    return d;
}

TwsSymbolSample sample_of(const SymbolSpec& spec, bool non_ascii) {
    TwsSymbolSample s;
    s.contract = contract_of(spec);
    s.derivative_sec_types = {"BAG", "CFD", "IOPT", "OPT", "WAR"};
    s.description = upper(spec.description);
    if (non_ascii) s.description += NON_ASCII_SUFFIX;
    return s;
}

// With a contract id, the scan keeps the last symbol whose id matches, and any symbol given
// alongside must equal the stored one after upper-casing. Without a contract id, the symbol is
// looked up upper-cased. Empty fields in the request never reject a match.
const SymbolSpec* find_contract(const Market& market, const RequestedContract& c) {
    if (!c.sec_type.empty() && c.sec_type != "STK") return nullptr;
    if (!c.currency.empty() && c.currency != "USD") return nullptr;
    const SymbolSpec* spec = nullptr;
    if (c.con_id != 0) {
        for (const SymbolSpec& s : market.symbols())
            if (static_cast<int>(s.id) == c.con_id) spec = &s;
        if (spec && !c.symbol.empty() && upper(c.symbol) != spec->symbol) return nullptr;
    } else {
        spec = market.find_symbol(upper(c.symbol));
    }
    if (!spec) return nullptr;
    const std::string primary = exchange_code(spec->exchange);
    if (!c.exchange.empty() && c.exchange != "SMART" && c.exchange != primary) return nullptr;
    if (!c.primary_exchange.empty() && c.primary_exchange != primary) return nullptr;
    return spec;
}

}  // namespace quorvane::sim::tws
