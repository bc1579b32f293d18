// Every message the client reads, decoded from frames written out here from
// the protocol's field tables, at the server versions where their layouts
// differ; the messages it skips; and bad input that must come back as a
// failure naming the field, never a crash.
#include "ibkr/tws/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_tws.h"
#include "ibkr/tws/wire.h"
#include "sample_frames.h"

namespace quorvane::tws {
namespace {

using testing_support::Fields;
using testing_support::MAXDBL;
using testing_support::MAXINT;
using testing_support::payload_of;
using testing_support::open_order_frame;
using testing_support::contract_data_frame;

// Decodes a frame and expects a message of type T.
template <typename T>
T decoded_as(const Fields& fields, int v = 193) {
    // Decodes at server version v, 193 by default, and unwraps both variant layers; a
    // DecodeFailure or another message type is recorded as a test failure and a default T
    // returned, so the test carries on with its later checks.
    Decoded d = decode_message(payload_of(fields), v);
    if (auto* failure = std::get_if<DecodeFailure>(&d)) {
        ADD_FAILURE() << "decode failed: " << failure->reason;
        return T{};
    }
    auto& message = std::get<IncomingMessage>(d);
    if (!std::holds_alternative<T>(message)) {
        ADD_FAILURE() << "decoded as another message type (index " << message.index() << ")";
        return T{};
    }
    return std::get<T>(message);
}

// The opposite helper: returns the failure, and flags the test when the payload decodes.
DecodeFailure failure_of(std::string_view payload, int v = 193) {
    Decoded d = decode_message(payload, v);
    if (auto* failure = std::get_if<DecodeFailure>(&d)) return *failure;
    ADD_FAILURE() << "decoded although the input is bad";
    return {};
}

// Debug lines written while decoding (the test program turns them on).
std::string debug_lines_of(const Fields& fields, int v) {
    ::testing::internal::CaptureStderr();
    (void)decode_message(payload_of(fields), v);
    // Decoder debug output goes to stderr, so it is captured around one decode for checks such as
    // looking for "left over".
    return ::testing::internal::GetCapturedStderr();
}

// MAX_FIELDS + 1 NUL bytes after the id make that many empty fields; the decode must fail on the
// count, and the expected reason quotes the limit as 100000.
TEST(Decode, AMessageOfTooManyFieldsIsAFaultNotAnAllocation) {
    std::string payload = "4";  // ERR_MSG, then nothing but empty fields
    payload.append(MAX_FIELDS + 1, '\0');
    const DecodeFailure failure = failure_of(payload);
    EXPECT_EQ(failure.reason, "message has more than 100000 fields");
}

// Field counts of the plain open-order fixture per server version, without the message id, hence
// the minus one. They do not rise steadily: 176 has one field more than 177 to 182, and fields are
// added again from 183 on.
TEST(OpenOrder, FieldCountsOfThePlainFixtureMatchTheNotes) {
    const auto expected = [](int v) {
        if (v == 176) return 127;
        if (v <= 182) return 126;
        if (v == 183) return 127;
        if (v == 184) return 128;
        if (v <= 188) return 129;
        if (v <= 192) return 130;
        return 132;
    };
    for (int v = 176; v <= 193; ++v) {
        EXPECT_EQ(static_cast<int>(open_order_frame(v, false).size()) - 1, expected(v)) << "server version " << v;
    }
}

// A server version paired with whether the fixture includes the optional groups.
class OpenOrderAtVersion : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(OpenOrderAtVersion, DecodesEveryFieldAndConsumesAllOfThem) {
    const auto [v, groups] = GetParam();
    const Fields frame = open_order_frame(v, groups);
    const OpenOrder o = decoded_as<OpenOrder>(frame, v);

    EXPECT_EQ(o.contract.con_id, 265598);
    EXPECT_EQ(o.contract.symbol, "AAPL");
    EXPECT_EQ(o.contract.sec_type, "STK");
    EXPECT_EQ(o.contract.exchange, "SMART");
    EXPECT_EQ(o.contract.currency, "USD");
    EXPECT_EQ(o.contract.local_symbol, "AAPL");
    EXPECT_EQ(o.contract.trading_class, "NMS");
    EXPECT_EQ(o.order.order_id, 42);
    EXPECT_EQ(o.order.action, "BUY");
    EXPECT_EQ(o.order.total_quantity, 100.0);
    // The fixture with groups uses another order type, so the order type shows which variant was
    // decoded.
    EXPECT_EQ(o.order.order_type, groups ? "PEG BENCH" : "LMT");
    EXPECT_EQ(o.order.lmt_price, 150.25);
    EXPECT_EQ(o.order.aux_price, std::nullopt);
    EXPECT_EQ(o.order.tif, "DAY");
    EXPECT_EQ(o.order.account, "DU123456");
    EXPECT_EQ(o.order.open_close, "O");
    EXPECT_EQ(o.order.order_ref, "my-ref");
    EXPECT_EQ(o.order.client_id, 7);
    EXPECT_EQ(o.order.perm_id, 1234567890123);
    EXPECT_TRUE(o.order.outside_rth);
    EXPECT_EQ(o.order.good_till_date, "20240131 16:00:00");
    // The order state comes after every group but the last ones: a group
    // read wrongly shifts these.
    EXPECT_EQ(o.state.status, "Submitted");
    EXPECT_EQ(o.state.commission, 1.25);
    EXPECT_EQ(o.state.min_commission, std::nullopt);
    EXPECT_EQ(o.state.commission_currency, "USD");
    EXPECT_EQ(o.state.warning_text, "caf\xC3\xA9 warning");

    // Nothing left over, and one field less is a truncated message.
    EXPECT_EQ(debug_lines_of(frame, v).find("left over"), std::string::npos);
    // Dropping the last field must fail as truncated, which shows every field of the layout is
    // read.
    Fields truncated = frame;
    truncated.pop_back();
    EXPECT_NE(failure_of(payload_of(truncated), v).reason.find("ends before field"), std::string::npos);
}

// Versions taken where the layout changes, each with and without groups.
INSTANTIATE_TEST_SUITE_P(Versions, OpenOrderAtVersion,
                         ::testing::Combine(::testing::Values(176, 177, 183, 184, 185, 187, 189, 192, 193),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // Names such as V183WithGroups or V176Plain.
                             return "V" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "WithGroups" : "Plain");
                         });

// What makes the "nothing left over" checks above mean something.
TEST(OpenOrder, ExtraFieldsAreReadPastWithADebugLine) {
    // One extra field at the end must not fail the decode; it is reported in the debug output
    // instead.
    Fields f = open_order_frame(193, false);
    f.push_back("from a newer layout");
    EXPECT_EQ(decoded_as<OpenOrder>(f).order.order_id, 42);
    EXPECT_NE(debug_lines_of(f, 193).find("OPEN_ORDER: 1 field(s) left over"), std::string::npos);
}

TEST(OpenOrder, UnknownConditionTypeCannotBeSkipped) {
    Fields f = open_order_frame(193, true);
    // The conditions count 6, then the first condition: type 1, "a".
    const Fields start = {"6", "1", "a"};
    // Finds the conditions by the sequence count 6, type 1, "a" and sets the type to 2, which the
    // decoder has no layout for, so the decode must fail.
    const auto count = std::search(f.begin(), f.end(), start.begin(), start.end());
    ASSERT_NE(count, f.end());
    *(count + 1) = "2";
    EXPECT_NE(failure_of(payload_of(f)).reason.find("unknown type 2"), std::string::npos);
}

TEST(OpenOrder, ACountLargerThanTheMessageIsAFault) {
    Fields f = open_order_frame(193, false);
    // Index 70 of the plain version 193 fixture is the comboLegs count; a count beyond what the
    // message holds must fail naming that count, with message id 5.
    f[70] = "1000000000";  // comboLegs count
    const DecodeFailure failure = failure_of(payload_of(f));
    EXPECT_EQ(failure.message_id, 5);
    EXPECT_NE(failure.reason.find("comboLegs count"), std::string::npos) << failure.reason;
}

// ---- CONTRACT_DATA ------------------------------------------------------------

TEST(ContractData, FieldCountsMatchTheNotes) {
    // Counts without the message id: one field is added at 182 and another at 186.
    EXPECT_EQ(contract_data_frame(176).size() - 1, 41u);
    EXPECT_EQ(contract_data_frame(181).size() - 1, 41u);
    EXPECT_EQ(contract_data_frame(182).size() - 1, 42u);
    EXPECT_EQ(contract_data_frame(185).size() - 1, 42u);
    EXPECT_EQ(contract_data_frame(186).size() - 1, 43u);
    EXPECT_EQ(contract_data_frame(193).size() - 1, 43u);
}

TEST(ContractData, DecodesAtEachLayout) {
    // The versions where the layout changes, plus the newest.
    for (int v : {176, 182, 186, 193}) {
        SCOPED_TRACE(v);
        const Fields frame = contract_data_frame(v);
        const auto m = decoded_as<ContractDataMessage>(frame, v);
        EXPECT_EQ(m.req_id, 1000000005);
        const ContractDetails& d = m.details;
        EXPECT_EQ(d.contract.symbol, "AAPL");
        EXPECT_EQ(d.contract.con_id, 265598);
        EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
        EXPECT_EQ(d.contract.currency, "USD");
        // An empty multiplier stays an empty string.
        EXPECT_EQ(d.contract.multiplier, "");
        EXPECT_EQ(d.min_tick, 0.01);
        EXPECT_EQ(d.long_name, "APPLE INC \xC3\x86");
        EXPECT_EQ(d.trading_hours, (std::vector<std::string>{"20240102:0400-20240102:2000", "20240103:CLOSED"}));
        EXPECT_EQ(d.sec_id_list, (std::vector<std::pair<std::string, std::string>>{{"ISIN", "US0378331005"}}));
        EXPECT_EQ(d.stock_type, "COMMON");
        EXPECT_EQ(d.suggested_size_increment, 100.0);
        // No field may be left over at any of these layouts.
        EXPECT_EQ(debug_lines_of(frame, v).find("left over"), std::string::npos);
    }
}

TEST(ContractData, FundGroupAndIneligibilityReasons) {
    // The FUND variant with ineligibility reasons, which come back as pairs.
    const auto fund = decoded_as<ContractDataMessage>(contract_data_frame(193, "FUND", true), 193);
    EXPECT_EQ(fund.details.contract.sec_type, "FUND");
    EXPECT_EQ(fund.details.ineligibility_reasons,
              (std::vector<std::pair<std::string, std::string>>{{"7", "not eligible"}}));
    // Below 179 a FUND contract carries no fund group.
    const auto old = decoded_as<ContractDataMessage>(contract_data_frame(178, "FUND"), 178);
    // stock_type still holds its usual value, so nothing was shifted by a fund group that the
    // layout below 179 lacks.
    EXPECT_EQ(old.details.stock_type, "COMMON");
}

TEST(ContractData, TruncatedAnswerKeepsItsRequestId) {
    Fields f = contract_data_frame(193);
    // Twenty fields reach past the request id, so the failure still reports message 10 and the
    // request it answered.
    f.resize(20);
    const DecodeFailure failure = failure_of(payload_of(f));
    EXPECT_EQ(failure.message_id, 10);
    EXPECT_EQ(failure.request_id, 1000000005);
}

// ---- Short messages -----------------------------------------------------------

TEST(ShortMessages, ErrorMessageWithEscapesAndLatin1) {
    // Error 200 is a refusal, not informational.
    const auto e = decoded_as<ErrorMessage>(
        {"4", "2", "1000000001", "200", "No security definition has been found for the request", ""});
    EXPECT_EQ(e.id, 1000000001);
    EXPECT_EQ(e.code, 200);
    EXPECT_EQ(e.message, "No security definition has been found for the request");
    EXPECT_FALSE(e.is_informational());

    const auto escaped = decoded_as<ErrorMessage>(
        {"4", "2", "42", "201", "Order rejected - caf\\u00e9 \\ud83d\\ude00 \\ud800x", "{\"reason\":\"\\u00e9\"}"});
    EXPECT_EQ(escaped.message, "Order rejected - caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBDx");
    EXPECT_EQ(escaped.advanced_order_reject_json, "{\"reason\":\"\xC3\xA9\"}");

    // A byte that is not valid UTF-8 is read as Latin-1 and converted to UTF-8; to_string prefixes
    // the code.
    const auto latin1 = decoded_as<ErrorMessage>({"4", "2", "-1", "2104", "Marktdaten \xE9", ""});
    EXPECT_EQ(latin1.message, "Marktdaten \xC3\xA9");
    EXPECT_TRUE(latin1.is_informational());
    EXPECT_EQ(latin1.to_string(), "TWS error 2104: Marktdaten \xC3\xA9");
}

TEST(ShortMessages, InformationalCodes) {
    // Codes that must count as informational; the second list holds codes that must not, including
    // the market data refusals named below.
    for (int code : {202, 399, 404, 1100, 1101, 1102, 1300, 2100, 2103, 2104, 2106, 2107, 2108, 2119, 2137, 2157,
                     2158, 2199, 10090, 10167}) {
        EXPECT_TRUE(is_informational_code(code)) << code;
    }
    // Market data refusals end their line: 354 and 10089 not subscribed,
    // 10186 no delayed data either, 101 too many lines, 102 duplicate id.
    for (int code : {103, 110, 135, 161, 200, 201, 203, 321, 322, 326, 434, 435, 2200, 10147, 10148, 354, 10089,
                     10186, 101, 102}) {
        EXPECT_FALSE(is_informational_code(code)) << code;
    }
}

TEST(ShortMessages, IdsAccountsAndEndMarkers) {
    EXPECT_EQ(decoded_as<NextValidId>({"9", "1", "4711"}).order_id, 4711);
    // Empty entries in the account list are dropped, and an empty field gives an empty list.
    EXPECT_EQ(decoded_as<ManagedAccounts>({"15", "1", "DU111,,DU222,"}).accounts,
              (std::vector<std::string>{"DU111", "DU222"}));
    EXPECT_EQ(decoded_as<ManagedAccounts>({"15", "1", ""}).accounts, std::vector<std::string>{});
    EXPECT_EQ(decoded_as<AccountSummaryEndMessage>({"64", "1", "1000000002"}).req_id, 1000000002);
    EXPECT_EQ(decoded_as<ContractDataEndMessage>({"52", "1", "1000000005"}).req_id, 1000000005);
    // End markers carry nothing to check: decoding to the right type is the test.
    decoded_as<PositionEnd>({"62", "1"});
    decoded_as<OpenOrderEnd>({"53", "1"});
}

TEST(ShortMessages, AccountSummaryRow) {
    const auto m = decoded_as<AccountSummaryMessage>({"63", "1", "1000000002", "DU111", "NetLiquidation", "100250.75", "USD"});
    EXPECT_EQ(m.req_id, 1000000002);
    EXPECT_EQ(m.row, (AccountSummaryRow{"DU111", "NetLiquidation", "100250.75", "USD"}));
    const auto no_currency = decoded_as<AccountSummaryMessage>({"63", "1", "1000000002", "DU111", "AccountType", "INDIVIDUAL", ""});
    // An empty currency stays an empty string.
    EXPECT_EQ(no_currency.row.currency, "");
}

TEST(ShortMessages, PositionByMessageVersion) {
    // Message version 3: account, contract fields, trading class, then position and average cost.
    const auto p3 = decoded_as<PositionRow>(
        {"61", "3", "DU111", "265598", "AAPL", "STK", "", "0", "", "", "NASDAQ", "USD", "AAPL", "NMS", "-100", "150.5"});
    EXPECT_EQ(p3.account, "DU111");
    EXPECT_EQ(p3.contract.con_id, 265598);
    EXPECT_EQ(p3.contract.symbol, "AAPL");
    EXPECT_EQ(p3.contract.exchange, "NASDAQ");
    EXPECT_EQ(p3.contract.trading_class, "NMS");
    EXPECT_EQ(p3.position, -100.0);
    EXPECT_EQ(p3.avg_cost, 150.5);

    // Version 1: no tradingClass, no avgCost.
    const auto p1 = decoded_as<PositionRow>({"61", "1", "DU111", "8314", "IBM", "STK", "", "0", "", "", "", "USD", "IBM", "0.5"});
    EXPECT_EQ(p1.contract.trading_class, "");
    EXPECT_EQ(p1.position, 0.5);
    // The absent average cost reads as 0.0.
    EXPECT_EQ(p1.avg_cost, 0.0);
}

TEST(ShortMessages, OrderStatusWithDecimalSentinels) {
    const auto s = decoded_as<OrderStatus>(
        {"3", "42", "Filled", "100", "0", "150.25", "9223372036854775000", "0", "150.25", "7", "", "0"});
    EXPECT_EQ(s.order_id, 42);
    EXPECT_EQ(s.status, "Filled");
    EXPECT_EQ(s.filled, 100.0);
    EXPECT_EQ(s.remaining, 0.0);
    EXPECT_EQ(s.avg_fill_price, 150.25);
    // perm_id must hold a value beyond 32 bits.
    EXPECT_EQ(s.perm_id, 9223372036854775000);
    EXPECT_EQ(s.client_id, 7);

    // Each spelling of unset for filled reads as NaN: empty, the largest int, the largest and
    // smallest long, MAXDBL and the largest double written out; the fields after it must stay in
    // place.
    for (const std::string& unset : std::vector<std::string>{"", "2147483647", "9223372036854775807",
                                                             "-9223372036854775808", MAXDBL,
                                                             "1.7976931348623157e+308"}) {
        const auto u = decoded_as<OrderStatus>({"3", "42", "Submitted", unset, "12.5", "0", "1", "0", "0", "7", "locate", "0"});
        EXPECT_TRUE(std::isnan(u.filled)) << unset;
        EXPECT_EQ(u.remaining, 12.5);
        EXPECT_EQ(u.why_held, "locate");
    }
}

TEST(ShortMessages, PnlWithMissingValues) {
    // PnL values are optional: MAXDBL reads as absent.
    const auto m = decoded_as<PnLMessage>({"94", "1000000004", "125.5", MAXDBL, "-3.25"});
    EXPECT_EQ(m.req_id, 1000000004);
    EXPECT_EQ(m.pnl, (PnL{125.5, std::nullopt, -3.25}));
    // Empty text and the largest double in exponent form read as absent too; 0 stays a real zero.
    const auto python = decoded_as<PnLMessage>({"94", "1000000004", "", "1.7976931348623157e+308", "0"});
    EXPECT_EQ(python.pnl, (PnL{std::nullopt, std::nullopt, 0.0}));
}

// Numbers are read to the same double whichever way they are written: plain
// decimals take a shorter path than the rest, and both must agree with
// from_chars bit for bit; text that is not a number is still refused.
TEST(Numbers, ReadAsFromCharsReadsThem) {
    std::vector<std::string> texts = {"0",       "0.0",   "-0.0",  "150.25",    "0.1",   "0.3",   "186.2",
                                      "1e-05",   "1.0E-5", "1.0E7", "Infinity", "-Infinity",
                                      "9007199254740992", "9007199254740993", "12345678901234567890.5",
                                      "0.1234567890123456789012", "0.12345678901234567890123", "007.50",
                                      "1.7976931348623157E308"};
    // Xorshift with shifts 13, 7 and 17 from a fixed seed, so the generated texts are the same on
    // every run.
    uint64_t state = 0x9e3779b97f4a7c15ULL;  // a fixed sequence of random-looking decimals
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t digits = next() % 10000000000000000ULL;  // up to 16 digits: both sides of 2^53
        // The point position runs 0..16; zero leaves an integer.
        const int point = static_cast<int>(next() % 17);
        std::string text = std::to_string(digits);
        if (point > 0) {
            // When the point would fall before the first digit, zeros are put in front so one
            // stays before it: 42 with point 3 becomes 0042, then 0.042.
            if (text.size() <= static_cast<std::size_t>(point)) text.insert(0, point - text.size() + 1, '0');
            text.insert(text.size() - point, ".");
        }
        if (next() % 2) text.insert(0, "-");
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_TRUE(ec == std::errc() && ptr == text.data() + text.size()) << text;
        const auto pnl = decoded_as<PnLMessage>({"94", "1", text, text, text});
        // Text equal to the largest double is the unset sentinel and must read as absent instead
        // of being compared.
        if (expected == std::numeric_limits<double>::max()) {  // the unset sentinel
            EXPECT_FALSE(pnl.pnl.daily_pnl.has_value());
            continue;
        }
        ASSERT_TRUE(pnl.pnl.daily_pnl.has_value()) << text;
        // Compared as bit patterns, so -0.0 against 0.0 or a difference in the last bit would
        // fail.
        EXPECT_EQ(std::bit_cast<uint64_t>(*pnl.pnl.daily_pnl), std::bit_cast<uint64_t>(expected)) << text;
    }
    // Each of these is refused, with the failure carrying message id 94.
    for (const std::string bad : {"-", "1.2.3", "+1", "1,5", " 1", "0x10", "1e", "--1"}) {
        EXPECT_EQ(failure_of(payload_of({"94", "1", bad, "0", "0"})).message_id, 94) << bad;
    }
}

TEST(ShortMessages, SymbolSamples) {
    // Per description: contract fields, a count of derivative types and their names, then
    // description and issuer id; the second has a count of 0.
    const auto m = decoded_as<SymbolSamplesMessage>({"79", "1000000003", "2",
                                                     "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT", "WAR", "APPLE INC", "",
                                                     "38708077", "AAPL", "STK", "MEXI", "MXN", "0", "APPLE INC", "e1"});
    EXPECT_EQ(m.req_id, 1000000003);
    ASSERT_EQ(m.descriptions.size(), 2u);
    EXPECT_EQ(m.descriptions[0].contract.con_id, 265598);
    EXPECT_EQ(m.descriptions[0].contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(m.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
    EXPECT_EQ(m.descriptions[0].contract.description, "APPLE INC");
    EXPECT_EQ(m.descriptions[1].contract.currency, "MXN");
    EXPECT_EQ(m.descriptions[1].contract.issuer_id, "e1");
    EXPECT_EQ(decoded_as<SymbolSamplesMessage>({"79", "1000000003", "0"}).descriptions.size(), 0u);
}

// ---- Market data ---------------------------------------------------------------

struct TickPriceCase {
    const char* name;
    Fields fields;
    TickPriceMessage expected;
};

// Lets GoogleTest print the case name instead of the bytes of the case.
void PrintTo(const TickPriceCase& c, std::ostream* os) { *os << c.name; }

// Each row: fields as sent, then the expected request id with tick type, price, size and attribute
// mask.
const TickPriceCase TICK_PRICE_CASES[] = {
    // Live bid and ask with their companion sizes and canAutoExecute.
    {"Bid", {"1", "6", "8001", "1", "186.25", "300", "1"}, {8001, {1, 186.25, 300.0, 1}}},
    {"Ask", {"1", "6", "8001", "2", "186.27", "0.5", "1"}, {8001, {2, 186.27, 0.5, 1}}},
    {"Last", {"1", "6", "8001", "4", "186.26", "100", "0"}, {8001, {4, 186.26, 100.0, 0}}},
    // The attribute mask is kept whole: pastLimit and preOpen are bits 1 and 2.
    {"PreOpenPastLimitBid", {"1", "6", "8001", "1", "10.5", "1", "6"}, {8001, {1, 10.5, 1.0, 6}}},
    // No current quote: -1 with size 0 is passed on as sent.
    {"NoBid", {"1", "6", "8001", "1", "-1", "0", "0"}, {8001, {1, -1.0, 0.0, 0}}},
    {"ZeroAsk", {"1", "6", "8001", "2", "0", "0", "0"}, {8001, {2, 0.0, 0.0, 0}}},
    // Unset price and size (MAXDBL, Long.MAX) read as absent; an empty price as 0.
    {"UnsetPriceAndSize", {"1", "6", "8001", "4", MAXDBL, "9223372036854775807", "0"}, {8001, {4, std::nullopt, std::nullopt, 0}}},
    {"EmptyPrice", {"1", "6", "8001", "1", "", "", "0"}, {8001, {1, 0.0, std::nullopt, 0}}},
    // Delayed bid, ask and last carry their sizes too.
    {"DelayedBid", {"1", "6", "8002", "66", "185.1", "200", "0"}, {8002, {66, 185.1, 200.0, 0}}},
    {"DelayedAsk", {"1", "6", "8002", "67", "185.2", "400", "0"}, {8002, {67, 185.2, 400.0, 0}}},
    {"DelayedLast", {"1", "6", "8002", "68", "185.15", "10", "0"}, {8002, {68, 185.15, 10.0, 0}}},
    // The size of a close (live 9, delayed 75) or a high means nothing.
    {"CloseSizeDropped", {"1", "6", "8001", "9", "184.9", "0", "0"}, {8001, {9, 184.9, std::nullopt, 0}}},
    {"DelayedClose", {"1", "6", "8002", "75", "184.9", "0", "0"}, {8002, {75, 184.9, std::nullopt, 0}}},
    {"HighSizeDropped", {"1", "6", "8001", "6", "190", "12", "0"}, {8001, {6, 190.0, std::nullopt, 0}}},
    // Older message versions: no mask below 3, no size below 2.
    {"Version2", {"1", "2", "8001", "1", "186.25", "300"}, {8001, {1, 186.25, 300.0, 0}}},
    {"Version1", {"1", "1", "8001", "2", "186.27"}, {8001, {2, 186.27, std::nullopt, 0}}},
};

class TickPrices : public ::testing::TestWithParam<TickPriceCase> {};

TEST_P(TickPrices, DecodeByTheTable) {
    // The layout follows the message version inside the frame, so server versions 176 and 193 must
    // decode alike.
    for (int v : {176, 193}) EXPECT_EQ(decoded_as<TickPriceMessage>(GetParam().fields, v), GetParam().expected) << v;
}

INSTANTIATE_TEST_SUITE_P(Cases, TickPrices, ::testing::ValuesIn(TICK_PRICE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarketData, TickSizesIncludingUnsetAndDelayed) {
    const struct {
        Fields fields;
        TickSizeMessage expected;
    } cases[] = {
        {{"2", "6", "8001", "0", "300"}, {8001, {0, 300.0}}},
        {{"2", "6", "8001", "3", "0.25"}, {8001, {3, 0.25}}},
        {{"2", "6", "8001", "5", ""}, {8001, {5, std::nullopt}}},
        {{"2", "6", "8001", "8", "2147483647"}, {8001, {8, std::nullopt}}},
        {{"2", "6", "8002", "69", "100"}, {8002, {69, 100.0}}},
        {{"2", "6", "8002", "70", "9223372036854775807"}, {8002, {70, std::nullopt}}},
        {{"2", "6", "8002", "71", "-1"}, {8002, {71, -1.0}}},
    };
    // Empty and both largest-integer sentinels read as absent, while -1 stays a value; the tick
    // type labels a failure.
    for (const auto& c : cases) EXPECT_EQ(decoded_as<TickSizeMessage>(c.fields), c.expected) << c.fields[3];
}

TEST(MarketData, LineParametersAndDataType) {
    EXPECT_EQ(decoded_as<TickReqParamsMessage>({"81", "8001", "0.01", "9c0001", "3"}),
              (TickReqParamsMessage{8001, {0.01, "9c0001", 3}}));
    // A minimum tick is a real number (one peer reads it as an integer).
    EXPECT_EQ(decoded_as<TickReqParamsMessage>({"81", "8001", "0.0001", "", "0"}).params.min_tick, 0.0001);
    // Every market data type 1..4 passes through as sent.
    for (int type : {1, 2, 3, 4}) {
        EXPECT_EQ(decoded_as<MarketDataTypeMessage>({"58", "1", "8001", std::to_string(type)}),
                  (MarketDataTypeMessage{8001, {type}}));
    }
}

TEST(MarketData, BadTicksFailWithTheirRequestId) {
    // A bad price still reports the request id, which comes before it.
    const DecodeFailure price = failure_of(payload_of({"1", "6", "8001", "1", "abc", "1", "1"}));
    EXPECT_EQ(price.message_id, 1);
    EXPECT_EQ(price.request_id, 8001);
    EXPECT_NE(price.reason.find("price"), std::string::npos) << price.reason;
    // A size tick cut off before its size fails but keeps the request id.
    const DecodeFailure size = failure_of(payload_of({"2", "6", "8001", "0"}));
    EXPECT_EQ(size.request_id, 8001);
    const DecodeFailure params = failure_of(payload_of({"81", "8001", "x", "", "0"}));
    EXPECT_EQ(params.message_id, 81);
}

TEST(SkippedMessages, AreReadPastWhateverTheyHold) {
    const std::vector<Fields> skipped = {
        {"11", "1000000009", "42", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL", "NMS", "0001f4e8.65a4b1c2.01.01"},
        {"55", "1", "1000000009"},
        {"59", "1", "0001f4e8.65a4b1c2.01.01", "1.0", "USD", MAXDBL, MAXDBL, ""},
        {"100", "1", "1234567890123", "0", "-42"},
        {"101", "garbage"},
        {"102"},
        {"18", "1", "2", "3"},
        {"49", "1", "1704205800"},
        {"45", "6", "8001", "49", "0"},
        {"46", "6", "8001", "45", "1704205800"},
        {"21", "6", "8001", "10", "1", "0.25", "0.5"},
        {"47", "6", "8001", "38", "1.0", "x"},
        {"57", "1", "8001"},
        {"91", "8001", "265598", "ISLAND"},
        {"999", "x"},
    };
    // Each frame must come back as Skipped with its own message id, whatever it holds, an unknown
    // id included.
    for (const Fields& f : skipped) EXPECT_EQ(decoded_as<Skipped>(f).message_id, std::stoi(f[0]));
}

// ---- Bad input ----------------------------------------------------------------

struct BadInput {
    const char* name;
    std::string payload;
    const char* reason;  // a part of the failure text
    std::optional<int> request_id;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Only a part of the reason is matched; the request id must stay unset when the failure comes
// before it.
TEST_P(BadInputs, FailNamingTheFault) {
    const BadInput& c = GetParam();
    const DecodeFailure failure = failure_of(c.payload);
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
    EXPECT_EQ(failure.request_id, c.request_id);
}

// UnterminatedField gives an explicit length so the payload ends in the digits with no closing
// NUL. HugeCount uses the largest int as a count, which cannot fit the message.
INSTANTIATE_TEST_SUITE_P(
    Decoder, BadInputs,
    ::testing::Values(
        BadInput{"Empty", "", "empty message", std::nullopt},
        BadInput{"UnterminatedField", std::string("3\0" "42", 4), "does not end with a NUL", std::nullopt},
        BadInput{"IdNotANumber", payload_of({"abc", "1"}), "message id is not a number", std::nullopt},
        BadInput{"TruncatedStatus", payload_of({"3", "42", "Filled"}), "ORDER_STATUS ends before field 3 (filled)",
                 std::nullopt},
        BadInput{"IntegerWithText", payload_of({"9", "1", "12x"}), "field 2 (orderId): not an integer",
                 std::nullopt},
        BadInput{"IntegerOverflow", payload_of({"9", "1", "99999999999"}), "not an integer", std::nullopt},
        BadInput{"QuantityNotADecimal",
                 payload_of({"61", "3", "DU1", "1", "A", "STK", "", "0", "", "", "", "USD", "A", "", "lots", "1"}),
                 "field 14 (position): not a decimal", std::nullopt},
        BadInput{"ContractDataCutShort", payload_of({"10", "7", "A"}), "ends before field", 7},
        BadInput{"SummaryTruncated", payload_of({"63", "1", "1000000002", "DU1"}), "ACCOUNT_SUMMARY ends before",
                 1000000002},
        BadInput{"BadRequestId", payload_of({"64", "1", "x"}), "(reqId): not an integer", std::nullopt},
        BadInput{"NegativeCount", payload_of({"79", "1000000003", "-1"}), "count -1 does not fit", 1000000003},
        BadInput{"HugeCount", payload_of({"79", "1000000003", "2147483647"}), "does not fit", 1000000003},
        BadInput{"ErrorAsBareText", payload_of({"4", "1", "some text"}), "bare text", std::nullopt},
        BadInput{"PnlNotANumber", payload_of({"94", "1000000004", "1,5", "0", "0"}), "(dailyPnL): not a number",
                 1000000004}),
    [](const auto& info) { return std::string(info.param.name); });

// A 5000-byte value quoted in the failure must be cut so the reason stays under 200 characters.
TEST(BadInput, LongValuesAreShortenedInTheFailure) {
    const std::string junk(5000, 'z');
    const DecodeFailure failure = failure_of(payload_of({"9", "1", junk}));
    EXPECT_LT(failure.reason.size(), 200u);
}

}  // namespace
}  // namespace quorvane::tws
