/*
 * Turns one client message, already split into text fields, into a DecodedRequest. decode_request
 * reads the message id, picks that id's layout at the given server version, and reads every field
 * in order through one FieldReader. Helpers in the anonymous namespace read the shared pieces: the
 * contract block, the place-order and cancel-order layouts, order conditions and request ids.
 * Fields the simulator does not use are still read, because the layout is positional and passing
 * over one would shift every later field. The fields read are always kept by name; the typed
 * request is kept only if the reader ends without a problem.
 */
#include "tws/incoming.h"

#include <cmath>

#include "tws/field_text.h"
#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

namespace id = from_client;

// A count that announces more entries than fields are left cannot be right;
// refusing it early also bounds every loop below.
bool sane_count(FieldReader& r, int count, std::string_view what) {
    // A reader that has already failed gets no further skip; the count is refused and the reader
    // is left as it is.
    if (!r.ok()) return false;
    // The bound is one field per entry, so it caps every loop below at the fields left even where
    // an entry spans several fields. For example, 3 fields left and a count of 5 is refused, and
    // so is any negative count.
    if (count < 0 || static_cast<std::size_t>(count) > r.left()) {
        // Read one more field than exist to record the problem in the usual words.
        r.skip(what, static_cast<int>(r.left()) + 1);
        return false;
    }
    return true;
}

// Reads the twelve contract fields, conId to tradingClass, in wire order, plus the two sec-id
// fields only when with_sec_id is set. REQ_CONTRACT_DATA passes false because in its layout the
// sec-id fields come later, after includeExpired.
void read_contract(FieldReader& r, RequestedContract& c, bool with_sec_id) {
    c.con_id = r.integer("conId");
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    c.strike = r.number("strike");
    c.right = r.text("right");
    c.multiplier = r.text("multiplier");
    c.exchange = r.text("exchange");
    c.primary_exchange = r.text("primaryExchange");
    c.currency = r.text("currency");
    c.local_symbol = r.text("localSymbol");
    c.trading_class = r.text("tradingClass");
    if (with_sec_id) {
        c.sec_id_type = r.text("secIdType");
        c.sec_id = r.text("secId");
    }
}

// One order condition after its type number; false for an unknown type.
bool read_condition(FieldReader& r, int type) {
    // The conjunction field leads every condition, so it is read before the type is checked. Its
    // value is dropped, as are all condition fields, because conditional orders are only listed as
    // unsupported.
    r.text("conjunction");
    switch (type) {
        case 1:  // price
            r.boolean("isMore");
            r.text("price");
            r.integer("conId");
            r.text("exchange");
            r.integer("triggerMethod");
            return true;
        case 3:  // time
            r.boolean("isMore");
            r.text("time");
            return true;
        case 4:  // margin
            r.boolean("isMore");
            r.text("percent");
            return true;
        case 5:  // execution
            r.text("secType");
            r.text("exchange");
            r.text("symbol");
            return true;
        case 6:  // volume
            r.boolean("isMore");
            r.text("volume");
            r.integer("conId");
            r.text("exchange");
            return true;
        case 7:  // percent change
            r.boolean("isMore");
            r.text("changePercent");
            r.integer("conId");
            r.text("exchange");
            return true;
        // Any type number not listed, 2 among them, returns false after consuming only the
        // conjunction. The caller then fails the reader, because the rest of the layout can no
        // longer be located.
        default:
            return false;
    }
}

// Absent, zero or negative values give false; for example, 0.0 is false and 0.01 is true. A
// positive scalePriceIncrement is what opens the scale group.
bool is_set_positive(const std::optional<double>& value) { return value && *value > 0.0; }

// Walks the whole PLACE_ORDER layout field by field, keeping only what PlaceOrder stores and
// reading the rest to stay in step. Each optional group is read only when an earlier field opens
// it: a BAG sec type, a delta-neutral type, a positive scale increment, a hedge type, an algo, a
// PEG order type, or a condition count. Groups that stand for features the market does not trade
// add their name to unsupported.
PlaceOrder read_place_order(FieldReader& r, int version, int& reply_id) {
    PlaceOrder o;
    // No message version field since server version 145.
    o.order_id = r.integer("orderId");
    // Set only after a clean read, so a message that breaks at orderId leaves reply_id at -1,
    // while a later problem can still be answered against this order.
    if (r.ok()) reply_id = o.order_id;
    read_contract(r, o.contract, true);
    o.action = r.text("action");
    o.total_quantity = r.decimal("totalQuantity");
    o.order_type = r.text("orderType");
    o.lmt_price = r.number("lmtPrice");
    o.aux_price = r.number("auxPrice");
    o.tif = r.text("tif");
    // Kept in a local and checked only at the end, so "OCA groups" is listed after every feature
    // found while reading.
    const std::string oca_group = r.text("ocaGroup");
    o.account = r.text("account");
    r.text("openClose");
    r.integer("origin");
    o.order_ref = r.text("orderRef");
    o.transmit = r.boolean("transmit");
    o.parent_id = r.integer("parentId");
    r.boolean("blockOrder");
    r.boolean("sweepToFill");
    r.integer("displaySize");
    r.integer("triggerMethod");
    o.outside_rth = r.boolean("outsideRth");
    r.boolean("hidden");
    // Combo legs here are eight fields each, unlike the four read for market data; each count is
    // checked by sane_count before its loop.
    if (o.contract.sec_type == "BAG") {
        o.unsupported.push_back("combo orders");
        const int legs = r.integer("comboLegsCount");
        // A refused count skips the loop. The reader has already failed by then, so the message
        // ends as a problem.
        if (sane_count(r, legs, "comboLeg"))
            for (int i = 0; i < legs; ++i) {
                r.integer("legConId");
                r.integer("legRatio");
                r.text("legAction");
                r.text("legExchange");
                r.integer("legOpenClose");
                r.integer("legShortSaleSlot");
                r.text("legDesignatedLocation");
                r.integer("legExemptCode");
            }
        const int prices = r.integer("orderComboLegsCount");
        if (sane_count(r, prices, "orderComboLegPrice"))
            for (int i = 0; i < prices; ++i) r.number("orderComboLegPrice");
        const int params = r.integer("smartComboRoutingParamsCount");
        if (sane_count(r, params, "smartComboRoutingParam"))
            for (int i = 0; i < params; ++i) {
                r.text("tag");
                r.text("value");
            }
    }
    r.text("sharesAllocation");
    r.number("discretionaryAmt");
    r.text("goodAfterTime");
    r.text("goodTillDate");
    r.text("faGroup");
    r.text("faMethod");
    r.text("faPercentage");
    // faProfile is in the layout only below FA_PROFILE_DESUPPORT; reading it at a later version
    // would take the next field's value.
    if (version < since::FA_PROFILE_DESUPPORT) r.text("faProfile");
    r.text("modelCode");
    r.integer("shortSaleSlot");
    r.text("designatedLocation");
    r.integer("exemptCode");
    r.integer("ocaType");
    r.text("rule80A");
    r.text("settlingFirm");
    r.boolean("allOrNone");
    r.optional_integer("minQty");
    r.number("percentOffset");
    r.boolean("eTradeOnly");
    r.boolean("firmQuoteOnly");
    r.number("nbboPriceCap");
    r.integer("auctionStrategy");
    r.number("startingPrice");
    r.number("stockRefPrice");
    r.number("delta");
    r.number("stockRangeLower");
    r.number("stockRangeUpper");
    r.boolean("overridePercentageConstraints");
    r.number("volatility");
    r.optional_integer("volatilityType");
    const std::string delta_neutral_type = r.text("deltaNeutralOrderType");
    r.number("deltaNeutralAuxPrice");
    // Only a non-empty type brings the eight delta-neutral fields. deltaNeutralAuxPrice belongs to
    // the layout either way, which is why it was read just above.
    if (!delta_neutral_type.empty()) {
        o.unsupported.push_back("delta-neutral orders");
        r.integer("deltaNeutralConId");
        r.text("deltaNeutralSettlingFirm");
        r.text("deltaNeutralClearingAccount");
        r.text("deltaNeutralClearingIntent");
        r.text("deltaNeutralOpenClose");
        r.boolean("deltaNeutralShortSale");
        r.integer("deltaNeutralShortSaleSlot");
        r.text("deltaNeutralDesignatedLocation");
    }
    r.boolean("continuousUpdate");
    r.optional_integer("referencePriceType");
    // Kept as optionals for the check at the end: any present value marks the order as trailing.
    const auto trail_stop = r.number("trailStopPrice");
    const auto trailing_percent = r.number("trailingPercent");
    r.optional_integer("scaleInitLevelSize");
    r.optional_integer("scaleSubsLevelSize");
    const auto scale_increment = r.number("scalePriceIncrement");
    if (is_set_positive(scale_increment)) {
        o.unsupported.push_back("scale orders");
        r.number("scalePriceAdjustValue");
        r.optional_integer("scalePriceAdjustInterval");
        r.number("scaleProfitOffset");
        r.boolean("scaleAutoReset");
        r.optional_integer("scaleInitPosition");
        r.optional_integer("scaleInitFillQty");
        r.boolean("scaleRandomPercent");
    }
    r.text("scaleTable");
    r.text("activeStartTime");
    r.text("activeStopTime");
    const std::string hedge_type = r.text("hedgeType");
    if (!hedge_type.empty()) {
        o.unsupported.push_back("hedge orders");
        r.text("hedgeParam");
    }
    r.boolean("optOutSmartRouting");
    r.text("clearingAccount");
    r.text("clearingIntent");
    r.boolean("notHeld");
    // The presence flag is itself the field that opens this three-field group.
    if (r.boolean("deltaNeutralContractPresent")) {
        o.unsupported.push_back("delta-neutral contracts");
        r.integer("deltaNeutralContractConId");
        r.number("deltaNeutralContractDelta");
        r.number("deltaNeutralContractPrice");
    }
    const std::string algo = r.text("algoStrategy");
    if (!algo.empty()) {
        o.unsupported.push_back("algo orders");
        const int params = r.integer("algoParamsCount");
        if (sane_count(r, params, "algoParam"))
            for (int i = 0; i < params; ++i) {
                r.text("tag");
                r.text("value");
            }
    }
    r.text("algoId");
    o.what_if = r.boolean("whatIf");
    r.text("orderMiscOptions");
    r.boolean("solicited");
    r.boolean("randomizeSize");
    r.boolean("randomizePrice");
    // Either spelling of the type opens the five-field PEG BENCH group. This group is read but not
    // listed as unsupported.
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        r.integer("referenceContractId");
        r.boolean("isPeggedChangeAmountDecrease");
        r.number("peggedChangeAmount");
        r.number("referenceChangeAmount");
        r.text("referenceExchangeId");
    }
    const int conditions = r.integer("conditionsCount");
    // A count of 0 skips the whole group, including the two trailing booleans. A positive count
    // must still pass sane_count.
    if (conditions > 0 && sane_count(r, conditions, "condition")) {
        o.unsupported.push_back("conditional orders");
        // Stops early once the reader fails, for example after an unknown condition type.
        for (int i = 0; i < conditions && r.ok(); ++i) {
            const int type = r.integer("conditionType");
            // The skip asks for one field more than is left, the same device sane_count uses to
            // record a problem, so the loop ends on its next check.
            if (r.ok() && !read_condition(r, type)) {
                r.skip("unknown condition type " + std::to_string(type), static_cast<int>(r.left()) + 1);
            }
        }
        r.boolean("conditionsIgnoreRth");
        r.boolean("conditionsCancelOrder");
    }
    r.text("adjustedOrderType");
    r.number("triggerPrice");
    r.number("lmtPriceOffset");
    r.number("adjustedStopPrice");
    r.number("adjustedStopLimitPrice");
    r.number("adjustedTrailingAmount");
    r.integer("adjustableTrailingUnit");
    r.text("extOperator");
    r.text("softDollarTierName");
    r.text("softDollarTierValue");
    const auto cash_qty = r.number("cashQty");
    r.text("mifid2DecisionMaker");
    r.text("mifid2DecisionAlgo");
    r.text("mifid2ExecutionTrader");
    r.text("mifid2ExecutionAlgo");
    r.boolean("dontUseAutoPriceForHedge");
    r.boolean("isOmsContainer");
    r.boolean("discretionaryUpToLimitPrice");
    r.text("usePriceMgmtAlgo");
    r.optional_integer("duration");
    r.optional_integer("postToAts");
    r.boolean("autoCancelParent");
    r.text("advancedErrorOverride");
    r.text("manualOrderTime");
    // minTradeQty is part of the layout only for this exchange.
    if (o.contract.exchange == "IBKRATS") r.optional_integer("minTradeQty");
    if (o.order_type == "PEG BEST" || o.order_type == "PEGBEST") {
        r.optional_integer("minCompeteSize");
        const auto offset = r.number("competeAgainstBestOffset");
        // An infinite competeAgainstBestOffset brings the two mid offsets; a finite or absent one
        // ends the group.
        if (offset && std::isinf(*offset)) {
            r.number("midOffsetAtWhole");
            r.number("midOffsetAtHalf");
        }
    } else if (o.order_type == "PEG MID" || o.order_type == "PEGMID") {
        r.number("midOffsetAtWhole");
        r.number("midOffsetAtHalf");
    }
    // Version-gated tail: each field exists only from its since:: version on, and the rfq
    // placeholders exist only while has_rfq_placeholders(version) holds.
    if (version >= since::CUSTOMER_ACCOUNT) r.text("customerAccount");
    if (version >= since::PROFESSIONAL_CUSTOMER) r.boolean("professionalCustomer");
    if (has_rfq_placeholders(version)) {
        r.text("rfqPlaceholder1");
        r.optional_integer("rfqPlaceholder2");
    }
    if (version >= since::INCLUDE_OVERNIGHT) r.boolean("includeOvernight");
    if (version >= since::CME_TAGGING_FIELDS) r.optional_integer("manualOrderIndicator");

    // These checks use values read earlier, so their names come last. For example, an order with
    // an algo and a parent id lists "algo orders" before "child orders".
    if (!oca_group.empty()) o.unsupported.push_back("OCA groups");
    if (o.parent_id != 0) o.unsupported.push_back("child orders");
    // Any present trailing stop price or trailing percent lists trailing orders; a present cashQty
    // works the same way.
    if (trail_stop || trailing_percent) o.unsupported.push_back("trailing orders");
    if (cash_qty) o.unsupported.push_back("cash quantity orders");
    return o;
}

// Cancel layout: a leading version field only below CME_TAGGING_FIELDS, then orderId and the
// manual cancel time, then the optional rfq placeholders (read and dropped). From
// CME_TAGGING_FIELDS on, the operator and the manual-order indicator follow.
CancelOrder read_cancel_order(FieldReader& r, int version, int& reply_id) {
    CancelOrder c;
    if (version < since::CME_TAGGING_FIELDS) r.integer("version");
    c.order_id = r.integer("orderId");
    // Recorded only after a clean read, so an error reply can name the order even if a later field
    // fails.
    if (r.ok()) reply_id = c.order_id;
    c.manual_order_cancel_time = r.text("manualOrderCancelTime");
    if (has_rfq_placeholders(version)) {
        r.text("rfqPlaceholder1");
        r.text("rfqPlaceholder2");
        r.optional_integer("rfqPlaceholder3");
    }
    if (version >= since::CME_TAGGING_FIELDS) {
        c.ext_operator = r.text("extOperator");
        c.manual_order_indicator = r.optional_integer("manualOrderIndicator");
    }
    return c;
}

// Works for any request type with an int req_id. It stores the id and copies it to reply_id only
// when the read succeeded, so reply_id keeps -1 for an unreadable id.
template <class T>
int read_req_id(FieldReader& r, T& request, int& reply_id) {
    request.req_id = r.integer("reqId");
    if (r.ok()) reply_id = request.req_id;
    return request.req_id;
}

}  // namespace

// Every path reaches expect_end, so a field left over after the chosen layout is a problem, just
// as a missing one is. The reader owns no data beyond the fields vector, which must outlive this
// call.
DecodedRequest decode_request(const std::vector<std::string>& fields, int version) {
    DecodedRequest d;
    FieldReader r(fields);
    d.message_id = r.integer("msgId");
    // An alias so the helpers write the reply id straight into the result.
    int& reply = d.reply_id;
    // Starts as UnservedMessage so the default case needs no assignment; every served case
    // overwrites it.
    ClientRequest request = UnservedMessage{d.message_id};
    if (r.ok()) {
        switch (d.message_id) {
            case id::START_API: {
                d.name = "START_API";
                StartApi m;
                // The version field is read and dropped; only its place in the layout matters.
                r.integer("version");
                m.client_id = r.integer("clientId");
                m.optional_capabilities = r.text("optionalCapabilities");
                request = m;
                break;
            }
            case id::REQ_IDS: {
                d.name = "REQ_IDS";
                ReqIds m;
                r.integer("version");
                m.num_ids = r.integer("numIds");
                request = m;
                break;
            }
            case id::REQ_ACCOUNT_SUMMARY: {
                d.name = "REQ_ACCOUNT_SUMMARY";
                ReqAccountSummary m;
                r.integer("version");
                read_req_id(r, m, reply);
                m.group = r.text("group");
                m.tags = r.text("tags");
                request = m;
                break;
            }
            case id::CANCEL_ACCOUNT_SUMMARY: {
                d.name = "CANCEL_ACCOUNT_SUMMARY";
                CancelAccountSummary m;
                r.integer("version");
                read_req_id(r, m, reply);
                request = m;
                break;
            }
            case id::REQ_POSITIONS:
                d.name = "REQ_POSITIONS";
                r.integer("version");
                request = ReqPositions{};
                break;
            case id::CANCEL_POSITIONS:
                d.name = "CANCEL_POSITIONS";
                r.integer("version");
                request = CancelPositions{};
                break;
            case id::REQ_ALL_OPEN_ORDERS:
                d.name = "REQ_ALL_OPEN_ORDERS";
                r.integer("version");
                request = ReqAllOpenOrders{};
                break;
            case id::REQ_OPEN_ORDERS:
                d.name = "REQ_OPEN_ORDERS";
                r.integer("version");
                request = ReqOpenOrders{};
                break;
            case id::REQ_MANAGED_ACCTS:
                d.name = "REQ_MANAGED_ACCTS";
                r.integer("version");
                request = ReqManagedAccts{};
                break;
            case id::REQ_CURRENT_TIME:
                d.name = "REQ_CURRENT_TIME";
                r.integer("version");
                request = ReqCurrentTime{};
                break;
            case id::REQ_MATCHING_SYMBOLS: {
                d.name = "REQ_MATCHING_SYMBOLS";
                ReqMatchingSymbols m;  // no version field
                read_req_id(r, m, reply);
                m.pattern = r.text("pattern");
                request = m;
                break;
            }
            case id::REQ_PNL: {
                d.name = "REQ_PNL";
                ReqPnl m;  // no version field
                read_req_id(r, m, reply);
                m.account = r.text("account");
                m.model_code = r.text("modelCode");
                request = m;
                break;
            }
            case id::CANCEL_PNL: {
                d.name = "CANCEL_PNL";
                CancelPnl m;
                read_req_id(r, m, reply);
                request = m;
                break;
            }
            case id::REQ_CONTRACT_DATA: {
                d.name = "REQ_CONTRACT_DATA";
                ReqContractData m;
                r.integer("version");
                read_req_id(r, m, reply);
                // In this message the sec-id fields follow includeExpired, so read_contract leaves
                // them out and they are read separately below.
                read_contract(r, m.contract, false);
                m.include_expired = r.boolean("includeExpired");
                m.contract.sec_id_type = r.text("secIdType");
                m.contract.sec_id = r.text("secId");
                m.issuer_id = r.text("issuerId");
                request = m;
                break;
            }
            case id::REQ_MKT_DATA: {
                d.name = "REQ_MKT_DATA";
                ReqMktData m;
                r.integer("version");
                read_req_id(r, m, reply);
                read_contract(r, m.contract, false);
                // Combo legs here carry four fields each. They and the delta-neutral contract are
                // read only to keep position and are not stored.
                if (m.contract.sec_type == "BAG") {
                    const int legs = r.integer("comboLegsCount");
                    if (sane_count(r, legs, "comboLegs")) {
                        for (int i = 0; i < legs; ++i) {
                            r.integer("legConId");
                            r.integer("legRatio");
                            r.text("legAction");
                            r.text("legExchange");
                        }
                    }
                }
                // The presence flag is a field in its own right and is always read; only a true
                // value brings the three fields after it.
                if (r.boolean("deltaNeutralContractPresent")) {
                    r.integer("deltaNeutralConId");
                    r.text("deltaNeutralDelta");
                    r.text("deltaNeutralPrice");
                }
                m.generic_tick_list = r.text("genericTickList");
                m.snapshot = r.boolean("snapshot");
                m.regulatory_snapshot = r.boolean("regulatorySnapshot");
                m.mkt_data_options = r.text("mktDataOptions");
                request = m;
                break;
            }
            case id::CANCEL_MKT_DATA: {
                d.name = "CANCEL_MKT_DATA";
                CancelMktData m;
                r.integer("version");
                read_req_id(r, m, reply);
                request = m;
                break;
            }
            case id::REQ_MARKET_DATA_TYPE: {
                d.name = "REQ_MARKET_DATA_TYPE";
                ReqMarketDataType m;
                r.integer("version");
                m.market_data_type = r.integer("marketDataType");
                request = m;
                break;
            }
            case id::REQ_EXECUTIONS: {
                d.name = "REQ_EXECUTIONS";
                // Ten fields below server version 200: no lastNDays, no dates.
                ReqExecutions m;
                r.integer("version");
                read_req_id(r, m, reply);
                m.client_id = r.integer("clientId");
                m.account = r.text("acctCode");
                m.time = r.text("time");
                m.symbol = r.text("symbol");
                m.sec_type = r.text("secType");
                m.exchange = r.text("exchange");
                m.side = r.text("side");
                request = m;
                break;
            }
            case id::REQ_COMPLETED_ORDERS: {
                d.name = "REQ_COMPLETED_ORDERS";
                ReqCompletedOrders m;  // no version field, no request id
                m.api_only = r.boolean("apiOnly");
                request = m;
                break;
            }
            case id::PLACE_ORDER:
                d.name = "PLACE_ORDER";
                // read_place_order does its own version gating; this message has no leading
                // version field.
                request = read_place_order(r, version, reply);
                break;
            case id::CANCEL_ORDER:
                d.name = "CANCEL_ORDER";
                request = read_cancel_order(r, version, reply);
                break;
            default:
                // Not served: its layout is unknown here, so nothing is
                // checked; the rest is recorded as it came.
                d.name = "UNKNOWN";
                // Starts at 1 because field 0 is the message id. Reading every remaining field
                // leaves nothing for expect_end to reject, so an unserved message decodes without
                // a problem.
                for (std::size_t i = 1; i < fields.size(); ++i) r.text("field" + std::to_string(i));
                break;
        }
    } else {
        // The message id itself failed to read, so the reader's problem is reported and no request
        // is kept.
        d.name = "UNREADABLE";
    }
    r.expect_end();
    // Named fields are kept on both outcomes, so a failed message still shows what was read before
    // the problem.
    d.fields = r.named();
    // The request is moved in only on success, so request and problem are never both set.
    if (r.ok()) {
        d.request = std::move(request);
    } else {
        d.problem = r.problem();
    }
    return d;
}

}  // namespace quorvane::sim::tws
