/*
 * Builds the byte payloads the client sends to TWS, one function per outgoing request. Each
 * encoder starts a FieldWriter with the message id, appends fields in the protocol's order, and
 * calls finish. finish returns either the framed payload or an Error naming the first field that
 * could not be sent. Encoders that depend on the negotiated server version first pass it through
 * check_version, then add or leave out fields at version thresholds. The handshake is the
 * exception: a raw prefix plus one framed string, with no failure path.
 */
#include "ibkr/tws/encoder.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "ibkr/tws/field_format.h"
#include "ibkr/tws/frame.h"
#include "ibkr/tws/wire.h"

namespace quorvane::tws {
namespace {

// Collects one message's fields; remembers the first value that cannot be
// sent, so a message is built in one pass and checked once.
class FieldWriter {
public:
    // The message id becomes field 0 of every payload. message_ is only a string_view used in
    // error text, so the name passed must outlive the writer; each caller here passes a string
    // literal.
    FieldWriter(std::string_view message, int id) : message_(message) { integer(id); }

    void integer(int64_t value) { put(std::to_string(value)); }
    void boolean(bool value) { put(value ? "1" : "0"); }
    void empty() { put(""); }
    // A fixed spelling such as MAXINT or MAXDBL.
    void literal(std::string_view text) { put(text); }

    // A rejected value is still appended so later fields keep their positions. finish then returns
    // the recorded error, so the payload is never sent. The reason gives the byte in hex and its
    // zero-based offset.
    void text(std::string_view value, std::string_view field) {
        if (const auto at = first_unsendable_byte(value)) {
            fail(fmt::format("field {} holds byte 0x{:02X} at position {}, which TWS does not accept", field,
                             static_cast<unsigned char>(value[*at]), *at));
        }
        put(value);
    }

    // A non-finite value records a failure and writes an empty placeholder instead of formatting
    // NaN or infinity. The failure guarantees finish refuses the whole message.
    void real(double value, std::string_view field) {
        if (!std::isfinite(value)) fail(fmt::format("field {} is not a finite number", field));
        put(std::isfinite(value) ? format_double(value) : "");
    }

    // Empty when unset.
    void real(const std::optional<double>& value, std::string_view field) {
        // An unset optional becomes an empty field with no check. A set value goes through the
        // finite check above, so an optional holding NaN still fails.
        if (value) {
            real(*value, field);
        } else {
            empty();
        }
    }

    // Same finiteness rule as real, but the text comes from format_decimal. PLACE_ORDER uses this
    // for totalQuantity.
    void decimal(double value, std::string_view field) {
        if (!std::isfinite(value)) fail(fmt::format("field {} is not a finite number", field));
        put(std::isfinite(value) ? format_decimal(value) : "");
    }

    // Only the first failure is kept; later ones are ignored. The error therefore names the
    // earliest bad field in wire order, not the last.
    void fail(std::string reason) {
        if (!error_) error_ = std::move(reason);
    }

    // const and side-effect free, so calling it twice gives the same result. The accumulated
    // payload is wrapped by frame_payload only when no field failed.
    Result<std::string> finish() const {
        if (error_) return Error::io(fmt::format("cannot send {} to TWS: {}", message_, *error_));
        return frame_payload(payload_);
    }

private:
    // Every field, empty ones included, ends with a NUL. For example, integer(5) then empty()
    // appends "5\0\0", and TWS counts fields by these terminators.
    void put(std::string_view value) {
        payload_.append(value);
        payload_.push_back('\0');
    }

    std::string_view message_;
    std::string payload_;
    std::optional<std::string> error_;
};

// Both bounds are inclusive: a server at exactly MIN_ACCEPTED_VERSION or MAX_ACCEPTED_VERSION
// passes. Callers return the error before any field is written.
std::optional<Error> check_version(int server_version, std::string_view message) {
    if (server_version >= MIN_ACCEPTED_VERSION && server_version <= MAX_ACCEPTED_VERSION) return std::nullopt;
    return Error::io(fmt::format("cannot send {} at server version {}: this client speaks {}..{}", message,
                                 server_version, MIN_ACCEPTED_VERSION, MAX_ACCEPTED_VERSION));
}

// Fields 0..2 of a request that only carries its id and version.
Result<std::string> versioned(std::string_view message, int id, int message_version) {
    // The payload is just two fields, the message id and the message version. For example,
    // REQ_POSITIONS with version 1 yields "<id>\0" "1\0".
    FieldWriter w(message, id);
    w.integer(message_version);
    return w.finish();
}

// strike: the official client writes an empty field for "no strike".
void strike(FieldWriter& w, double value) {
    // The comparison is exact, so only 0.0 (or -0.0) becomes empty. Any other value, including a
    // NaN strike, goes through real and is checked there.
    if (value == 0.0) {
        w.empty();
    } else {
        w.real(value, "strike");
    }
}

// The contract fields that REQ_CONTRACT_DATA and PLACE_ORDER share, in
// their order: conId through tradingClass.
void contract_head(FieldWriter& w, const Contract& c) {
    // REQ_MKT_DATA writes the same twelve fields too. Changing their order or count here shifts
    // every later field in all three messages.
    w.integer(c.con_id);
    w.text(c.symbol, "symbol");
    w.text(c.sec_type, "secType");
    w.text(c.last_trade_date_or_contract_month, "lastTradeDateOrContractMonth");
    strike(w, c.strike);
    w.text(c.right, "right");
    w.text(c.multiplier, "multiplier");
    w.text(c.exchange, "exchange");
    w.text(c.primary_exchange, "primaryExchange");
    w.text(c.currency, "currency");
    w.text(c.local_symbol, "localSymbol");
    w.text(c.trading_class, "tradingClass");
}

// Reports the first blocking feature in priority order: BAG, then IBKRATS, then pegged order
// types. The caller passes a fresh empty string, since a non-empty `what` on entry would also
// return true. Matches are exact and case-sensitive, so "peg mid" is not caught.
bool needs_unwritten_groups(const Contract& contract, const Order& order, std::string& what) {
    static constexpr std::string_view PEG_TYPES[] = {"PEG BENCH", "PEGBENCH", "PEG BEST", "PEGBEST", "PEG MID", "PEGMID"};
    if (contract.sec_type == "BAG") {
        what = "combo (BAG) contracts";
    } else if (contract.exchange == "IBKRATS") {
        what = "the IBKRATS exchange";
    } else {
        for (std::string_view type : PEG_TYPES) {
            if (order.order_type == type) what = fmt::format("order type {}", type);
        }
    }
    return !what.empty();
}

}  // namespace

// The API prefix is sent unframed, followed by the framed list of offered versions. Nothing here
// can fail, so it returns a plain string rather than a Result.
std::string encode_handshake() {
    std::string bytes(API_PREFIX);
    bytes += frame_payload(OFFERED_VERSIONS);
    return bytes;
}

Result<std::string> encode_start_api(int client_id) {
    // START_API carries message version 2, the client id, then an empty capabilities field.
    FieldWriter w("START_API", out::START_API);
    w.integer(2);  // message version
    w.integer(client_id);
    w.empty();  // optional capabilities
    return w.finish();
}

Result<std::string> encode_req_ids() {
    FieldWriter w("REQ_IDS", out::REQ_IDS);
    w.integer(1);  // message version
    w.integer(1);  // number of ids: deprecated, always 1
    return w.finish();
}

Result<std::string> encode_req_account_summary(int req_id, std::string_view group, std::string_view tags) {
    FieldWriter w("REQ_ACCOUNT_SUMMARY", out::REQ_ACCOUNT_SUMMARY);
    // Message version 1 comes before the request id. The two free-text fields are checked for
    // unsendable bytes.
    w.integer(1);
    w.integer(req_id);
    w.text(group, "group");
    w.text(tags, "tags");
    return w.finish();
}

Result<std::string> encode_cancel_account_summary(int req_id) {
    FieldWriter w("CANCEL_ACCOUNT_SUMMARY", out::CANCEL_ACCOUNT_SUMMARY);
    w.integer(1);
    w.integer(req_id);
    return w.finish();
}

Result<std::string> encode_req_current_time() {
    return versioned("REQ_CURRENT_TIME", out::REQ_CURRENT_TIME, 1);
}

Result<std::string> encode_req_positions() { return versioned("REQ_POSITIONS", out::REQ_POSITIONS, 1); }

Result<std::string> encode_cancel_positions() { return versioned("CANCEL_POSITIONS", out::CANCEL_POSITIONS, 1); }

Result<std::string> encode_req_all_open_orders() {
    return versioned("REQ_ALL_OPEN_ORDERS", out::REQ_ALL_OPEN_ORDERS, 1);
}

Result<std::string> encode_req_matching_symbols(int req_id, std::string_view pattern) {
    FieldWriter w("REQ_MATCHING_SYMBOLS", out::REQ_MATCHING_SYMBOLS);  // no version field
    w.integer(req_id);
    w.text(pattern, "pattern");
    return w.finish();
}

Result<std::string> encode_req_pnl(int req_id, std::string_view account, std::string_view model_code) {
    FieldWriter w("REQ_PNL", out::REQ_PNL);  // no version field
    w.integer(req_id);
    w.text(account, "account");
    w.text(model_code, "modelCode");
    return w.finish();
}

Result<std::string> encode_cancel_pnl(int req_id) {
    FieldWriter w("CANCEL_PNL", out::CANCEL_PNL);
    w.integer(req_id);
    return w.finish();
}

Result<std::string> encode_req_contract_data(int server_version, int req_id, const Contract& c) {
    // A server outside the accepted range gets no payload at all. The field list below, including
    // issuerId, assumes a version in that range.
    if (auto error = check_version(server_version, "REQ_CONTRACT_DATA")) return *error;
    FieldWriter w("REQ_CONTRACT_DATA", out::REQ_CONTRACT_DATA);
    w.integer(8);  // message version
    w.integer(req_id);
    contract_head(w, c);
    w.boolean(c.include_expired);
    w.text(c.sec_id_type, "secIdType");
    w.text(c.sec_id, "secId");
    w.text(c.issuer_id, "issuerId");  // from 176 (BOND_ISSUERID), so always
    return w.finish();
}

Result<std::string> encode_req_mkt_data(int v, int req_id, const Contract& c) {
    if (auto error = check_version(v, "REQ_MKT_DATA")) return *error;
    // Combo contracts are refused before any field is written. A REQ_MKT_DATA for BAG would need
    // combo leg fields after the contract head.
    if (c.sec_type == "BAG") {
        return Error::io("cannot send REQ_MKT_DATA to TWS: combo (BAG) contracts need fields this client does not write");
    }
    FieldWriter w("REQ_MKT_DATA", out::REQ_MKT_DATA);
    w.integer(market_data::REQ_MKT_DATA_VERSION);
    w.integer(req_id);
    contract_head(w, c);
    // False here means no delta-neutral contract fields follow. The next field is therefore the
    // generic tick list.
    w.boolean(false);  // deltaNeutralContract present
    w.empty();         // genericTickList: the default ticks
    w.boolean(false);  // snapshot
    w.boolean(false);  // regulatorySnapshot (billed; never)
    w.empty();         // mktDataOptions
    return w.finish();
}

Result<std::string> encode_cancel_mkt_data(int req_id) {
    FieldWriter w("CANCEL_MKT_DATA", out::CANCEL_MKT_DATA);
    w.integer(market_data::CANCEL_MKT_DATA_VERSION);
    w.integer(req_id);
    return w.finish();
}

Result<std::string> encode_req_market_data_type(int market_data_type) {
    FieldWriter w("REQ_MARKET_DATA_TYPE", out::REQ_MARKET_DATA_TYPE);
    w.integer(market_data::REQ_MARKET_DATA_TYPE_VERSION);
    // An out-of-range type still writes its integer, but finish returns the error. For example, 5
    // fails with "market data type 5 is not one of 1..4".
    if (market_data_type < market_data::TYPE_LIVE || market_data_type > market_data::TYPE_DELAYED_FROZEN) {
        w.fail(fmt::format("market data type {} is not one of 1..4", market_data_type));
    }
    w.integer(market_data_type);
    return w.finish();
}

Result<std::string> encode_place_order(int v, int order_id, const Contract& c, const Order& o) {
    if (auto error = check_version(v, "PLACE_ORDER")) return *error;
    // The check runs before the writer exists, so a refused order produces no partial payload. The
    // error names the feature that was found.
    if (std::string what; needs_unwritten_groups(c, o, what)) {
        return Error::io(fmt::format("cannot send PLACE_ORDER to TWS: {} needs fields this client does not write", what));
    }
    FieldWriter w("PLACE_ORDER", out::PLACE_ORDER);  // no version field since 145
    // The order id directly follows the message id, since this message has no version field.
    w.integer(order_id);
    contract_head(w, c);
    w.text(c.sec_id_type, "secIdType");
    w.text(c.sec_id, "secId");
    // Main order fields.
    w.text(o.action, "action");
    w.decimal(o.total_quantity, "totalQuantity");
    w.text(o.order_type, "orderType");
    w.real(o.lmt_price, "lmtPrice");
    w.real(o.aux_price, "auxPrice");
    w.text(o.tif, "tif");
    w.text(o.oca_group, "ocaGroup");
    w.text(o.account, "account");
    w.text(o.open_close, "openClose");
    w.integer(o.origin);
    w.text(o.order_ref, "orderRef");
    w.boolean(o.transmit);
    w.integer(o.parent_id);
    w.boolean(false);  // blockOrder
    w.boolean(false);  // sweepToFill
    w.integer(0);      // displaySize
    w.integer(0);      // triggerMethod
    w.boolean(o.outside_rth);
    w.boolean(false);  // hidden
    // (Combo legs would follow here for BAG contracts, refused above.)
    w.empty();       // sharesAllocation (deprecated)
    w.integer(0);    // discretionaryAmt
    w.text(o.good_after_time, "goodAfterTime");
    w.text(o.good_till_date, "goodTillDate");
    w.empty();  // faGroup
    w.empty();  // faMethod
    w.empty();  // faPercentage
    // Below FA_PROFILE_DESUPPORT an extra empty faProfile field is sent. At or above it the field
    // is absent, and every later field sits one position earlier.
    if (v < version::FA_PROFILE_DESUPPORT) w.empty();  // faProfile
    w.empty();       // modelCode
    w.integer(0);    // shortSaleSlot
    w.empty();       // designatedLocation
    w.integer(-1);   // exemptCode
    w.integer(0);    // ocaType
    w.empty();       // rule80A
    w.empty();       // settlingFirm
    w.boolean(false);  // allOrNone
    w.empty();         // minQty
    w.empty();         // percentOffset
    w.boolean(false);  // eTradeOnly (deprecated)
    w.boolean(false);  // firmQuoteOnly (deprecated)
    w.empty();         // nbboPriceCap (deprecated)
    w.integer(0);      // auctionStrategy
    w.empty();         // startingPrice
    w.empty();         // stockRefPrice
    w.empty();         // delta
    w.empty();         // stockRangeLower
    w.empty();         // stockRangeUpper
    w.boolean(false);  // overridePercentageConstraints
    w.empty();         // volatility
    w.empty();         // volatilityType
    w.empty();         // deltaNeutralOrderType (empty: no delta-neutral group)
    w.empty();         // deltaNeutralAuxPrice
    w.boolean(false);  // continuousUpdate
    w.empty();         // referencePriceType
    w.empty();         // trailStopPrice
    w.empty();         // trailingPercent
    w.empty();         // scaleInitLevelSize
    w.empty();         // scaleSubsLevelSize
    w.empty();         // scalePriceIncrement (unset: no scale group)
    w.empty();         // scaleTable
    w.empty();         // activeStartTime
    w.empty();         // activeStopTime
    w.empty();         // hedgeType (empty: no hedgeParam)
    w.boolean(false);  // optOutSmartRouting
    w.empty();         // clearingAccount
    w.empty();         // clearingIntent
    w.boolean(false);  // notHeld
    w.boolean(false);  // deltaNeutralContract present
    w.empty();         // algoStrategy (empty: no parameters)
    w.empty();         // algoId
    w.boolean(false);  // whatIf
    w.empty();         // orderMiscOptions
    w.boolean(false);  // solicited
    w.boolean(false);  // randomizeSize
    w.boolean(false);  // randomizePrice
    w.integer(0);      // conditions count
    w.empty();         // adjustedOrderType
    // These fields take the unset sentinel text rather than an empty field. They are written as
    // fixed literals, never formatted from a double.
    w.literal(UNSET_DOUBLE_TEXT);  // triggerPrice
    w.literal(UNSET_DOUBLE_TEXT);  // lmtPriceOffset
    w.literal(UNSET_DOUBLE_TEXT);  // adjustedStopPrice
    w.literal(UNSET_DOUBLE_TEXT);  // adjustedStopLimitPrice
    w.literal(UNSET_DOUBLE_TEXT);  // adjustedTrailingAmount
    w.integer(0);                  // adjustableTrailingUnit
    w.empty();                     // extOperator
    w.empty();                     // softDollarTier name
    w.empty();                     // softDollarTier value
    w.literal(UNSET_DOUBLE_TEXT);  // cashQty
    w.empty();                     // mifid2DecisionMaker
    w.empty();                     // mifid2DecisionAlgo
    w.empty();                     // mifid2ExecutionTrader
    w.empty();                     // mifid2ExecutionAlgo
    w.boolean(false);              // dontUseAutoPriceForHedge
    w.boolean(false);              // isOmsContainer
    w.boolean(false);              // discretionaryUpToLimitPrice
    w.empty();                     // usePriceMgmtAlgo (not chosen)
    w.literal(UNSET_INTEGER_TEXT);  // duration
    w.literal(UNSET_INTEGER_TEXT);  // postToAts
    w.boolean(false);               // autoCancelParent
    w.empty();                      // advancedErrorOverride
    w.empty();                      // manualOrderTime
    // The fields from here down exist only at or above their version constants. Each condition
    // must match the server's layout, or TWS reads every later field out of place.
    if (v >= version::CUSTOMER_ACCOUNT) w.empty();             // customerAccount
    if (v >= version::PROFESSIONAL_CUSTOMER) w.boolean(false);  // professionalCustomer
    // RFQ placeholders are sent only inside the half-open window from RFQ_FIELDS up to, but not
    // including, UNDO_RFQ_FIELDS.
    if (v >= version::RFQ_FIELDS && v < version::UNDO_RFQ_FIELDS) {
        w.empty();                      // RFQ placeholder
        w.literal(UNSET_INTEGER_TEXT);  // RFQ placeholder
    }
    if (v >= version::INCLUDE_OVERNIGHT) w.boolean(false);                 // includeOvernight
    if (v >= version::CME_TAGGING_FIELDS) w.literal(UNSET_INTEGER_TEXT);  // manualOrderIndicator
    return w.finish();
}

Result<std::string> encode_cancel_order(int v, int order_id, const OrderCancel& cancel) {
    if (auto error = check_version(v, "CANCEL_ORDER")) return *error;
    FieldWriter w("CANCEL_ORDER", out::CANCEL_ORDER);
    // From CME_TAGGING_FIELDS on, the layout has no version field and carries the CME tagging
    // fields. An unset manualOrderIndicator is written as the unset integer sentinel.
    if (v >= version::CME_TAGGING_FIELDS) {
        w.integer(order_id);
        w.text(cancel.manual_order_cancel_time, "manualOrderCancelTime");
        w.text(cancel.ext_operator, "extOperator");
        if (cancel.manual_order_indicator) {
            w.integer(*cancel.manual_order_indicator);
        } else {
            w.literal(UNSET_INTEGER_TEXT);
        }
        return w.finish();
    }
    // Older servers have no place for these two values, so the cancel is refused instead of being
    // sent without them. The error states both the needed and the actual version.
    if (!cancel.ext_operator.empty() || cancel.manual_order_indicator) {
        return Error::io(fmt::format(
            "cannot send CANCEL_ORDER to TWS: extOperator and manualOrderIndicator need server version {}, this one is {}",
            version::CME_TAGGING_FIELDS, v));
    }
    w.integer(1);  // message version
    w.integer(order_id);
    w.text(cancel.manual_order_cancel_time, "manualOrderCancelTime");
    // Inside the RFQ window the older layout gains three placeholders: two empty fields and one
    // unset integer.
    if (v >= version::RFQ_FIELDS && v < version::UNDO_RFQ_FIELDS) {
        w.empty();
        w.empty();
        w.literal(UNSET_INTEGER_TEXT);
    }
    return w.finish();
}

}  // namespace quorvane::tws
