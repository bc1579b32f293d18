/*
 * Decodes an OPEN_ORDER body in wire order into the contract, order and order-state parts of an
 * OpenOrder. Every field is read even when its value is thrown away, so the reader's position
 * stays right for the next field. Groups that only appear after certain earlier values or server
 * versions are read or skipped behind the same test TWS applies. Reading faults collect in the
 * FieldReader and are not checked here; the caller looks at the reader after the call.
 */
#include "ibkr/tws/open_order_fields.h"

#include <fmt/format.h>

#include "ibkr/tws/wire.h"

namespace quorvane::tws {
namespace {

// One order condition after its type number; every layout starts with the
// conjunction ("a" or "o").
void skip_condition(FieldReader& r, int type) {
    // Each case skips the fields that follow the type number. Only types 1 and 3 to 7 are known;
    // any other number, 2 included, fails the reader, because the length of that condition cannot
    // be known.
    switch (type) {
        case 1: r.skip("price condition", 6); break;          // conjunction, isMore, price, conId, exchange, triggerMethod
        case 3: r.skip("time condition", 3); break;           // conjunction, isMore, time
        case 4: r.skip("margin condition", 3); break;         // conjunction, isMore, percent
        case 5: r.skip("execution condition", 4); break;      // conjunction, secType, exchange, symbol
        case 6: r.skip("volume condition", 5); break;         // conjunction, isMore, volume, conId, exchange
        case 7: r.skip("percent change condition", 5); break; // conjunction, isMore, changePercent, conId, exchange
        default: r.fail(fmt::format("has an order condition of unknown type {}", type)); break;
    }
}

}  // namespace

// Fields are consumed strictly in the order TWS writes them. Inserting, dropping or reordering any
// read (even a discarded one) misaligns every later field.
OpenOrder decode_open_order(FieldReader& r, int v) {
    OpenOrder result;
    Contract& c = result.contract;
    Order& o = result.order;
    OrderState& s = result.state;

    // No version field from 145 (ORDER_CONTAINER) on.
    o.order_id = r.integer("orderId");
    c.con_id = r.integer("conId");
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    c.strike = r.real("strike");
    c.right = r.text("right");
    c.multiplier = r.text("multiplier");
    c.exchange = r.text("exchange");
    c.currency = r.text("currency");
    c.local_symbol = r.text("localSymbol");
    c.trading_class = r.text("tradingClass");

    o.action = r.text("action");
    o.total_quantity = r.decimal("totalQuantity");
    o.order_type = r.text("orderType");
    o.lmt_price = r.real_unset("lmtPrice");
    o.aux_price = r.real_unset("auxPrice");
    o.tif = r.text("tif");
    o.oca_group = r.text("ocaGroup");
    o.account = r.text("account");
    o.open_close = r.text("openClose");
    o.origin = r.integer("origin");
    o.order_ref = r.text("orderRef");
    o.client_id = r.integer("clientId");
    o.perm_id = r.long_integer("permId");
    o.outside_rth = r.boolean("outsideRth");
    // Read only to advance the reader; the value is not kept.
    r.boolean("hidden");
    r.real("discretionaryAmt");
    o.good_after_time = r.text("goodAfterTime");
    r.skip("sharesAllocation");
    r.skip("faGroup");
    r.skip("faMethod");
    r.skip("faPercentage");
    // Present only on servers older than FA_PROFILE_DESUPPORT, so `v` must be the version agreed
    // in the handshake.
    if (v < version::FA_PROFILE_DESUPPORT) r.skip("faProfile");
    r.skip("modelCode");
    o.good_till_date = r.text("goodTillDate");
    r.skip("rule80A");
    r.real_unset("percentOffset");
    r.skip("settlingFirm");
    r.integer("shortSaleSlot");
    r.skip("designatedLocation");
    r.integer("exemptCode");
    r.integer("auctionStrategy");
    r.real_unset("startingPrice");
    r.real_unset("stockRefPrice");
    r.real_unset("delta");
    r.real_unset("stockRangeLower");
    r.real_unset("stockRangeUpper");
    r.integer_unset("displaySize");
    r.boolean("blockOrder");
    r.boolean("sweepToFill");
    r.boolean("allOrNone");
    r.integer_unset("minQty");
    r.integer("ocaType");
    r.boolean("eTradeOnly");
    r.boolean("firmQuoteOnly");
    r.real_unset("nbboPriceCap");
    o.parent_id = r.integer("parentId");
    r.integer("triggerMethod");
    r.real_unset("volatility");
    r.integer("volatilityType");
    // The delta-neutral block of eight fields after deltaNeutralAuxPrice is present only when this
    // type is non-empty.
    const std::string delta_neutral_type = r.text("deltaNeutralOrderType");
    r.real_unset("deltaNeutralAuxPrice");
    if (!delta_neutral_type.empty()) {
        r.integer("deltaNeutralConId");
        r.skip("deltaNeutral settlingFirm, clearingAccount, clearingIntent, openClose", 4);
        r.boolean("deltaNeutralShortSale");
        r.integer("deltaNeutralShortSaleSlot");
        r.skip("deltaNeutralDesignatedLocation");
    }
    r.boolean("continuousUpdate");
    r.integer("referencePriceType");
    r.real_unset("trailStopPrice");
    r.real_unset("trailingPercent");
    r.real_unset("basisPoints");
    r.integer_unset("basisPointsType");
    r.skip("comboLegsDescrip");

    // The 8 passed is the number of fields one leg takes, matching the reads in the loop below.
    const int legs = r.count("comboLegs count", 8);
    // The loop also stops once the reader has failed, so a bad count does not go on reading
    // garbage.
    for (int i = 0; i < legs && r.ok(); ++i) {
        r.integer("comboLeg conId");
        r.integer("comboLeg ratio");
        r.skip("comboLeg action, exchange", 2);
        r.integer("comboLeg openClose");
        r.integer("comboLeg shortSaleSlot");
        r.skip("comboLeg designatedLocation");
        r.integer("comboLeg exemptCode");
    }
    const int leg_prices = r.count("orderComboLegs count", 1);
    for (int i = 0; i < leg_prices && r.ok(); ++i) r.real_unset("orderComboLeg price");
    const int routing_params = r.count("smartComboRoutingParams count", 2);
    // Each routing parameter is a tag and a value; a count of 0 skips nothing.
    r.skip("smartComboRoutingParam", 2 * static_cast<std::size_t>(routing_params));

    r.integer_unset("scaleInitLevelSize");
    r.integer_unset("scaleSubsLevelSize");
    const auto scale_increment = r.real_unset("scalePriceIncrement");
    // The seven scale fields follow only when the increment is set and above zero; unset or 0.0
    // means they are absent.
    if (scale_increment && *scale_increment > 0.0) {
        r.real_unset("scalePriceAdjustValue");
        r.integer_unset("scalePriceAdjustInterval");
        r.real_unset("scaleProfitOffset");
        r.boolean("scaleAutoReset");
        r.integer_unset("scaleInitPosition");
        r.integer_unset("scaleInitFillQty");
        r.boolean("scaleRandomPercent");
    }

    // hedgeParam follows only when hedgeType is non-empty; the text is read either way.
    if (!r.text("hedgeType").empty()) r.skip("hedgeParam");
    r.boolean("optOutSmartRouting");
    r.skip("clearingAccount");
    r.skip("clearingIntent");
    r.boolean("notHeld");
    // The flag decides whether the three delta-neutral contract fields follow.
    if (r.boolean("deltaNeutralContract present")) {
        r.integer("deltaNeutralContract conId");
        r.real("deltaNeutralContract delta");
        r.real("deltaNeutralContract price");
    }
    // Algo parameters, tag and value pairs, appear only when a strategy name was sent.
    if (!r.text("algoStrategy").empty()) {
        const int params = r.count("algoParams count", 2);
        r.skip("algoParam", 2 * static_cast<std::size_t>(params));
    }
    r.boolean("solicited");
    r.boolean("whatIf");

    s.status = r.text("status");
    // Nine margin texts (initial, maintenance and equity-with-loan, each before, change and after)
    // are skipped as one run.
    r.skip("margin before, change and after", 9);
    s.commission = r.real_unset("commission");
    s.min_commission = r.real_unset("minCommission");
    s.max_commission = r.real_unset("maxCommission");
    s.commission_currency = r.text("commissionCurrency");
    // (The order-state block of 195 and later does not occur below 194.)
    s.warning_text = r.tws_text("warningText");

    r.boolean("randomizeSize");
    r.boolean("randomizePrice");
    // The peg-to-benchmark block is keyed off the order type read earlier, in either spelling.
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") {
        r.integer("referenceContractId");
        r.boolean("isPeggedChangeAmountDecrease");
        r.real("peggedChangeAmount");
        r.real("referenceChangeAmount");
        r.skip("referenceExchangeId");
    }
    // Each condition is its type and at least three more fields.
    const int conditions = r.count("conditions count", 4);
    if (conditions > 0) {
        // The condition type is read first as the call's argument, then skip_condition consumes
        // the rest of that condition's layout.
        for (int i = 0; i < conditions && r.ok(); ++i) skip_condition(r, r.integer("condition type"));
        // The two condition flags are sent only when at least one condition was.
        r.boolean("conditionsIgnoreRth");
        r.boolean("conditionsCancelOrder");
    }
    r.skip("adjustedOrderType");
    r.real_unset("triggerPrice");
    r.real_unset("trailStopPrice");
    r.real_unset("lmtPriceOffset");
    r.real_unset("adjustedStopPrice");
    r.real_unset("adjustedStopLimitPrice");
    r.real_unset("adjustedTrailingAmount");
    r.integer("adjustableTrailingUnit");
    r.skip("softDollarTier name, value, displayName", 3);
    r.real_unset("cashQty");
    r.boolean("dontUseAutoPriceForHedge");
    r.boolean("isOmsContainer");
    r.boolean("discretionaryUpToLimitPrice");
    r.boolean("usePriceMgmtAlgo");
    r.integer_unset("duration");
    r.integer_unset("postToAts");
    r.boolean("autoCancelParent");
    r.integer_unset("minTradeQty");
    r.integer_unset("minCompeteSize");
    r.real_unset("competeAgainstBestOffset");
    r.real_unset("midOffsetAtWhole");
    r.real_unset("midOffsetAtHalf");
    // Each of these trailing fields exists only from its server version on, so they are tested in
    // the order TWS appends them.
    if (v >= version::CUSTOMER_ACCOUNT) r.skip("customerAccount");
    if (v >= version::PROFESSIONAL_CUSTOMER) r.boolean("professionalCustomer");
    if (v >= version::BOND_ACCRUED_INTEREST) r.skip("bondAccruedInterest");
    if (v >= version::INCLUDE_OVERNIGHT) r.boolean("includeOvernight");
    if (v >= version::CME_TAGGING_FIELDS_IN_OPEN_ORDER) {
        r.skip("extOperator");
        r.integer_unset("manualOrderIndicator");
    }
    // Returned whatever the reader's state; a partly filled result must not be used when `r` has
    // failed.
    return result;
}

}  // namespace quorvane::tws
