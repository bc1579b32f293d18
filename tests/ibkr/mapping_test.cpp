// The IBKR connector's pure pieces: TWS records and words translated into the
// program's, the number texts TWS sends, the connect hints, the metrics of a
// summary and of a P&L update, and what the order stream makes of updates
// arriving in any order; which order a key names, and when an order was
// first seen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "ibkr/connect.h"
#include "ibkr/number_text.h"
#include "ibkr/order_identity.h"
#include "ibkr/order_times.h"
#include "ibkr/order_tracker.h"
#include "ibkr/snapshot.h"
#include "ibkr/streamer.h"
#include "ibkr/types.h"
#include "upper_case.h"

namespace quorvane::ibkr {
namespace {

// One input string and the output the function under test must return for it. The tables below
// loop over these and tag each failure with its input.
struct TextCase {
    const char* in;
    const char* out;
};

// The parameter pairs an account id with whether account_from_ibkr must mark that account as paper
// money.
class AccountPrefix : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// Every case expects the same things. The id is copied into both id and accountCode, the currency
// is fixed at USD, and cashType and tradeAssetTypes stay unset. Only paperMoney changes with the
// prefix.
TEST_P(AccountPrefix, PaperExactlyWhenTheIdBeginsWithDU) {
    const auto [id, paper] = GetParam();
    const Account account = account_from_ibkr(id);
    EXPECT_EQ(account.id, id);
    EXPECT_EQ(account.accountCode, std::optional<std::string>(id));
    EXPECT_EQ(account.currency, std::optional<std::string>("USD"));
    EXPECT_EQ(account.paperMoney, std::optional<bool>(paper));
    EXPECT_FALSE(account.cashType.has_value());
    EXPECT_FALSE(account.tradeAssetTypes.has_value());
}

// The cases pin the prefix rule. Only an upper-case "DU" at the very start counts, and the bare
// "DU" counts too. Lower-case "du", "DF", and a "DU" found after the first character do not.
INSTANTIATE_TEST_SUITE_P(Accounts, AccountPrefix,
                         ::testing::Values(std::pair{"DU1234567", true}, std::pair{"DU", true},
                                           std::pair{"U1234567", false}, std::pair{"du1234567", false},
                                           std::pair{"DF1234567", false}, std::pair{"XDU1", false},
                                           std::pair{"", false}),
                         [](const auto& info) {
                             const std::string id = info.param.first;
                             // Each parameter needs a non-empty test name, so the empty id is
                             // named with a word instead of itself.
                             return id.empty() ? std::string("Empty") : id;
                         });

// Several TWS status names fold into one program state: three pending names give PENDING, both
// cancel names give CANCELLED, and Inactive gives REJECTED. A name that is not in the table is
// only upper-cased. Matching is case-sensitive, so "submitted" becomes SUBMITTED, not WORKING. A
// trailing space is kept, and an empty name stays empty. The fallback can lengthen text (ß to SS).
// It also keeps the leading \xff byte as it is while upper-casing the letters after it.
TEST(OrderStatusNames, TwsStatesFoldIntoTheProgramsVocabulary) {
    const TextCase cases[] = {
        {"ApiPending", "PENDING"},   {"PendingSubmit", "PENDING"},   {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},    {"Filled", "FILLED"},           {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},     {"PendingCancel", "PENDINGCANCEL"},
        {"WORKING", "WORKING"},      {"submitted", "SUBMITTED"},     {"", ""},
        {"filled ", "FILLED "},      {"straße", "STRASSE"},          {"ﬁx", "FIX"},
        {"éclair", "ÉCLAIR"},        {"\xff" "ab", "\xff" "AB"},
    };
    // The streamed input names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(normalize_order_status(c.in), c.out) << c.in;
}

// These results must hold whatever the process locale is. Several mappings turn one code point
// into two or three, so the output can be longer than the input.
TEST(UpperCase, FullUnicodeMappingIndependentOfTheLocale) {
    const TextCase cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"\u01C6", "\u01C4"},                      // dz digraph
        {"\u0149", "\u02BCN"},                     // n preceded by apostrophe
        {"\u0390", "\u0399\u0308\u0301"},          // iota with dialytika and tonos
        {"\u1FB3", "\u0391\u0399"},                // alpha with ypogegrammeni
        {"\uFB00", "FF"},
        {"\u00DF", "SS"},
        {"\u0436", "\u0416"},                      // Cyrillic zhe
        {"\u00FF", "\u0178"},                      // y with diaeresis
        {"123-_", "123-_"},
    };
    // Digits, spaces and punctuation must come back unchanged.
    for (const auto& c : cases) EXPECT_EQ(to_upper_case(c.in), c.out) << c.in;
}

// Only the four upper-case TWS codes are renamed. Lower-case "lmt", codes outside the table such
// as MOC, and the empty string come back exactly as given.
TEST(OrderTypeNames, TwsCodesAndUnknownCodesKept) {
    const TextCase cases[] = {{"MKT", "MARKET"}, {"LMT", "LIMIT"},   {"STP", "STOP"},  {"STP LMT", "STOP_LIMIT"},
                              {"TRAIL", "TRAIL"}, {"lmt", "lmt"},    {"MOC", "MOC"},   {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(order_type_from_ibkr(c.in), c.out) << c.in;
}

// Every other code, the empty string included, collapses to DAY. So FOK, OPG, DTC and AUC cannot
// be told apart from DAY afterwards.
TEST(TimeInForceNames, OnlyGtcIocAndGtdStandApart) {
    const TextCase cases[] = {{"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
                              {"FOK", "DAY"}, {"DTC", "DAY"}, {"AUC", "DAY"}, {"", "DAY"}};
    for (const auto& c : cases) EXPECT_EQ(time_in_force_from_ibkr(c.in), c.out) << c.in;
}

// Each listed code maps to a readable name. Any other text, lower-case or empty included, becomes
// Other("...") with the raw code quoted, so the unknown code is still visible.
TEST(SecurityTypeNames, EveryCodeAndTheFallback) {
    const TextCase cases[] = {
        {"STK", "Stock"},   {"OPT", "Option"},         {"FUT", "Future"},    {"IND", "Index"},
        {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},  {"WAR", "Warrant"},
        {"BOND", "Bond"},   {"CMDTY", "Commodity"},    {"NEWS", "News"},     {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"}, {"CFD", "CFD"},          {"IOPT", "Other(\"IOPT\")"}, {"", "Other(\"\")"},
        {"stk", "Other(\"stk\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(security_type_name(c.in), c.out) << c.in;
}

// Builds a TWS open-order record for 300 AAPL shares. It always uses order 42, client 7 and
// account DU111. Tests that need another id or client change the field on the returned record.
tws::OpenOrder open_order(const std::string& action, const std::string& type, const std::string& tif,
                          std::optional<double> price, const std::string& state = "Submitted") {
    tws::OpenOrder record;
    record.contract = tws::stock_contract("AAPL");
    record.order.order_id = 42;
    record.order.client_id = 7;
    record.order.account = "DU111";
    record.order.action = action;
    record.order.total_quantity = 300;
    record.order.order_type = type;
    record.order.lmt_price = price;
    record.order.tif = tif;
    record.state.status = state;
    return record;
}

// Builds a status record that always belongs to client 7. In these tests an average of 0 goes with
// no fill.
tws::OrderStatus order_status(int id, const std::string& status, double filled, double remaining, double average) {
    tws::OrderStatus s;
    s.order_id = id;
    s.client_id = 7;
    s.status = status;
    s.filled = filled;
    s.remaining = remaining;
    s.avg_fill_price = average;
    return s;
}

// With no status record, the order state alone gives the status (PreSubmitted gives PENDING), and
// no fill fields are set. Comparing whole Order values proves nothing else is filled in.
TEST(OrderFromIbkr, WithoutStatusRecordTheOrderStateDecides) {
    const Order order = order_from_ibkr(open_order("BUY", "LMT", "GTC", 189.5, "PreSubmitted"), std::nullopt);
    Order expected;
    expected.account = "DU111";
    expected.orderId = "42";
    expected.orderChainId = "7.42";  // the client id and the order id
    expected.instrument = "AAPL";
    expected.type = "LIMIT";
    expected.side = "BUY";
    expected.tif = "GTC";
    expected.timeInForce = "GTC";
    expected.status = "PENDING";
    expected.quantity = 300;
    expected.limitPrice = 189.5;
    EXPECT_EQ(order, expected);  // every other field absent
}

// A present status record overrides the order state in both directions. A Submitted order with a
// Filled status reads FILLED, and further down a Filled order with a Submitted status reads
// WORKING.
TEST(OrderFromIbkr, StatusRecordGivesStatusAndFills) {
    const Order partly = order_from_ibkr(open_order("BUY", "LMT", "DAY", 189.5, "Submitted"),
                                         order_status(42, "Filled", 100, 200, 189.4));
    EXPECT_EQ(partly.status, std::optional<std::string>("FILLED"));
    EXPECT_EQ(partly.filledQuantity, std::optional<double>(100));
    EXPECT_EQ(partly.remainingQuantity, std::optional<double>(200));
    EXPECT_EQ(partly.averagePrice, std::optional<double>(189.4));

    // No fill yet: the quantities are there (0 included), the average is not.
    const Order fresh = order_from_ibkr(open_order("BUY", "LMT", "DAY", 189.5, "Filled"),
                                        order_status(42, "Submitted", 0, 300, 0));
    EXPECT_EQ(fresh.status, std::optional<std::string>("WORKING"));
    EXPECT_EQ(fresh.filledQuantity, std::optional<double>(0));
    EXPECT_EQ(fresh.remainingQuantity, std::optional<double>(300));
    EXPECT_FALSE(fresh.averagePrice.has_value());
}

// Only the exact text "BUY" is a buy. SSHORT, SLONG and even lower-case "buy" all read as SELL.
// tif and timeInForce always carry the same folded value.
TEST(OrderFromIbkr, SidesTypesAndTimesInForce) {
    struct Case {
        const char* action;
        const char* type;
        const char* tif;
        std::optional<double> price;
        const char* side;
        const char* shown_type;
        const char* shown_tif;
    };
    const Case cases[] = {
        {"BUY", "MKT", "DAY", std::nullopt, "BUY", "MARKET", "DAY"},
        {"SELL", "LMT", "IOC", 10.0, "SELL", "LIMIT", "IOC"},
        {"SSHORT", "STP LMT", "FOK", 10.0, "SELL", "STOP_LIMIT", "DAY"},
        {"SLONG", "TRAIL", "OPG", std::nullopt, "SELL", "TRAIL", "DAY"},
        {"buy", "STP", "GTD", std::nullopt, "SELL", "STOP", "GTD"},
    };
    for (const Case& c : cases) {
        const Order order = order_from_ibkr(open_order(c.action, c.type, c.tif, c.price), std::nullopt);
        EXPECT_EQ(order.side, std::optional<std::string>(c.side)) << c.action;
        EXPECT_EQ(order.type, std::optional<std::string>(c.shown_type)) << c.type;
        EXPECT_EQ(order.tif, std::optional<std::string>(c.shown_tif)) << c.tif;
        EXPECT_EQ(order.timeInForce, order.tif);
        EXPECT_EQ(order.limitPrice, c.price) << "a market order has no limit price";
    }
}

// parse_real accepts an optional sign, digits on either or both sides of the point, and an
// optional exponent. A value out of range such as 1e400 becomes infinity rather than failing. The
// spellings inf, Infinity and nan shown here are accepted.
TEST(NumberText, RealsInTheUsualDecimalSyntax) {
    const std::pair<const char*, double> good[] = {
        {"0", 0},        {"-1.5", -1.5}, {"+2", 2},         {".5", 0.5},      {"7.", 7},
        {"1e-3", 0.001}, {"1E+3", 1000}, {"12345.67", 12345.67}, {"1e400", HUGE_VAL}, {"-inf", -HUGE_VAL},
        {"Infinity", HUGE_VAL},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(parse_real(text), std::optional<double>(value)) << text;
    // NaN never compares equal to itself, so these cases use isnan instead of EXPECT_EQ.
    for (const char* nan : {"nan", "NaN", "-nan"}) {
        const auto value = parse_real(nan);
        ASSERT_TRUE(value.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*value)) << nan;
    }
    // Whole-text matching is the rule. Surrounding spaces, trailing text ("1e5x"), a comma, hex, a
    // lone sign or point, a dangling exponent, a cut-off word or a NaN payload all give nullopt
    // rather than a parsed prefix.
    for (const char* bad : {"", " 1", "1 ", "INDIVIDUAL", "0x10", "1e", ".", "-", "+-1", "1.2.3", "1,5", "e5",
                            "infinit", "nan(1)", "1e5x"}) {
        EXPECT_EQ(parse_real(bad), std::nullopt) << bad;
    }
}

// parse_int32 takes one optional sign followed by decimal digits, and leading zeros are allowed.
// Both limits are inclusive: 2147483647 and -2147483648 parse. One past either limit gives nullopt
// instead of wrapping.
TEST(NumberText, OrderIdsAreSigned32BitDecimals) {
    const std::pair<const char*, int32_t> good[] = {
        {"12", 12}, {"+12", 12}, {"-1", -1}, {"0", 0}, {"007", 7}, {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(parse_int32(text), std::optional<int32_t>(value)) << text;
    // Doubled signs, a bare sign, a decimal point, hex and spaces are all refused.
    for (const char* bad : {"", "12a", "a12", " 12", "12 ", "+", "-", "+-1", "-+1", "++1", "1.0", "2147483648",
                            "-2147483649", "0x1"}) {
        EXPECT_EQ(parse_int32(bad), std::nullopt) << bad;
    }
}

// connect_hint picks its hint by case-sensitive substring tests made in a fixed order. "failed to
// fill whole buffer" or lower-case "connection reset" gives the rejected hint. That test comes
// before the refusal test, so text holding both "Connection refused" and "connection reset" gets
// the rejected hint. Capitalised "Connection refused" or "No connection could be made" gives the
// not-running hint. Anything else, including lower-case "connection refused", "Connection Reset"
// and empty text, gives an empty hint.
TEST(ConnectHint, PlainSubstringTestsInOrder) {
    const std::string rejected =
        " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
        "Check that TWS is running and API connections are enabled.";
    const std::string not_running = " — is TWS/Gateway running and accepting API connections?";
    const std::pair<const char*, std::string> cases[] = {
        {"failed to fill whole buffer", rejected},
        {"connection reset by TWS during the handshake", rejected},
        {"Connection refused ... connection reset", rejected},
        {"cannot connect to 127.0.0.1:4002: Connection refused", not_running},
        {"No connection could be made", not_running},
        {"connection refused", ""},
        {"Connection Reset", ""},
        {"client id 7 is already in use: TWS error 326: ...", ""},
        {"", ""},
    };
    for (const auto& [text, hint] : cases) EXPECT_EQ(connect_hint(text), hint) << text;
}

// Each tag fills one field, under the program's own name. For example, UnrealizedPnL fills openPl,
// RealizedPnL fills dayClosedPl, TotalCashValue fills cashWithoutLoan, and BuyingPower fills
// stockBuyingPower. SettledCash and Leverage are given but fill nothing. The whole struct is
// compared, so any extra field set would fail.
TEST(SummaryMetrics, TagsFillTheirFieldsAndNothingElse) {
    const std::map<std::string, double, std::less<>> values = {
        {"AvailableFunds", 1}, {"UnrealizedPnL", 2}, {"EquityWithLoanValue", 3}, {"InitMarginReq", 4},
        {"MaintMarginReq", 5}, {"NetLiquidation", 6}, {"TotalCashValue", 7}, {"BuyingPower", 8},
        {"RealizedPnL", 9}, {"SettledCash", 10}, {"Leverage", 11},
    };
    AccountMetrics expected;
    expected.availableFunds = 1;
    expected.openPl = 2;
    expected.equity = 3;
    expected.initialMargin = 4;
    expected.maintenanceMargin = 5;
    expected.netLiquidation = 6;
    expected.cashWithoutLoan = 7;
    expected.stockBuyingPower = 8;
    expected.dayClosedPl = 9;
    EXPECT_EQ(metrics_from_summary(values), expected);

    // A single tag fills a single field, and every other field stays unset, not zero.
    AccountMetrics only_cash;
    only_cash.cashWithoutLoan = 7;
    EXPECT_EQ(metrics_from_summary({{"TotalCashValue", 7}}), only_cash);
}

// metrics_with_pnl keeps the summary's other fields and rewrites the profit-and-loss ones. Traced
// through the full case: -5.0 goes to dayNetPl, 7.0 to openPl and -12.0 to dayClosedPl.
// settledFunds and dayOpenPl are cleared even though the summary had them.
TEST(PnLMetrics, UpdateOverwritesTheProfitAndLossFields) {
    AccountMetrics summary;
    summary.netLiquidation = 100000;
    summary.openPl = 1;
    summary.dayClosedPl = 2;
    summary.settledFunds = 3;
    summary.dayOpenPl = 4;

    const AccountMetrics full = metrics_with_pnl(summary, tws::PnL{-5.0, 7.0, -12.0});
    EXPECT_EQ(full.netLiquidation, std::optional<double>(100000));
    EXPECT_EQ(full.openPl, std::optional<double>(7.0));
    EXPECT_EQ(full.dayClosedPl, std::optional<double>(-12.0));
    EXPECT_EQ(full.dayNetPl, std::optional<double>(-5.0));
    EXPECT_FALSE(full.settledFunds.has_value());
    EXPECT_FALSE(full.dayOpenPl.has_value());

    // Without unrealized and realized figures: openPl absent, dayClosedPl 0.
    const AccountMetrics bare = metrics_with_pnl(summary, tws::PnL{3.0, std::nullopt, std::nullopt});
    // The two missing figures are treated differently. A missing unrealized value clears openPl,
    // while a missing realized value still writes 0.
    EXPECT_FALSE(bare.openPl.has_value());
    EXPECT_EQ(bare.dayClosedPl, std::optional<double>(0.0));
    EXPECT_EQ(bare.dayNetPl, std::optional<double>(3.0));

    // No summary: only the profit-and-loss fields.
    AccountMetrics only_pnl;
    only_pnl.openPl = 7.0;
    only_pnl.dayClosedPl = 0.0;
    only_pnl.dayNetPl = 1.0;
    // Without a summary, the result holds only the update's fields. dayClosedPl is 0 again because
    // realized was absent.
    EXPECT_EQ(metrics_with_pnl(std::nullopt, tws::PnL{1.0, 7.0, std::nullopt}), only_pnl);
}

// The uid joins the account and con_id with a dash. positionKey pairs the con_id as text with the
// symbol. For this short row of -50, cost is 50 × 250.5 = 12525: positive, while quantity keeps
// its negative sign.
TEST(PositionRows, UidKeyAndCostOfLongAndShortRows) {
    tws::PositionRow row;
    row.account = "DU111";
    row.contract = tws::stock_contract("TSLA");
    row.contract.con_id = 1003;
    row.position = -50;
    row.avg_cost = 250.5;
    Position expected;
    expected.uid = "DU111-1003";
    expected.accountId = "DU111";
    expected.symbol = "TSLA";
    expected.positionKey = PositionKey{"1003", "TSLA"};
    expected.quantity = -50;
    expected.cost = 50 * 250.5;
    expected.costBasis = 250.5;
    EXPECT_EQ(position_from_ibkr(row), expected);
}

// The tracker emits an order only once it holds that order's open-order record. A status or an
// error that arrives first yields nullopt. When the open order arrives, it is merged with the
// status received earlier, so the stored Submitted wins over the record's PreSubmitted.
TEST(OrderTrackerTest, StatusBeforeItsOpenOrderSendsNothingThenTravelsWithIt) {
    OrderTracker tracker;
    EXPECT_EQ(tracker.update(order_status(42, "Submitted", 0, 300, 0)), std::nullopt);
    EXPECT_EQ(tracker.update(tws::ErrorMessage{42, 399, "Order message: warning", ""}), std::nullopt);

    const auto first = tracker.update(open_order("BUY", "LMT", "DAY", 189.5, "PreSubmitted"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, std::optional<std::string>("WORKING"));  // the stored status, not the order state
    EXPECT_EQ(first->remainingQuantity, std::optional<double>(300));

    // A status of a known order refreshes it.
    const auto partial = tracker.update(order_status(42, "Submitted", 100, 200, 189.4));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->filledQuantity, std::optional<double>(100));
    EXPECT_EQ(partial->averagePrice, std::optional<double>(189.4));
    // A status update carries no price, so 189.5 here comes from the open-order record stored
    // earlier.
    EXPECT_EQ(partial->limitPrice, std::optional<double>(189.5));

    // A second open order replaces the first and still carries the latest status.
    const auto again = tracker.update(open_order("BUY", "LMT", "DAY", 189.0, "Filled"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->limitPrice, std::optional<double>(189.0));
    // The new record's Filled state loses to the held status. The fill of 100 also comes from that
    // last status, not from the record.
    EXPECT_EQ(again->status, std::optional<std::string>("WORKING"));
    EXPECT_EQ(again->filledQuantity, std::optional<double>(100));
    const auto done = tracker.update(order_status(42, "Filled", 300, 0, 189.3));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->limitPrice, std::optional<double>(189.0));
    EXPECT_EQ(done->status, std::optional<std::string>("FILLED"));

    // Another order id keeps its own records.
    auto other = open_order("SELL", "MKT", "DAY", std::nullopt, "Submitted");
    other.order.order_id = 43;
    const auto fresh = tracker.update(other);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->orderId, std::optional<std::string>("43"));
    EXPECT_EQ(fresh->status, std::optional<std::string>("WORKING"));
    // Order 43 has no status record yet, so its status comes from its order state and no fill
    // fields are set.
    EXPECT_FALSE(fresh->filledQuantity.has_value());
}

// Records are keyed by client id and order id together. Order 42 of client 7 and order 42 of
// client 0 never share a record, and their chain ids differ by the client part.
TEST(OrderTrackerTest, TwoClientsOrdersWithTheSameIdStaySeparate) {
    OrderTracker tracker;
    auto ours = open_order("BUY", "LMT", "DAY", 189.5, "Submitted");
    auto theirs = open_order("SELL", "LMT", "DAY", 200.0, "Submitted");
    theirs.order.client_id = 0;  // entered in TWS, or another client
    const auto a = tracker.update(ours);
    const auto b = tracker.update(theirs);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->orderChainId, std::optional<std::string>("7.42"));
    EXPECT_EQ(b->orderChainId, std::optional<std::string>("0.42"));

    // A status of client 0's order 42 refreshes that order only.
    auto status = order_status(42, "Filled", 300, 0, 200.0);
    status.client_id = 0;
    const auto filled = tracker.update(status);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->orderChainId, std::optional<std::string>("0.42"));
    EXPECT_EQ(filled->side, std::optional<std::string>("SELL"));
    EXPECT_EQ(filled->status, std::optional<std::string>("FILLED"));
    // Sending client 7's record again shows that client 0's fill left it untouched. It is still
    // WORKING from its own order state, with no fill quantity.
    const auto ours_again = tracker.update(ours);
    ASSERT_TRUE(ours_again);
    EXPECT_EQ(ours_again->status, std::optional<std::string>("WORKING"));
    EXPECT_FALSE(ours_again->filledQuantity.has_value());
}

// order_chain_id writes "client.order", and a negative order id is written as it is. In these
// cases the third argument, the permanent id, appears only when both ids are 0, as "0.p" followed
// by that id.
TEST(OrderIdentity, ChainIdsAndTheKeysACancelTakes) {
    EXPECT_EQ(order_chain_id(2001, 17, 0), "2001.17");
    EXPECT_EQ(order_chain_id(0, -3, 1600000001), "0.-3");
    // An order entered in TWS and never bound: its permanent id names it.
    EXPECT_EQ(order_chain_id(0, 0, 1600000001), "0.p1600000001");

    struct Case {
        const char* key;
        std::optional<int> client;
        std::optional<int> order;  // absent: not a key
    };
    // parse_order_ref reads the bound form back. "client.order" gives both ids. A bare number
    // gives the order id alone, with the client unset, and signs follow parse_int32. Permanent-id
    // keys, an empty half, extra dots, trailing text, and an order id past the int32 range give
    // nullopt.
    const Case cases[] = {
        {"2001.17", 2001, 17},   {"17", std::nullopt, 17}, {"+17", std::nullopt, 17},
        {"0.-3", 0, -3},         {"-3", std::nullopt, -3}, {"0.p1600000001", std::nullopt, std::nullopt},
        {"2001.", std::nullopt, std::nullopt},             {".17", std::nullopt, std::nullopt},
        {"2001.17.1", std::nullopt, std::nullopt},         {"12a", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},                  {"1.2147483648", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto ref = parse_order_ref(c.key);
        // Presence is compared first, so the dereferences below run only for keys that parsed.
        ASSERT_EQ(ref.has_value(), c.order.has_value()) << c.key;
        if (!ref) continue;
        EXPECT_EQ(ref->client_id, c.client) << c.key;
        EXPECT_EQ(ref->order_id, *c.order) << c.key;
    }
}

// The clock is passed in as a lambda so the test can move time by hand. stamp records the time an
// order is first seen, per client and order id, and reuses it for later stamps of the same order.
TEST(OrderTimesTest, AnOrderKeepsTheTimeItWasFirstSeen) {
    int64_t now = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
    // The lambda captures now by reference, so the += below changes what the next stamp reads.
    OrderTimes times([&] { return now; });
    Order order = order_from_ibkr(open_order("BUY", "LMT", "DAY", 189.5), std::nullopt);
    times.stamp(order);
    EXPECT_EQ(order.issueTime, std::optional<std::string>("2023-11-14T22:13:20Z"));
    EXPECT_EQ(order.transactionTime, order.issueTime);

    // This moves the clock 65 s forward. The same client 7 order 42, now with a different price,
    // still gets the first time.
    now += 65'000;
    Order later = order_from_ibkr(open_order("BUY", "LMT", "DAY", 189.0), std::nullopt);
    times.stamp(later);
    EXPECT_EQ(later.issueTime, std::optional<std::string>("2023-11-14T22:13:20Z"));
    // Another client's order 42 is another order, seen now.
    auto other_record = open_order("BUY", "LMT", "DAY", 189.5);
    other_record.order.client_id = 8;
    Order other = order_from_ibkr(other_record, std::nullopt);
    times.stamp(other);
    // Only this new key sees the moved clock, 65 s after the first stamp.
    EXPECT_EQ(other.issueTime, std::optional<std::string>("2023-11-14T22:14:25Z"));
    // A time the broker gave is kept.
    Order given = order_from_ibkr(open_order("BUY", "LMT", "DAY", 189.5), std::nullopt);
    // Both fields are already set, so stamp leaves them alone even though key 7.42 has a
    // remembered time of its own.
    given.issueTime = "2023-01-01T00:00:00Z";
    given.transactionTime = "2023-01-02T00:00:00Z";
    times.stamp(given);
    EXPECT_EQ(given.issueTime, std::optional<std::string>("2023-01-01T00:00:00Z"));
    EXPECT_EQ(given.transactionTime, std::optional<std::string>("2023-01-02T00:00:00Z"));
}

// Orders with the given account, and orders with no account at all, are kept. Orders of other
// accounts are dropped. The input order is preserved, so order 3 follows order 1.
TEST(OrdersOfAccount, KeepsTheAccountsOrdersAndThoseWithoutAccount) {
    Order a, b, none;
    a.account = "DU111";
    a.orderId = "1";
    b.account = "DU222";
    b.orderId = "2";
    none.orderId = "3";
    const auto kept = orders_of_account({a, b, none}, "DU111");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].orderId, std::optional<std::string>("1"));
    EXPECT_EQ(kept[1].orderId, std::optional<std::string>("3"));
}

}  // namespace
}  // namespace quorvane::ibkr
