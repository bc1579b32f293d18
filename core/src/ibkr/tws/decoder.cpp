#include "ibkr/tws/decoder.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "ibkr/tws/open_order_fields.h"
#include "ibkr/tws/field_reader.h"
#include "ibkr/tws/frame.h"
#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"
#include "utf8/utf8.h"

QV_DEFINE_MODULE_DEBUG(tws_decoder_debug)

namespace quorvane::tws {
namespace {

// The message, or the reader's fault with the request id read before it.
// The message is built in place in the result (one move, not two).
template <typename Message>
Decoded finish(const FieldReader& r, Message&& message, std::optional<int> request_id = std::nullopt) {
    // A fault throws away the partly built message. The message id is -1 here; decode_message
    // fills it in.
    if (!r.ok()) return DecodeFailure{-1, request_id, r.error()};
    // Left-over fields are not an error; they show up only in debug output.
    if (r.remaining() > 0 && tws_decoder_debug()) {
        debug_line(fmt::format("[tws] {}: {} field(s) left over, ignored", r.message_name(), r.remaining()));
    }
    // The first alternative of Decoded is built in place from the forwarded message.
    return Decoded(std::in_place_index<0>, std::forward<Message>(message));
}

// Reads the request id; known only when it parsed.
std::optional<int> read_request_id(FieldReader& r, int& out) {
    // `out` is written even when the parse fails, but the id is reported only when it parsed, so a
    // failure is never tied to a wrong request.
    out = r.integer("reqId");
    return r.ok() ? std::optional<int>(out) : std::nullopt;
}

std::vector<std::string> split_list(std::string_view text, char separator) {
    // Empty items are dropped: "A,,B," gives A and B, and an empty text gives nothing. The loop
    // runs up to start == size so that a last item with no separator after it is kept.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

Decoded error_message(FieldReader& r) {
    ErrorMessage e;
    const int message_version = r.integer("version");
    // Versions below 2 fail the decode instead of being read in the older layout.
    if (r.ok() && message_version < 2) r.fail(fmt::format("version {} (a bare text) is not read", message_version));
    e.id = r.integer("id");
    e.code = r.integer("errorCode");
    e.message = r.tws_text("errorMsg");
    e.advanced_order_reject_json = r.tws_text("advancedOrderRejectJson");  // from 166, so always
    return finish(r, std::move(e));
}

Decoded next_valid_id(FieldReader& r) {
    r.skip("version");
    NextValidId m;
    m.order_id = r.integer("orderId");
    return finish(r, m);
}

Decoded managed_accounts(FieldReader& r) {
    r.skip("version");
    ManagedAccounts m;
    m.accounts = split_list(r.text("accountsList"), ',');
    return finish(r, std::move(m));
}

Decoded order_status(FieldReader& r) {
    OrderStatus s;  // no version field from 131 (MARKET_CAP_PRICE) on
    s.order_id = r.integer("orderId");
    s.status = r.text("status");
    s.filled = r.decimal("filled");
    s.remaining = r.decimal("remaining");
    s.avg_fill_price = r.real("avgFillPrice");
    s.perm_id = r.long_integer("permId");
    s.parent_id = r.integer("parentId");
    s.last_fill_price = r.real("lastFillPrice");
    s.client_id = r.integer("clientId");
    s.why_held = r.text("whyHeld");
    s.mkt_cap_price = r.real("mktCapPrice");
    return finish(r, std::move(s));
}

Decoded account_summary(FieldReader& r) {
    r.skip("version");
    AccountSummaryMessage m;
    const auto req = read_request_id(r, m.req_id);
    m.row.account = r.text("account");
    m.row.tag = r.text("tag");
    m.row.value = r.text("value");
    m.row.currency = r.text("currency");
    return finish(r, std::move(m), req);
}

// The end markers that carry a version and a request id.
template <typename EndMessage>
Decoded request_end(FieldReader& r) {
    r.skip("version");
    EndMessage m;
    const auto req = read_request_id(r, m.req_id);
    return finish(r, m, req);
}

Decoded position(FieldReader& r) {
    // This is the message's own version: tradingClass comes from 2 and avgCost from 3, and below
    // that both keep their defaults.
    const int message_version = r.integer("version");
    PositionRow p;
    p.account = r.text("account");
    p.contract.con_id = r.integer("conId");
    p.contract.symbol = r.text("symbol");
    p.contract.sec_type = r.text("secType");
    p.contract.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    p.contract.strike = r.real("strike");
    p.contract.right = r.text("right");
    p.contract.multiplier = r.text("multiplier");
    p.contract.exchange = r.text("exchange");
    p.contract.currency = r.text("currency");
    p.contract.local_symbol = r.text("localSymbol");
    if (message_version >= 2) p.contract.trading_class = r.text("tradingClass");
    p.position = r.decimal("position");
    if (message_version >= 3) p.avg_cost = r.real("avgCost");
    return finish(r, std::move(p));
}

Decoded symbol_samples(FieldReader& r) {
    SymbolSamplesMessage m;  // no version field
    const auto req = read_request_id(r, m.req_id);
    // conId, symbol, secType, primaryExchange, currency, derivative count,
    // description, issuerId: at least 8 fields per entry.
    const int n = r.count("count", 8);
    // The loop also stops once the reader has failed, so a bad count cannot carry reading on past
    // the broken field.
    for (int i = 0; i < n && r.ok(); ++i) {
        ContractDescription d;
        d.contract.con_id = r.integer("conId");
        d.contract.symbol = r.text("symbol");
        d.contract.sec_type = r.text("secType");
        d.contract.primary_exchange = r.text("primaryExchange");
        d.contract.currency = r.text("currency");
        const int derivatives = r.count("derivativeSecTypes count", 1);
        // Each entry carries its own count of derivative security types.
        for (int k = 0; k < derivatives && r.ok(); ++k) d.derivative_sec_types.push_back(r.text("derivativeSecType"));
        d.contract.description = r.tws_text("description");  // from 176 (BOND_ISSUERID), so always
        d.contract.issuer_id = r.text("issuerId");
        m.descriptions.push_back(std::move(d));
    }
    return finish(r, std::move(m), req);
}

// Besides the fixed layout, `v` decides whether lastTradeDate, the fund data (FUND contracts only)
// and the ineligibility reasons are on the wire at all.
Decoded contract_data(FieldReader& r, int v) {
    ContractDataMessage m;  // no version field from 164 (SIZE_RULES) on
    const auto req = read_request_id(r, m.req_id);
    ContractDetails& d = m.details;
    Contract& c = d.contract;
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    if (v >= version::LAST_TRADE_DATE) c.last_trade_date = r.text("lastTradeDate");
    c.strike = r.real("strike");
    c.right = r.text("right");
    c.exchange = r.text("exchange");
    c.currency = r.text("currency");
    c.local_symbol = r.text("localSymbol");
    d.market_name = r.text("marketName");
    c.trading_class = r.text("tradingClass");
    c.con_id = r.integer("conId");
    d.min_tick = r.real("minTick");
    c.multiplier = r.text("multiplier");
    d.order_types = r.text("orderTypes");
    d.valid_exchanges = r.text("validExchanges");
    d.price_magnifier = r.integer("priceMagnifier");
    d.under_con_id = r.integer("underConId");
    d.long_name = r.tws_text("longName");
    c.primary_exchange = r.text("primaryExchange");
    d.contract_month = r.text("contractMonth");
    d.industry = r.text("industry");
    d.category = r.text("category");
    d.subcategory = r.text("subcategory");
    d.time_zone_id = r.text("timeZoneId");
    // Hours arrive as one ';'-separated text and are split into sessions, with empty items
    // dropped.
    d.trading_hours = split_list(r.text("tradingHours"), ';');
    d.liquid_hours = split_list(r.text("liquidHours"), ';');
    d.ev_rule = r.text("evRule");
    d.ev_multiplier = r.real("evMultiplier");
    const int sec_ids = r.count("secIdList count", 2);
    for (int i = 0; i < sec_ids && r.ok(); ++i) {
        std::string tag = r.text("secId tag");
        d.sec_id_list.emplace_back(std::move(tag), r.text("secId value"));
    }
    d.agg_group = r.integer("aggGroup");
    d.under_symbol = r.text("underSymbol");
    d.under_sec_type = r.text("underSecType");
    d.market_rule_ids = r.text("marketRuleIds");
    d.real_expiration_date = r.text("realExpirationDate");
    d.stock_type = r.text("stockType");
    d.min_size = r.decimal("minSize");
    d.size_increment = r.decimal("sizeIncrement");
    d.suggested_size_increment = r.decimal("suggestedSizeIncrement");
    // The 17 fund fields are skipped, not kept, so the fields after them stay aligned.
    if (v >= version::FUND_DATA_FIELDS && c.sec_type == "FUND") r.skip("fund data", 17);
    if (v >= version::INELIGIBILITY_REASONS) {
        const int reasons = r.count("ineligibilityReasonList count", 2);
        for (int i = 0; i < reasons && r.ok(); ++i) {
            std::string id = r.text("ineligibility id");
            d.ineligibility_reasons.emplace_back(std::move(id), r.tws_text("ineligibility description"));
        }
    }
    return finish(r, std::move(m), req);
}


Decoded pnl(FieldReader& r, int v) {
    PnLMessage m;  // no version field
    const auto req = read_request_id(r, m.req_id);
    m.pnl.daily_pnl = r.real_unset("dailyPnL");
    // Below their server versions, the unrealized and realized figures are not read and keep their
    // defaults.
    if (v >= version::UNREALIZED_PNL) m.pnl.unrealized_pnl = r.real_unset("unrealizedPnL");
    if (v >= version::REALIZED_PNL) m.pnl.realized_pnl = r.real_unset("realizedPnL");
    return finish(r, m, req);
}

// A decimal size; TWS's unset spellings read as absent.
std::optional<double> size_of(FieldReader& r, std::string_view name) {
    // NaN is the result for an unset decimal, and it is mapped to nullopt.
    const double size = r.decimal(name);
    if (std::isnan(size)) return std::nullopt;
    return size;
}

// The tick types whose price message also carries a size: bid, ask and last, live or delayed.
bool has_companion_size(int tick_type) {
    switch (tick_type) {
        case tick::BID:
        case tick::ASK:
        case tick::LAST:
        case tick::DELAYED_BID:
        case tick::DELAYED_ASK:
        case tick::DELAYED_LAST:
            return true;
        default:
            return false;
    }
}

Decoded tick_price(FieldReader& r) {
    const int message_version = r.integer("version");
    TickPriceMessage m;
    const auto req = read_request_id(r, m.req_id);
    m.tick.tick_type = r.integer("tickType");
    // Empty reads as 0, MAXDBL as no value.
    const double price = r.real("price");
    if (price != UNSET_DOUBLE) m.tick.price = price;
    if (message_version >= 2) {
        // The size is read for every tick type to keep the reader in step, but kept only for the
        // types above.
        const auto size = size_of(r, "size");
        // The size field means something for bid, ask and last only.
        if (has_companion_size(m.tick.tick_type)) m.tick.size = size;
    }
    // The attribute mask exists from message version 3 on; before that it keeps its default.
    if (message_version >= 3) m.tick.attributes = r.integer("attrMask");
    return finish(r, m, req);
}

Decoded tick_size(FieldReader& r) {
    r.skip("version");
    TickSizeMessage m;
    const auto req = read_request_id(r, m.req_id);
    m.tick.tick_type = r.integer("tickType");
    m.tick.size = size_of(r, "size");
    return finish(r, m, req);
}

Decoded tick_req_params(FieldReader& r) {
    TickReqParamsMessage m;  // no version field
    const auto req = read_request_id(r, m.req_id);
    m.params.min_tick = r.real("minTick");
    m.params.bbo_exchange = r.text("bboExchange");
    m.params.snapshot_permissions = r.integer("snapshotPermissions");
    return finish(r, std::move(m), req);
}

Decoded market_data_type(FieldReader& r) {
    r.skip("version");
    MarketDataTypeMessage m;
    const auto req = read_request_id(r, m.req_id);
    m.kind.type = r.integer("marketDataType");
    return finish(r, m, req);
}

// Messages with nothing but a version field after the id.
Decoded version_only(FieldReader& r, IncomingMessage message) {
    // The given message is returned once the version is skipped and the reader has been checked.
    r.skip("version");
    return finish(r, std::move(message));
}

// The 16-bit unit of a "\uXXXX" escape at text[pos], if there is one.
std::optional<char32_t> escape_at(std::string_view text, std::size_t pos) {
    // An escape needs six characters: a backslash, 'u' and four hex digits.
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    const char* first = text.data() + pos + 2;
    const auto [ptr, ec] = std::from_chars(first, first + 4, value, 16);
    if (ec != std::errc() || ptr != first + 4) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

std::string decode_tws_text(std::string_view raw) {
    std::string text;
    // Valid UTF-8 is kept as it is. Anything else is read byte by byte as Latin-1, each byte
    // becoming the code point with the same value.
    if (utf8::is_valid(raw)) {
        text.assign(raw);
    } else {
        for (char c : raw) utf8::append(text, static_cast<unsigned char>(c));  // Latin-1
    }
    if (text.find("\\u") == std::string::npos) return text;

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto unit = escape_at(text, i);
        if (!unit) {
            out.push_back(text[i++]);
            continue;
        }
        char32_t cp = *unit;
        std::size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const auto low = escape_at(text, i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                used = 12;
            } else {
                // A high surrogate with no low partner becomes U+FFFD. Only its own six characters
                // are consumed, so whatever follows is decoded on its own.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A lone low surrogate is also replaced by U+FFFD.
            cp = 0xFFFD;
        }
        utf8::append(out, cp);
        i += used;
    }
    return out;
}

namespace {

// The protocol's name of a message id this client knows; empty otherwise.
std::string_view known_message_name(int id) {
    // This also names the FieldReader, so error texts say which message failed. Some ids named
    // here are skipped by decode_message.
    switch (id) {
        case in::TICK_PRICE: return "TICK_PRICE";
        case in::TICK_SIZE: return "TICK_SIZE";
        case in::ORDER_STATUS: return "ORDER_STATUS";
        case in::ERR_MSG: return "ERR_MSG";
        case in::OPEN_ORDER: return "OPEN_ORDER";
        case in::NEXT_VALID_ID: return "NEXT_VALID_ID";
        case in::CONTRACT_DATA: return "CONTRACT_DATA";
        case in::EXECUTION_DATA: return "EXECUTION_DATA";
        case in::MANAGED_ACCTS: return "MANAGED_ACCTS";
        case in::BOND_CONTRACT_DATA: return "BOND_CONTRACT_DATA";
        case in::CURRENT_TIME: return "CURRENT_TIME";
        case in::CONTRACT_DATA_END: return "CONTRACT_DATA_END";
        case in::OPEN_ORDER_END: return "OPEN_ORDER_END";
        case in::EXECUTION_DATA_END: return "EXECUTION_DATA_END";
        case in::COMMISSION_REPORT: return "COMMISSION_REPORT";
        case in::POSITION_DATA: return "POSITION_DATA";
        case in::POSITION_END: return "POSITION_END";
        case in::ACCOUNT_SUMMARY: return "ACCOUNT_SUMMARY";
        case in::ACCOUNT_SUMMARY_END: return "ACCOUNT_SUMMARY_END";
        case in::SYMBOL_SAMPLES: return "SYMBOL_SAMPLES";
        case in::TICK_REQ_PARAMS: return "TICK_REQ_PARAMS";
        case in::MARKET_DATA_TYPE: return "MARKET_DATA_TYPE";
        case in::TICK_OPTION_COMPUTATION: return "TICK_OPTION_COMPUTATION";
        case in::TICK_GENERIC: return "TICK_GENERIC";
        case in::TICK_STRING: return "TICK_STRING";
        case in::TICK_EFP: return "TICK_EFP";
        case in::TICK_SNAPSHOT_END: return "TICK_SNAPSHOT_END";
        case in::REROUTE_MKT_DATA: return "REROUTE_MKT_DATA";
        case in::PNL: return "PNL";
        case in::ORDER_BOUND: return "ORDER_BOUND";
        case in::COMPLETED_ORDER: return "COMPLETED_ORDER";
        case in::COMPLETED_ORDERS_END: return "COMPLETED_ORDERS_END";
        default: return {};
    }
}

}  // namespace

std::string incoming_message_name(int id) {
    const std::string_view known = known_message_name(id);
    // Unknown ids read as "message 123", for example.
    return known.empty() ? fmt::format("message {}", id) : std::string(known);
}

Decoded decode_message(std::string_view payload, int v) {
    auto fields = split_fields(payload);
    // A payload that cannot be split has no id yet, so its failure carries -1 and no request id.
    if (!fields) return DecodeFailure{-1, std::nullopt, split_failure(payload)};
    if (fields->empty()) return DecodeFailure{-1, std::nullopt, "empty message"};
    int id = 0;
    const std::string_view id_text = fields->front();
    const auto [ptr, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // The id must be the whole first field: "12a" or an empty field fails, and the quoted text is
    // cut to 40 characters.
    if (id_text.empty() || ec != std::errc() || ptr != id_text.data() + id_text.size()) {
        return DecodeFailure{-1, std::nullopt,
                             fmt::format("message id is not a number: {}", debug_form(id_text.substr(0, 40)))};
    }

    // Ids without a name are skipped below, so their reader is never used.
    FieldReader r(known_message_name(id), std::move(*fields));
    Decoded decoded = [&]() -> Decoded {
        switch (id) {
            case in::ERR_MSG: return error_message(r);
            case in::NEXT_VALID_ID: return next_valid_id(r);
            case in::MANAGED_ACCTS: return managed_accounts(r);
            case in::ORDER_STATUS: return order_status(r);
            // Open orders are decoded in another module with the server version, then pass through
            // finish() here for the same fault and left-over checks.
            case in::OPEN_ORDER: return finish(r, decode_open_order(r, v));
            case in::OPEN_ORDER_END: return version_only(r, OpenOrderEnd{});
            case in::ACCOUNT_SUMMARY: return account_summary(r);
            case in::ACCOUNT_SUMMARY_END: return request_end<AccountSummaryEndMessage>(r);
            case in::POSITION_DATA: return position(r);
            case in::POSITION_END: return version_only(r, PositionEnd{});
            case in::CONTRACT_DATA: return contract_data(r, v);
            case in::CONTRACT_DATA_END: return request_end<ContractDataEndMessage>(r);
            case in::SYMBOL_SAMPLES: return symbol_samples(r);
            case in::PNL: return pnl(r, v);
            case in::TICK_PRICE: return tick_price(r);
            case in::TICK_SIZE: return tick_size(r);
            case in::TICK_REQ_PARAMS: return tick_req_params(r);
            case in::MARKET_DATA_TYPE: return market_data_type(r);
            // Any other id, named above or not, comes back as Skipped with its id.
            default: return Skipped{id};
        }
    }();
    // Routines leave the message id at -1; it is set here on every failure a routine returned.
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) failure->message_id = id;
    return decoded;
}

}  // namespace quorvane::tws
