// Every message the client sends, byte for byte, at server versions 176,
// 187 and 193, against frames written out here from the protocol's field
// tables (not produced by the encoder); the per-version field counts of the
// notes; and the values the encoder refuses to send.
#include "ibkr/tws/encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_tws.h"
#include "ibkr/tws/field_format.h"
#include "support/noisy_prices.h"

namespace quorvane::tws {
namespace {

using testing_support::Fields;
using testing_support::frame_of;
using testing_support::hex;
using testing_support::MAXDBL;
using testing_support::MAXINT;

// One field of a message table: its value and the server versions that
// carry it.
struct Row {
    const char* name;
    std::string value;
    // With the defaults 0 and 1000, a row falls inside every server version this suite tries, so
    // it appears in every expected frame.
    int min_version = 0;
    int max_version = 1000;
};

// Keeps, in table order, the value of each row whose inclusive band contains v. The 114 unbounded
// rows are always kept. faProfile appears only up to 176, customerAccount from 183 on, and the two
// RFQ placeholders only within 187 to 189. So at 176 the list has 115 fields, and at 193 it has
// 118.
Fields at_version(const std::vector<Row>& rows, int v) {
    Fields out;
    for (const Row& r : rows) {
        if (v >= r.min_version && v <= r.max_version) out.push_back(r.value);
    }
    return out;
}

// The order's values as the text expected in the frame, not as typed values: quantity 100 is
// written "100", and a market order's absent limit is the empty string.
struct PlainOrder {
    std::string action, quantity, type, limit, tif, account;
};

// PLACE_ORDER of a plain stock order on SMART in USD, order id 42, as the
// protocol notes' table lists it (section 5.4, indexes at 193).
std::vector<Row> place_order_table(const PlainOrder& o) {
    // Each row's value is the exact text expected for that field. Rows without a band belong to
    // every version, and banded rows come last, so at_version only ever trims the tail.
    return {
        {"message id", "3"}, {"orderId", "42"}, {"conId", "0"}, {"symbol", "AAPL"}, {"secType", "STK"},
        {"lastTradeDateOrContractMonth", ""}, {"strike", ""}, {"right", ""}, {"multiplier", ""},
        {"exchange", "SMART"}, {"primaryExchange", ""}, {"currency", "USD"}, {"localSymbol", ""},
        {"tradingClass", ""}, {"secIdType", ""}, {"secId", ""},
        {"action", o.action}, {"totalQuantity", o.quantity}, {"orderType", o.type}, {"lmtPrice", o.limit},
        {"auxPrice", ""}, {"tif", o.tif}, {"ocaGroup", ""}, {"account", o.account}, {"openClose", ""},
        {"origin", "0"}, {"orderRef", ""}, {"transmit", "1"}, {"parentId", "0"}, {"blockOrder", "0"},
        {"sweepToFill", "0"}, {"displaySize", "0"}, {"triggerMethod", "0"}, {"outsideRth", "0"},
        {"hidden", "0"},
        {"sharesAllocation", ""}, {"discretionaryAmt", "0"}, {"goodAfterTime", ""}, {"goodTillDate", ""},
        {"faGroup", ""}, {"faMethod", ""}, {"faPercentage", ""},
        {"faProfile", "", 0, 176},
        {"modelCode", ""}, {"shortSaleSlot", "0"}, {"designatedLocation", ""}, {"exemptCode", "-1"},
        {"ocaType", "0"}, {"rule80A", ""}, {"settlingFirm", ""}, {"allOrNone", "0"}, {"minQty", ""},
        {"percentOffset", ""}, {"eTradeOnly", "0"}, {"firmQuoteOnly", "0"}, {"nbboPriceCap", ""},
        {"auctionStrategy", "0"}, {"startingPrice", ""}, {"stockRefPrice", ""}, {"delta", ""},
        {"stockRangeLower", ""}, {"stockRangeUpper", ""}, {"overridePercentageConstraints", "0"},
        {"volatility", ""}, {"volatilityType", ""}, {"deltaNeutralOrderType", ""},
        {"deltaNeutralAuxPrice", ""}, {"continuousUpdate", "0"}, {"referencePriceType", ""},
        {"trailStopPrice", ""}, {"trailingPercent", ""}, {"scaleInitLevelSize", ""},
        {"scaleSubsLevelSize", ""}, {"scalePriceIncrement", ""}, {"scaleTable", ""},
        {"activeStartTime", ""}, {"activeStopTime", ""}, {"hedgeType", ""}, {"optOutSmartRouting", "0"},
        {"clearingAccount", ""}, {"clearingIntent", ""}, {"notHeld", "0"},
        {"deltaNeutralContract present", "0"}, {"algoStrategy", ""}, {"algoId", ""}, {"whatIf", "0"},
        {"orderMiscOptions", ""}, {"solicited", "0"}, {"randomizeSize", "0"}, {"randomizePrice", "0"},
        {"conditions count", "0"}, {"adjustedOrderType", ""}, {"triggerPrice", MAXDBL},
        {"lmtPriceOffset", MAXDBL}, {"adjustedStopPrice", MAXDBL}, {"adjustedStopLimitPrice", MAXDBL},
        {"adjustedTrailingAmount", MAXDBL}, {"adjustableTrailingUnit", "0"}, {"extOperator", ""},
        {"softDollarTier name", ""}, {"softDollarTier value", ""}, {"cashQty", MAXDBL},
        {"mifid2DecisionMaker", ""}, {"mifid2DecisionAlgo", ""}, {"mifid2ExecutionTrader", ""},
        {"mifid2ExecutionAlgo", ""}, {"dontUseAutoPriceForHedge", "0"}, {"isOmsContainer", "0"},
        {"discretionaryUpToLimitPrice", "0"}, {"usePriceMgmtAlgo", ""}, {"duration", MAXINT},
        {"postToAts", MAXINT}, {"autoCancelParent", "0"}, {"advancedErrorOverride", ""},
        {"manualOrderTime", ""},
        {"customerAccount", "", 183},
        {"professionalCustomer", "0", 184},
        {"RFQ placeholder", "", 187, 189},
        {"RFQ placeholder", MAXINT, 187, 189},
        {"includeOvernight", "0", 189},
        {"manualOrderIndicator", MAXINT, 192},
    };
}

// REQ_CONTRACT_DATA for AAPL on SMART in USD (section 5.2).
Fields contract_data_request(int req_id) {
    // The expected fields do not depend on the server version: every ReqContractData case uses
    // this list unchanged for 176, 187 and 193.
    return {"9", "8", std::to_string(req_id), "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD",
            "", "", "0", "", "", ""};
}

// REQ_MKT_DATA for a streaming AAPL line on SMART in USD (section 11.1):
// message version 11, no BAG legs, no delta-neutral contract, the default
// ticks, no snapshot of either kind, no options.
Fields market_data_request(int req_id) {
    // The ReqMktData test below expects this exact list at every version from 176 to 193.
    return {"1", "11", std::to_string(req_id), "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD",
            "", "", "0", "", "0", "0", ""};
}

// CANCEL_ORDER of order 42 with default attributes (section 5.3).
Fields cancel_order_fields(int v) {
    // From 192 the message-version field is dropped and the order id moves to second place,
    // followed by two empty strings and MAXINT.
    if (v >= 192) return {"4", "42", "", "", MAXINT};
    // Versions 187 to 189 carry three more fields after the id. Versions 190 and 191 fall through
    // to the short layout below, like 176 to 186.
    if (v >= 187 && v <= 189) return {"4", "1", "42", "", "", "", MAXINT};
    return {"4", "1", "42", ""};
}

// Sets only the six fields these tests vary; everything else keeps Order's defaults, which the
// table rows above spell out. A nullopt limit must encode as an empty field.
Order plain_order(const char* action, double quantity, const char* type, std::optional<double> limit,
                  const char* tif, const char* account) {
    Order o;
    o.action = action;
    o.total_quantity = quantity;
    o.order_type = type;
    o.lmt_price = limit;
    o.tif = tif;
    o.account = account;
    return o;
}

// One parameterised case: the encoder call is deferred in a std::function so that each test
// instance runs it itself, and expected holds the unframed fields.
struct FrameCase {
    std::string name;
    std::function<Result<std::string>()> encode;
    Fields expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes, which include
// a std::function.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// Builds 28 cases: 13 messages whose layout has no version argument, plus five version-dependent
// messages at each of 176, 187 and 193.
std::vector<FrameCase> frame_cases() {
    std::vector<FrameCase> cases = {
        {"StartApi", [] { return encode_start_api(3); }, {"71", "2", "3", ""}},
        {"ReqIds", [] { return encode_req_ids(); }, {"8", "1", "1"}},
        {"ReqAccountSummary",
         [] { return encode_req_account_summary(1000000000, "All", "NetLiquidation,$LEDGER:ALL"); },
         {"62", "1", "1000000000", "All", "NetLiquidation,$LEDGER:ALL"}},
        {"CancelAccountSummary", [] { return encode_cancel_account_summary(1000000000); },
         {"63", "1", "1000000000"}},
        {"ReqPositions", [] { return encode_req_positions(); }, {"61", "1"}},
        {"CancelPositions", [] { return encode_cancel_positions(); }, {"64", "1"}},
        {"ReqAllOpenOrders", [] { return encode_req_all_open_orders(); }, {"16", "1"}},
        {"ReqMatchingSymbols", [] { return encode_req_matching_symbols(1000000003, "AAP"); },
         {"81", "1000000003", "AAP"}},
        {"ReqPnl", [] { return encode_req_pnl(1000000004, "DU123456", ""); }, {"92", "1000000004", "DU123456", ""}},
        {"CancelPnl", [] { return encode_cancel_pnl(1000000004); }, {"93", "1000000004"}},
        {"CancelMktData", [] { return encode_cancel_mkt_data(1000000006); }, {"2", "1", "1000000006"}},
        {"ReqMarketDataTypeDelayed", [] { return encode_req_market_data_type(3); }, {"59", "1", "3"}},
        {"ReqMarketDataTypeLive", [] { return encode_req_market_data_type(1); }, {"59", "1", "1"}},
    };
    for (int v : {176, 187, 193}) {
        // The suffix keeps the case names unique, which the name generator passed to
        // INSTANTIATE_TEST_SUITE_P needs.
        const std::string at = "At" + std::to_string(v);
        cases.push_back({"ReqContractData" + at,
                         [v] { return encode_req_contract_data(v, 1000000005, stock_contract("AAPL")); },
                         contract_data_request(1000000005)});
        cases.push_back({"PlaceLimitBuy" + at,
                         [v] {
                             // v is captured by value because the lambda runs after the loop has
                             // finished; a reference would dangle.
                             return encode_place_order(v, 42, stock_contract("AAPL"),
                                                       plain_order("BUY", 100, "LMT", 150.25, "DAY", "DU123456"));
                         },
                         at_version(place_order_table({"BUY", "100", "LMT", "150.25", "DAY", "DU123456"}), v)});
        cases.push_back({"PlaceMarketSell" + at,
                         [v] {
                             return encode_place_order(v, 42, stock_contract("AAPL"),
                                                       plain_order("SELL", 0.5, "MKT", std::nullopt, "GTC", ""));
                         },
                         at_version(place_order_table({"SELL", "0.5", "MKT", "", "GTC", ""}), v)});
        cases.push_back({"CancelOrder" + at, [v] { return encode_cancel_order(v, 42, {}); }, cancel_order_fields(v)});
        cases.push_back({"ReqMktData" + at, [v] { return encode_req_mkt_data(v, 1000000006, stock_contract("AAPL")); },
                         market_data_request(1000000006)});
    }
    return cases;
}

class SentFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SentFrames, MatchTheFieldTableByteForByte) {
    const FrameCase& c = GetParam();
    const Result<std::string> frame = c.encode();
    // ASSERT rather than EXPECT, so a refused encoding stops the test before *frame is read.
    ASSERT_TRUE(frame.ok()) << frame.error().to_string();
    // Both sides are shown in hex on mismatch, because frames contain separators and length bytes
    // that print badly as text.
    EXPECT_EQ(*frame, frame_of(c.expected)) << "got: " << hex(*frame) << "\nwant: " << hex(frame_of(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Messages, SentFrames, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ReqMktData, TheSameLayoutAtEveryAcceptedVersionAndNoneOutside) {
    // 176 through 193 is the accepted range; the two calls after the loop check that each
    // neighbour just outside it is refused.
    for (int v = 176; v <= 193; ++v) {
        const auto frame = encode_req_mkt_data(v, 8001, stock_contract("AAPL"));
        ASSERT_TRUE(frame.ok()) << v;
        EXPECT_EQ(*frame, frame_of(market_data_request(8001))) << "at " << v;
    }
    EXPECT_FALSE(encode_req_mkt_data(175, 8001, stock_contract("AAPL")).ok());
    EXPECT_FALSE(encode_req_mkt_data(194, 8001, stock_contract("AAPL")).ok());
}

TEST(ReqMktData, RefusesWhatItCannotWrite) {
    Contract combo = stock_contract("AAPL");
    combo.sec_type = "BAG";
    // BAG is refused because the frame expected above has no place for combo legs.
    EXPECT_FALSE(encode_req_mkt_data(193, 8001, combo).ok());
    // A symbol holding bytes outside printable ASCII must be refused, not sent.
    EXPECT_FALSE(encode_req_mkt_data(193, 8001, stock_contract("\xC3\x84PPL")).ok());
    // 1 and 3 are accepted by the cases above; 0, 5 and -1 must each fail.
    for (int type : {0, 5, -1}) EXPECT_FALSE(encode_req_market_data_type(type).ok()) << type;
}

TEST(Handshake, MatchesTheTestVector) {
    // The handshake takes no server version, so a single fixed byte vector covers it.
    EXPECT_EQ(hex(encode_handshake()), "41 50 49 00 00 00 00 09 76 31 30 30 2E 2E 31 39 33");
}

TEST(StartApi, MatchesTheTestVector) {
    const auto frame = encode_start_api(3);
    ASSERT_TRUE(frame.ok());
    // Pins the framing itself: the parameterised StartApi case compares against frame_of, so this
    // literal also checks frame_of.
    EXPECT_EQ(hex(*frame), "00 00 00 08 37 31 00 32 00 33 00 00");
}

// The notes count PLACE_ORDER's fields per version independently of the
// table; both must agree with the encoder at every accepted version.
TEST(PlaceOrder, FieldCountAtEveryVersion) {
    // Worked from the table's bands: 114 unbounded fields, +1 for faProfile at 176, +1 from 183,
    // +1 from 184, +2 for 187 to 189, +1 from 189, then −2 at 190, and +1 from 192.
    const auto expected_count = [](int v) {
        if (v == 176) return 115;
        if (v <= 182) return 114;
        if (v == 183) return 115;
        if (v <= 186) return 116;
        if (v <= 188) return 118;
        if (v == 189) return 119;
        if (v <= 191) return 117;
        return 118;
    };
    const auto table = place_order_table({"BUY", "100", "LMT", "150.25", "DAY", "DU123456"});
    for (int v = 176; v <= 193; ++v) {
        const auto frame = encode_place_order(v, 42, stock_contract("AAPL"),
                                              plain_order("BUY", 100, "LMT", 150.25, "DAY", "DU123456"));
        ASSERT_TRUE(frame.ok()) << v;
        // fields_of_frame yields an empty result when the frame cannot be split, hence the check
        // before dereferencing.
        const auto fields = testing_support::fields_of_frame(*frame);
        ASSERT_TRUE(fields) << v;
        EXPECT_EQ(static_cast<int>(fields->size()), expected_count(v)) << "server version " << v;
        EXPECT_EQ(*fields, at_version(table, v)) << "server version " << v;
    }
}

TEST(CancelOrder, LayoutOfEveryVersionBand) {
    for (int v = 176; v <= 193; ++v) {
        const auto frame = encode_cancel_order(v, 42, {});
        ASSERT_TRUE(frame.ok()) << v;
        EXPECT_EQ(*frame, frame_of(cancel_order_fields(v))) << "server version " << v;
    }
}

TEST(CancelOrder, CmeTaggingFieldsFrom192) {
    // The three members are nonempty here, so at 192 they replace the defaults of the untagged
    // layout: "", "" and MAXINT.
    OrderCancel cancel{"20240102-15:00:00", "OP7", 1};
    const auto frame = encode_cancel_order(192, 42, cancel);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(*frame, frame_of({"4", "42", "20240102-15:00:00", "OP7", "1"}));
}

// The checked indexes all lie before faProfile, the first version-banded row. They mean the same
// field at every version, so checking at 193 alone is enough.
TEST(PlaceOrder, OrderFieldsGoToTheirPlaces) {
    Contract c = stock_contract("MSFT");
    c.primary_exchange = "NASDAQ";
    c.con_id = 272093;
    // 0.1 + 0.2 is deliberately left unrounded to show the encoder writes the double's shortest
    // round-trip text, not a rounded one.
    Order o = plain_order("SSHORT", 12.5, "LMT", 0.1 + 0.2, "IOC", "DU9");
    o.order_ref = "ref-1";
    o.outside_rth = true;
    o.transmit = false;
    o.parent_id = 41;
    o.oca_group = "g1";
    o.good_till_date = "20240131 16:00:00";
    const auto frame = encode_place_order(193, 43, c, o);
    ASSERT_TRUE(frame.ok());
    const auto f = testing_support::fields_of_frame(*frame);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 118u);
    EXPECT_EQ((*f)[1], "43");
    EXPECT_EQ((*f)[2], "272093");
    EXPECT_EQ((*f)[10], "NASDAQ");
    EXPECT_EQ((*f)[16], "SSHORT");
    EXPECT_EQ((*f)[17], "12.5");
    EXPECT_EQ((*f)[19], "0.30000000000000004");  // rounding to the tick is the caller's business
    EXPECT_EQ((*f)[21], "IOC");
    EXPECT_EQ((*f)[22], "g1");
    EXPECT_EQ((*f)[26], "ref-1");
    // transmit is false, so index 27 reads "0" rather than the table's default "1"; outside_rth
    // true likewise turns index 33 into "1".
    EXPECT_EQ((*f)[27], "0");
    EXPECT_EQ((*f)[28], "41");
    EXPECT_EQ((*f)[33], "1");
    EXPECT_EQ((*f)[38], "20240131 16:00:00");
}

TEST(PlaceOrder, PricesOnTheTickGoOutAsTheirDecimal) {
    // Index of lmtPrice in the table.
    constexpr std::size_t LMT_PRICE = 19;
    for (const auto& c : quorvane::testing::noisy_prices()) {
        // Each case's price is first snapped with round_to_tick. The encoded field must then equal
        // the case's tws text exactly, so a price on the tick reaches the wire as that text.
        const double price = round_to_tick(c.price, c.tick, c.direction);
        const auto frame = encode_place_order(193, 42, stock_contract("AAPL"),
                                              plain_order("BUY", 100, "LMT", price, "DAY", "DU1"));
        ASSERT_TRUE(frame.ok()) << c.name;
        const auto f = testing_support::fields_of_frame(*frame);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->at(LMT_PRICE), c.tws) << c.name;
    }
}

// ---- Refusals ---------------------------------------------------------------

TEST(Refusals, TextOutsidePrintableAsciiIsNotSent) {
    // Bytes outside printable ASCII make the encoder fail rather than transmit. The error text
    // must name the first offending byte in hex, as the find below checks.
    const auto umlaut = encode_req_matching_symbols(1000000000, "M\xC3\xBCnchen");
    ASSERT_FALSE(umlaut.ok());
    EXPECT_NE(umlaut.error().message().find("0xC3"), std::string::npos) << umlaut.error().message();

    // The explicit length keeps the embedded NUL and the byte after it; the const char*
    // constructor would stop at the NUL and the test would pass a clean string.
    const auto nul = encode_req_pnl(1000000000, std::string("DU1\0x", 5), "");
    EXPECT_FALSE(nul.ok());
    // TAB, LF and CR pass.
    EXPECT_TRUE(encode_req_matching_symbols(1000000000, "a\tb\nc\r").ok());
}

TEST(Refusals, PricesAndQuantitiesMustBeFinite) {
    // A NaN limit price must be refused, as must the infinite quantity below, so that neither
    // reaches the number formatting.
    EXPECT_FALSE(encode_place_order(193, 1, stock_contract("A"),
                                    plain_order("BUY", 1, "LMT", std::numeric_limits<double>::quiet_NaN(), "DAY", ""))
                     .ok());
    EXPECT_FALSE(encode_place_order(193, 1, stock_contract("A"),
                                    plain_order("BUY", std::numeric_limits<double>::infinity(), "MKT", {}, "DAY", ""))
                     .ok());
}

TEST(Refusals, LayoutsThisClientDoesNotWrite) {
    // BAG contracts, the IBKRATS exchange and the peg order types, in both spellings, are each
    // refused at 193 instead of being encoded with a wrong layout.
    Contract bag = stock_contract("SPREAD");
    bag.sec_type = "BAG";
    EXPECT_FALSE(encode_place_order(193, 1, bag, plain_order("BUY", 1, "LMT", 1.0, "DAY", "")).ok());
    Contract ats = stock_contract("A");
    ats.exchange = "IBKRATS";
    EXPECT_FALSE(encode_place_order(193, 1, ats, plain_order("BUY", 1, "LMT", 1.0, "DAY", "")).ok());
    for (const char* type : {"PEG BENCH", "PEGBENCH", "PEG BEST", "PEGBEST", "PEG MID", "PEGMID"}) {
        EXPECT_FALSE(encode_place_order(193, 1, stock_contract("A"), plain_order("BUY", 1, type, 1.0, "DAY", "")).ok())
            << type;
    }
}

TEST(Refusals, CmeTaggingBelow192AndVersionsOutsideTheRange) {
    // Any nonempty tagging member before 192 is an error, whether in the 190 to 191 band or the
    // 187 to 189 band.
    EXPECT_FALSE(encode_cancel_order(191, 42, OrderCancel{"", "OP7", std::nullopt}).ok());
    EXPECT_FALSE(encode_cancel_order(187, 42, OrderCancel{"", "", 1}).ok());
    EXPECT_FALSE(encode_cancel_order(194, 42, {}).ok());
    EXPECT_FALSE(encode_place_order(175, 1, stock_contract("A"), plain_order("BUY", 1, "MKT", {}, "DAY", "")).ok());
    // Versions far above the range are refused too, not just the neighbour 194.
    EXPECT_FALSE(encode_req_contract_data(201, 1, stock_contract("A")).ok());
}

// ---- Number spelling ----------------------------------------------------------

TEST(FieldFormat, DoublesAsTheOfficialPythonClientWritesThem) {
    // The expected spellings follow Python's float repr: the shortest digits that round-trip, and
    // ".0" on whole values. An exponent appears from 1e16 up and from 1e-05 down, so 0.0001 stays
    // plain while 0.00001 becomes "1e-05".
    const std::vector<std::pair<double, std::string>> cases = {
        {150.25, "150.25"}, {150.0, "150.0"},     {0.0, "0.0"},           {-2.5, "-2.5"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"},   {1.5e-7, "1.5e-07"},    {100000.0, "100000.0"},
        {1e16, "1e+16"},    {123456789.0, "123456789.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

TEST(FieldFormat, DecimalsWithoutExponentOrTrailingZero) {
    // Unlike format_double, whole values lose the ".0" and no exponent is ever used. So 1e20 is
    // written out in full, and 0.00001 stays positional.
    const std::vector<std::pair<double, std::string>> cases = {
        {100.0, "100"}, {0.5, "0.5"}, {12.25, "12.25"}, {0.00001, "0.00001"}, {1e20, "100000000000000000000"},
        {0.0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_decimal(value), text) << text;
}

}  // namespace
}  // namespace quorvane::tws
