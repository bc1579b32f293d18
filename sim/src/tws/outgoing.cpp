/*
 * Builds the server-to-client messages as OutMessage values: ordered lists of named fields whose
 * order is the wire order, because the client reads fields by position. Each builder except
 * version_reply starts with the message id via start(). It then adds a version field where that
 * message still carries one, followed by its fields, with version-gated fields added only from
 * their since:: versions on. Values pass through small helpers: integers as decimal text, booleans
 * as 1 or 0, doubles through java_double, and absent values as the protocol's unset sentinels.
 * values() drops the names, and frame() frames those values for sending.
 */
#include "tws/outgoing.h"

#include <algorithm>

#include "tws/field_text.h"
#include "tws/framing.h"
#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

std::string num(std::int64_t value) { return std::to_string(value); }
std::string flag(bool value) { return value ? "1" : "0"; }
std::string dbl(double value) { return java_double(value); }
// An absent value becomes the UNSET_DOUBLE text rather than an empty field; for example, nullopt
// gives the sentinel and 1.5 gives java_double(1.5).
std::string dbl_or_unset(const std::optional<double>& value) {
    return value ? java_double(*value) : std::string(UNSET_DOUBLE);
}
// The three sentinel texts as strings, for fields the simulator always sends unset.
const std::string MAXINT(UNSET_INTEGER);
const std::string MAXDBL(UNSET_DOUBLE);
const std::string MAXLONG(UNSET_LONG);

// Every message except the version reply begins with its msgId field.
OutMessage start(std::string name, int id) {
    OutMessage m;
    m.name = std::move(name);
    m.add("msgId", num(id));
    return m;
}

// The run OPEN_ORDER and COMPLETED_ORDER share: the contract (conId ..
// tradingClass), then the order's terms (action .. orderRef).
void add_contract_and_terms(OutMessage& m, const TwsOpenOrder& o, std::string_view right) {
    m.add("conId", num(o.contract.con_id));
    m.add("symbol", o.contract.symbol);
    m.add("secType", o.contract.sec_type);
    // Contract fields the simulator does not fill are sent empty or zero, but still sent, so that
    // everything after them keeps its position.
    m.add("lastTradeDateOrContractMonth", "");
    m.add("strike", dbl(0.0));
    // The right text comes from the caller: empty for OPEN_ORDER and "?" for COMPLETED_ORDER.
    m.add("right", std::string(right));
    m.add("multiplier", "");
    m.add("exchange", o.contract.exchange);
    m.add("currency", o.contract.currency);
    m.add("localSymbol", o.contract.local_symbol);
    m.add("tradingClass", o.contract.trading_class);
    m.add("action", o.action);
    m.add("totalQuantity", decimal_text(o.total_quantity));
    m.add("orderType", o.order_type);
    m.add("lmtPrice", dbl_or_unset(o.lmt_price));
    // auxPrice is always sent unset, whatever the placed order held.
    m.add("auxPrice", MAXDBL);
    m.add("tif", o.tif);
    m.add("ocaGroup", "");
    m.add("account", o.account);
    m.add("openClose", "");
    m.add("origin", "0");
    m.add("orderRef", o.order_ref);
}

}  // namespace

// Keeps the field order; the names are dropped because the wire carries values only.
std::vector<std::string> OutMessage::values() const {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (const auto& [name, value] : fields) out.push_back(value);
    return out;
}

std::string OutMessage::frame() const { return frame_of(values()); }

// The handshake reply has no msgId, only the server version and the connection time.
OutMessage version_reply(int version, const std::string& connection_time) {
    OutMessage m;
    m.name = "VERSION";
    m.add("serverVersion", num(version));
    m.add("connectionTime", connection_time);
    return m;
}

// Both free texts go through escape_text; the id and the code are written as plain integers.
OutMessage error_message(int id, int code, std::string_view text, std::string_view advanced_reject_json) {
    OutMessage m = start("ERR_MSG", to_client::ERR_MSG);
    m.add("version", "2");
    m.add("id", num(id));
    m.add("errorCode", num(code));
    m.add("errorMsg", escape_text(text));
    m.add("advancedOrderRejectJson", escape_text(advanced_reject_json));
    return m;
}

OutMessage next_valid_id(int order_id) {
    OutMessage m = start("NEXT_VALID_ID", to_client::NEXT_VALID_ID);
    m.add("version", "1");
    m.add("orderId", num(order_id));
    return m;
}

// Joins the accounts with commas and no spaces. For example, two accounts A and B give "A,B", and
// an empty list gives an empty field.
OutMessage managed_accounts(const std::vector<std::string>& accounts) {
    OutMessage m = start("MANAGED_ACCTS", to_client::MANAGED_ACCTS);
    m.add("version", "1");
    std::string list;
    for (const std::string& account : accounts) {
        if (!list.empty()) list += ',';
        list += account;
    }
    m.add("accountsList", list);
    return m;
}

OutMessage current_time(std::int64_t epoch_seconds) {
    OutMessage m = start("CURRENT_TIME", to_client::CURRENT_TIME);
    m.add("version", "1");
    m.add("time", num(epoch_seconds));
    return m;
}

// Writes the full OPEN_ORDER layout. Only identity, contract, terms, outsideRth, status and
// warning text come from o; every other field holds a zero, empty or unset default. Each field
// that opens a group (delta-neutral type, leg counts, scale increment, hedge type, algo, condition
// count) is sent in its closed state, so none of the group's dependent fields follow.
OutMessage open_order(int version, const TwsOpenOrder& o) {
    // No version field since server version 145. A plain order: every
    // optional group absent.
    OutMessage m = start("OPEN_ORDER", to_client::OPEN_ORDER);
    m.add("orderId", num(o.order_id));
    add_contract_and_terms(m, o, "");
    m.add("clientId", num(o.client_id));
    m.add("permId", num(o.perm_id));
    m.add("outsideRth", flag(o.outside_rth));
    m.add("hidden", "0");
    m.add("discretionaryAmt", dbl(0.0));
    m.add("goodAfterTime", "");
    m.add("sharesAllocation", "");
    m.add("faGroup", "");
    m.add("faMethod", "");
    m.add("faPercentage", "");
    // faProfile is in the layout only below FA_PROFILE_DESUPPORT, the same gate the incoming side
    // reads by.
    if (version < since::FA_PROFILE_DESUPPORT) m.add("faProfile", "");
    m.add("modelCode", "");
    m.add("goodTillDate", "");
    m.add("rule80A", "");
    m.add("percentOffset", MAXDBL);
    m.add("settlingFirm", "");
    m.add("shortSaleSlot", "0");
    m.add("designatedLocation", "");
    m.add("exemptCode", "-1");
    m.add("auctionStrategy", "0");
    m.add("startingPrice", MAXDBL);
    m.add("stockRefPrice", MAXDBL);
    m.add("delta", MAXDBL);
    m.add("stockRangeLower", MAXDBL);
    m.add("stockRangeUpper", MAXDBL);
    m.add("displaySize", "0");
    m.add("blockOrder", "0");
    m.add("sweepToFill", "0");
    m.add("allOrNone", "0");
    m.add("minQty", MAXINT);
    m.add("ocaType", "0");
    m.add("eTradeOnly", "0");
    m.add("firmQuoteOnly", "0");
    m.add("nbboPriceCap", MAXDBL);
    m.add("parentId", "0");
    m.add("triggerMethod", "0");
    m.add("volatility", MAXDBL);
    m.add("volatilityType", "0");
    m.add("deltaNeutralOrderType", "");  // empty: no delta-neutral group follows
    m.add("deltaNeutralAuxPrice", MAXDBL);
    m.add("continuousUpdate", "0");
    m.add("referencePriceType", "0");
    m.add("trailStopPrice", MAXDBL);
    m.add("trailingPercent", MAXDBL);
    m.add("basisPoints", MAXDBL);
    m.add("basisPointsType", MAXINT);
    m.add("comboLegsDescrip", "");
    m.add("comboLegsCount", "0");
    m.add("orderComboLegsCount", "0");
    m.add("smartComboRoutingParamsCount", "0");
    m.add("scaleInitLevelSize", MAXINT);
    m.add("scaleSubsLevelSize", MAXINT);
    m.add("scalePriceIncrement", MAXDBL);  // unset: no scale group follows
    m.add("hedgeType", "");                // empty: no hedge parameter follows
    m.add("optOutSmartRouting", "0");
    m.add("clearingAccount", "");
    m.add("clearingIntent", "");
    m.add("notHeld", "0");
    m.add("deltaNeutralContractPresent", "0");
    m.add("algoStrategy", "");  // empty: no algo parameters follow
    m.add("solicited", "0");
    m.add("whatIf", "0");
    m.add("status", o.status);
    // The nine margin fields are sent as empty text, with whatIf written as 0 just above.
    m.add("initMarginBefore", "");
    m.add("maintMarginBefore", "");
    m.add("equityWithLoanBefore", "");
    m.add("initMarginChange", "");
    m.add("maintMarginChange", "");
    m.add("equityWithLoanChange", "");
    m.add("initMarginAfter", "");
    m.add("maintMarginAfter", "");
    m.add("equityWithLoanAfter", "");
    m.add("commission", MAXDBL);
    m.add("minCommission", MAXDBL);
    m.add("maxCommission", MAXDBL);
    m.add("commissionCurrency", "");
    m.add("warningText", escape_text(o.warning_text));
    m.add("randomizeSize", "0");
    m.add("randomizePrice", "0");
    m.add("conditionsCount", "0");  // orderType is not PEG BENCH: no PEG BENCH group before this
    m.add("adjustedOrderType", "");
    m.add("triggerPrice", MAXDBL);
    // trailStopPrice occurs a second time at this point in the layout; both occurrences are sent
    // unset.
    m.add("trailStopPrice", MAXDBL);
    m.add("lmtPriceOffset", MAXDBL);
    m.add("adjustedStopPrice", MAXDBL);
    m.add("adjustedStopLimitPrice", MAXDBL);
    m.add("adjustedTrailingAmount", MAXDBL);
    m.add("adjustableTrailingUnit", "0");
    m.add("softDollarTierName", "");
    m.add("softDollarTierValue", "");
    m.add("softDollarTierDisplayName", "");
    m.add("cashQty", MAXDBL);
    m.add("dontUseAutoPriceForHedge", "0");
    m.add("isOmsContainer", "0");
    m.add("discretionaryUpToLimitPrice", "0");
    m.add("usePriceMgmtAlgo", "");
    m.add("duration", MAXINT);
    m.add("postToAts", MAXINT);
    m.add("autoCancelParent", "0");
    m.add("minTradeQty", MAXINT);
    m.add("minCompeteSize", MAXINT);
    m.add("competeAgainstBestOffset", MAXDBL);
    m.add("midOffsetAtWhole", MAXDBL);
    m.add("midOffsetAtHalf", MAXDBL);
    if (version >= since::CUSTOMER_ACCOUNT) m.add("customerAccount", "");
    if (version >= since::PROFESSIONAL_CUSTOMER) m.add("professionalCustomer", "0");
    if (version >= since::BOND_ACCRUED_INTEREST) m.add("bondAccruedInterest", "");
    if (version >= since::INCLUDE_OVERNIGHT) m.add("includeOvernight", "0");
    // Gated by CME_TAGGING_FIELDS_IN_OPEN_ORDER, a separate constant from the CME_TAGGING_FIELDS
    // gate used when reading requests.
    if (version >= since::CME_TAGGING_FIELDS_IN_OPEN_ORDER) {
        m.add("extOperator", "");
        m.add("manualOrderIndicator", MAXINT);
    }
    return m;
}

// Every value comes from s as given, including lastFillPrice and mktCapPrice; nothing is worked
// out here.
OutMessage order_status(const TwsOrderStatus& s) {
    // No version field since server version 131.
    OutMessage m = start("ORDER_STATUS", to_client::ORDER_STATUS);
    m.add("orderId", num(s.order_id));
    m.add("status", s.status);
    m.add("filled", decimal_text(s.filled));
    m.add("remaining", decimal_text(s.remaining));
    m.add("avgFillPrice", dbl(s.avg_fill_price));
    m.add("permId", num(s.perm_id));
    m.add("parentId", num(s.parent_id));
    m.add("lastFillPrice", dbl(s.last_fill_price));
    m.add("clientId", num(s.client_id));
    m.add("whyHeld", s.why_held);
    m.add("mktCapPrice", dbl(s.mkt_cap_price));
    return m;
}

OutMessage open_order_end() {
    OutMessage m = start("OPEN_ORDER_END", to_client::OPEN_ORDER_END);
    m.add("version", "1");
    return m;
}

// Only the contract id, symbol, sec type, currency, local symbol and trading class come from the
// position's contract; exchange is always sent empty and strike zero.
OutMessage position_data(const TwsPosition& p) {
    OutMessage m = start("POSITION_DATA", to_client::POSITION_DATA);
    m.add("version", "3");
    m.add("account", p.account);
    m.add("conId", num(p.contract.con_id));
    m.add("symbol", p.contract.symbol);
    m.add("secType", p.contract.sec_type);
    m.add("lastTradeDateOrContractMonth", "");
    m.add("strike", dbl(0.0));
    m.add("right", "");
    m.add("multiplier", "");
    m.add("exchange", "");
    m.add("currency", p.contract.currency);
    m.add("localSymbol", p.contract.local_symbol);
    m.add("tradingClass", p.contract.trading_class);
    m.add("position", decimal_text(p.position));
    m.add("avgCost", dbl(p.avg_cost));
    return m;
}

OutMessage position_end() {
    OutMessage m = start("POSITION_END", to_client::POSITION_END);
    m.add("version", "1");
    return m;
}

OutMessage account_summary(int req_id, const std::string& account, const std::string& tag, const std::string& value,
                           const std::string& currency) {
    OutMessage m = start("ACCOUNT_SUMMARY", to_client::ACCOUNT_SUMMARY);
    m.add("version", "1");
    m.add("reqId", num(req_id));
    m.add("account", account);
    m.add("tag", tag);
    m.add("value", value);
    m.add("currency", currency);
    return m;
}

OutMessage account_summary_end(int req_id) {
    OutMessage m = start("ACCOUNT_SUMMARY_END", to_client::ACCOUNT_SUMMARY_END);
    m.add("version", "1");
    m.add("reqId", num(req_id));
    return m;
}

OutMessage pnl(int req_id, std::optional<double> daily, std::optional<double> unrealized,
               std::optional<double> realized) {
    // No version field; unrealized since 129 and realized since 135, so
    // both are always there in the band the simulator speaks.
    OutMessage m = start("PNL", to_client::PNL);
    m.add("reqId", num(req_id));
    // Each absent P&L figure is sent as the unset sentinel rather than zero.
    m.add("dailyPnL", dbl_or_unset(daily));
    m.add("unrealizedPnL", dbl_or_unset(unrealized));
    m.add("realizedPnL", dbl_or_unset(realized));
    return m;
}

OutMessage tick_price(int req_id, int tick_type, double price, std::optional<double> size, int attributes) {
    OutMessage m = start("TICK_PRICE", to_client::TICK_PRICE);
    m.add("version", "6");
    m.add("reqId", num(req_id));
    m.add("tickType", num(tick_type));
    m.add("price", dbl(price));
    // A missing size falls back to the long sentinel. attributes is a bit mask written as a plain
    // integer.
    m.add("size", size ? decimal_text(*size) : std::string(UNSET_LONG));
    m.add("attrMask", num(attributes));
    return m;
}

OutMessage tick_size(int req_id, int tick_type, double size) {
    OutMessage m = start("TICK_SIZE", to_client::TICK_SIZE);
    m.add("version", "6");
    m.add("reqId", num(req_id));
    m.add("tickType", num(tick_type));
    m.add("size", decimal_text(size));
    return m;
}

OutMessage tick_req_params(int req_id, double min_tick, const std::string& bbo_exchange, int snapshot_permissions) {
    OutMessage m = start("TICK_REQ_PARAMS", to_client::TICK_REQ_PARAMS);  // no version field
    m.add("reqId", num(req_id));
    m.add("minTick", dbl(min_tick));
    m.add("bboExchange", bbo_exchange);
    m.add("snapshotPermissions", num(snapshot_permissions));
    return m;
}

OutMessage market_data_type(int req_id, int type) {
    OutMessage m = start("MARKET_DATA_TYPE", to_client::MARKET_DATA_TYPE);
    m.add("version", "1");
    m.add("reqId", num(req_id));
    m.add("marketDataType", num(type));
    return m;
}

OutMessage execution_data(int version, int req_id, const TwsExecution& e) {
    // No version field since server version 136 (lastLiquidity).
    OutMessage m = start("EXECUTION_DATA", to_client::EXECUTION_DATA);
    m.add("reqId", num(req_id));
    m.add("orderId", num(e.order_id));
    m.add("conId", num(e.contract.con_id));
    m.add("symbol", e.contract.symbol);
    m.add("secType", e.contract.sec_type);
    m.add("lastTradeDateOrContractMonth", "");
    m.add("strike", dbl(0.0));
    m.add("right", "");
    m.add("multiplier", "");
    m.add("exchange", e.contract.exchange);
    m.add("currency", e.contract.currency);
    m.add("localSymbol", e.contract.local_symbol);
    m.add("tradingClass", e.contract.trading_class);
    m.add("execId", e.exec_id);
    m.add("time", e.time);
    m.add("acctNumber", e.account);
    m.add("executionExchange", e.exchange);
    m.add("side", e.side);
    m.add("shares", decimal_text(e.shares));
    m.add("price", dbl(e.price));
    m.add("permId", num(e.perm_id));
    m.add("clientId", num(e.client_id));
    m.add("liquidation", "0");
    m.add("cumQty", decimal_text(e.cum_qty));
    m.add("avgPrice", dbl(e.avg_price));
    m.add("orderRef", e.order_ref);
    m.add("evRule", "");
    m.add("evMultiplier", "");
    m.add("modelCode", "");
    m.add("lastLiquidity", num(e.last_liquidity));
    // pendingPriceRevision is sent only from PENDING_PRICE_REVISION on.
    if (version >= since::PENDING_PRICE_REVISION) m.add("pendingPriceRevision", "0");
    return m;
}

// yield and its redemption date are fixed, as unset and "0". realizedPNL is unset when absent.
OutMessage commission_report(const TwsCommissionReport& r) {
    OutMessage m = start("COMMISSION_REPORT", to_client::COMMISSION_REPORT);
    m.add("version", "1");
    m.add("execId", r.exec_id);
    m.add("commission", dbl(r.commission));
    m.add("currency", r.currency);
    m.add("realizedPNL", dbl_or_unset(r.realized_pnl));
    m.add("yield", MAXDBL);
    m.add("yieldRedemptionDate", "0");
    return m;
}

OutMessage execution_data_end(int req_id) {
    OutMessage m = start("EXECUTION_DATA_END", to_client::EXECUTION_DATA_END);
    m.add("version", "1");
    m.add("reqId", num(req_id));
    return m;
}

OutMessage completed_order(int version, const TwsCompletedOrder& c) {
    // No version field, no order id, no client id. A plain order: every
    // optional group absent.
    const TwsOpenOrder& o = c.order;
    OutMessage m = start("COMPLETED_ORDER", to_client::COMPLETED_ORDER);
    add_contract_and_terms(m, o, "?");  // "?": what TWS writes here for no right
    m.add("permId", num(o.perm_id));
    m.add("outsideRth", flag(o.outside_rth));
    m.add("hidden", "0");
    m.add("discretionaryAmt", dbl(0.0));
    m.add("goodAfterTime", "");
    m.add("faGroup", "");
    m.add("faMethod", "");
    m.add("faPercentage", "");
    if (version < since::FA_PROFILE_DESUPPORT) m.add("faProfile", "");
    m.add("modelCode", "");
    m.add("goodTillDate", "");
    m.add("rule80A", "");
    m.add("percentOffset", MAXDBL);
    m.add("settlingFirm", "");
    m.add("shortSaleSlot", "0");
    m.add("designatedLocation", "");
    m.add("exemptCode", "-1");
    m.add("startingPrice", MAXDBL);
    m.add("stockRefPrice", MAXDBL);
    m.add("delta", MAXDBL);
    m.add("stockRangeLower", MAXDBL);
    m.add("stockRangeUpper", MAXDBL);
    // displaySize is unset here but "0" in OPEN_ORDER, and this layout lacks several OPEN_ORDER
    // fields, such as auctionStrategy and blockOrder.
    m.add("displaySize", MAXINT);
    m.add("sweepToFill", "0");
    m.add("allOrNone", "0");
    m.add("minQty", MAXINT);
    m.add("ocaType", "0");
    m.add("triggerMethod", "0");
    m.add("volatility", MAXDBL);
    m.add("volatilityType", "0");
    // TWS names "no delta-neutral order" with the text None, and then
    // writes the four fields that follow a non-empty type.
    m.add("deltaNeutralOrderType", "None");
    m.add("deltaNeutralAuxPrice", MAXDBL);
    m.add("deltaNeutralConId", "0");
    m.add("deltaNeutralShortSale", "0");
    m.add("deltaNeutralShortSaleSlot", "0");
    m.add("deltaNeutralDesignatedLocation", "");
    m.add("continuousUpdate", "0");
    m.add("referencePriceType", "0");
    m.add("trailStopPrice", MAXDBL);
    m.add("trailingPercent", MAXDBL);
    m.add("comboLegsDescrip", "");
    m.add("comboLegsCount", "0");
    m.add("orderComboLegsCount", "0");
    m.add("smartComboRoutingParamsCount", "0");
    m.add("scaleInitLevelSize", MAXINT);
    m.add("scaleSubsLevelSize", MAXINT);
    m.add("scalePriceIncrement", MAXDBL);  // unset: no scale group follows
    m.add("hedgeType", "");                // empty: no hedge parameter follows
    m.add("clearingAccount", "");
    m.add("clearingIntent", "");
    m.add("notHeld", "0");
    m.add("deltaNeutralContractPresent", "0");
    m.add("algoStrategy", "");  // empty: no algo parameters follow
    m.add("solicited", "0");
    m.add("status", o.status);
    m.add("randomizeSize", "0");
    m.add("randomizePrice", "0");
    m.add("conditionsCount", "0");  // orderType is not PEG BENCH: no PEG BENCH group before this
    // trailStopPrice occurs twice in this layout as well, the second time after conditionsCount.
    m.add("trailStopPrice", MAXDBL);
    m.add("lmtPriceOffset", MAXDBL);
    m.add("cashQty", MAXDBL);
    m.add("dontUseAutoPriceForHedge", "0");
    m.add("isOmsContainer", "0");
    // The completion block: filled quantity, completion time and status come from c, and the rest
    // are fixed defaults, with parentPermId unset as a long.
    m.add("autoCancelDate", "");
    m.add("filledQuantity", decimal_text(c.filled_quantity));
    m.add("refFuturesConId", "0");
    m.add("autoCancelParent", "0");
    m.add("shareholder", "");
    m.add("imbalanceOnly", "0");
    m.add("routeMarketableToBbo", "0");
    m.add("parentPermId", MAXLONG);
    m.add("completedTime", c.completed_time);
    m.add("completedStatus", escape_text(c.completed_status));
    m.add("minTradeQty", MAXINT);
    m.add("minCompeteSize", MAXINT);
    m.add("competeAgainstBestOffset", MAXDBL);
    m.add("midOffsetAtWhole", MAXDBL);
    m.add("midOffsetAtHalf", MAXDBL);
    if (version >= since::CUSTOMER_ACCOUNT) m.add("customerAccount", "");
    if (version >= since::PROFESSIONAL_CUSTOMER) m.add("professionalCustomer", "0");
    return m;
}

// This end marker carries only its msgId.
OutMessage completed_orders_end() { return start("COMPLETED_ORDERS_END", to_client::COMPLETED_ORDERS_END); }

// Fields the simulator does not model are sent empty or zero. lastTradeDate and the ineligibility
// count depend on the version, and the sec-id pairs on the list in d.
OutMessage contract_data(int version, int req_id, const TwsContractDetails& d) {
    // No version field since server version 164.
    OutMessage m = start("CONTRACT_DATA", to_client::CONTRACT_DATA);
    m.add("reqId", num(req_id));
    m.add("symbol", d.contract.symbol);
    m.add("secType", d.contract.sec_type);
    m.add("lastTradeDateOrContractMonth", "");
    if (version >= since::LAST_TRADE_DATE) m.add("lastTradeDate", "");
    m.add("strike", dbl(0.0));
    m.add("right", "");
    m.add("exchange", d.contract.exchange);
    m.add("currency", d.contract.currency);
    m.add("localSymbol", d.contract.local_symbol);
    m.add("marketName", d.market_name);
    m.add("tradingClass", d.contract.trading_class);
    m.add("conId", num(d.contract.con_id));
    m.add("minTick", dbl(d.min_tick));
    m.add("multiplier", "");
    m.add("orderTypes", d.order_types);
    m.add("validExchanges", d.valid_exchanges);
    m.add("priceMagnifier", "1");
    m.add("underConId", "0");
    m.add("longName", escape_text(d.long_name));
    m.add("primaryExchange", d.contract.primary_exchange);
    m.add("contractMonth", "");
    m.add("industry", d.industry);
    m.add("category", d.category);
    m.add("subcategory", d.subcategory);
    m.add("timeZoneId", d.time_zone_id);
    m.add("tradingHours", d.trading_hours);
    m.add("liquidHours", d.liquid_hours);
    m.add("evRule", "");
    m.add("evMultiplier", "0");  // an int to the official Python reader
    // The count goes before its pairs so the reader knows how many tag/value pairs follow; for
    // example, two sec ids give 2 and then four fields.
    m.add("secIdListCount", num(static_cast<std::int64_t>(d.sec_ids.size())));
    for (const auto& [tag, value] : d.sec_ids) {
        m.add("secIdTag", tag);
        m.add("secIdValue", value);
    }
    m.add("aggGroup", num(d.agg_group));
    m.add("underSymbol", "");
    m.add("underSecType", "");
    m.add("marketRuleIds", d.market_rule_ids);
    m.add("realExpirationDate", "");
    m.add("stockType", d.stock_type);
    m.add("minSize", decimal_text(d.min_size));
    m.add("sizeIncrement", decimal_text(d.size_increment));
    m.add("suggestedSizeIncrement", decimal_text(d.suggested_size_increment));
    // The fund group (v >= 179) is only for secType FUND; the simulator
    // lists stocks and ETFs only.
    if (version >= since::INELIGIBILITY_REASONS) m.add("ineligibilityReasonCount", "0");
    return m;
}

OutMessage contract_data_end(int req_id) {
    OutMessage m = start("CONTRACT_DATA_END", to_client::CONTRACT_DATA_END);
    m.add("version", "1");
    m.add("reqId", num(req_id));
    return m;
}

OutMessage symbol_samples(int req_id, const std::vector<TwsSymbolSample>& samples) {
    // No version field; description and issuerId (v >= 176) follow each
    // entry's derivative list.
    OutMessage m = start("SYMBOL_SAMPLES", to_client::SYMBOL_SAMPLES);
    m.add("reqId", num(req_id));
    // The count leads. Each sample then has five contract fields, its own derivative count and
    // types, then description and issuerId; for example, one sample with two derivative types adds
    // 5+1+2+2 = 10 fields.
    m.add("count", num(static_cast<std::int64_t>(samples.size())));
    for (const TwsSymbolSample& s : samples) {
        m.add("conId", num(s.contract.con_id));
        m.add("symbol", s.contract.symbol);
        m.add("secType", s.contract.sec_type);
        m.add("primaryExchange", s.contract.primary_exchange);
        m.add("currency", s.contract.currency);
        m.add("derivativeSecTypesCount", num(static_cast<std::int64_t>(s.derivative_sec_types.size())));
        for (const std::string& type : s.derivative_sec_types) m.add("derivativeSecType", type);
        m.add("description", escape_text(s.description));
        m.add("issuerId", s.issuer_id);
    }
    return m;
}

// A deliberately short copy named MALFORMED. It keeps the first half of the fields, rounded down
// and at least one, but never all of them when there are two or more. For example, 10 fields keep
// 5, and 3 or 2 keep 1.
OutMessage truncated_copy(const OutMessage& message) {
    OutMessage cut;
    cut.name = "MALFORMED " + message.name;
    const std::size_t keep = std::max<std::size_t>(1, message.fields.size() / 2);
    for (std::size_t i = 0; i < keep && i + 1 < message.fields.size(); ++i) cut.fields.push_back(message.fields[i]);
    // For a one-field message the loop copies nothing, so that single field is copied here.
    if (cut.fields.empty()) cut.fields.push_back(message.fields.front());
    return cut;
}

}  // namespace quorvane::sim::tws
