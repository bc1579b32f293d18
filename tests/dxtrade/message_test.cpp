// Decoding envelopes into messages: type routing, body records, the order
// fill-in rules and what becomes Unknown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dxtrade/debug_capture.h"
#include "dxtrade/envelope.h"

namespace quorvane::dxtrade {
namespace {

using testing_support::captured_debug;
using ::testing::HasSubstr;
using M = DxTradeMessage;

// On a parse failure it records a test failure but still returns an Unknown, so the caller's
// checks run without crashing.
M decode(const std::string& text) {
    auto envelope = parse_envelope(text);
    EXPECT_TRUE(envelope.ok()) << text;
    if (!envelope.ok()) return M{M::Unknown{"<no envelope>", nullptr}};
    return std::move(envelope).value().into_message(1'700'000'000'000);
}

// type and body are spliced in verbatim, and account is raw JSON: a string needs its own quotes,
// as in R"("ACC1")", while "77" is a number. An empty account leaves accountId out, so
// envelope("QUOTE", "[]") gives {"type":"QUOTE","body":[]}.
std::string envelope(const std::string& type, const std::string& body, const std::string& account = "") {
    std::string text = R"({"type":")" + type + R"(","body":)" + body;
    if (!account.empty()) text += R"(,"accountId":)" + account;
    return text + "}";
}

// Bodies that cannot be read give Unknown, keeping type and body, and say why.
struct UnreadableCase {
    std::string type;
    std::string body;
    // Only a prefix of the logged reason is matched, because some messages carry parser detail
    // after it.
    std::string line;  // part of the expected debug line
};

class Unreadable : public ::testing::TestWithParam<UnreadableCase> {};

// Each unreadable body must still give Unknown with the original type and a non-null body, and
// must log its reason.
TEST_P(Unreadable, GivesUnknownWithReason) {
    const UnreadableCase& c = GetParam();
    M message;
    std::string log = captured_debug([&] { message = decode(envelope(c.type, c.body)); });
    ASSERT_TRUE(message.is<M::Unknown>());
    EXPECT_EQ(message.as<M::Unknown>().type, c.type);
    EXPECT_FALSE(message.as<M::Unknown>().body.is_null());
    EXPECT_THAT(log, HasSubstr(c.line));
}

// One bad member makes the whole body fail (for example, a valid quote followed by a numeric
// symbol). An array-form quote with six items fails, while the five-item form below is accepted. A
// duplicate key inside a body is an error. Test names add the index because some types repeat.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Unreadable,
    ::testing::Values(
        UnreadableCase{"QUOTE", R"([{"symbol":"A","date":1.5}])", "[ws] Failed to parse QUOTE body: "},
        UnreadableCase{"QUOTE", R"([{"symbol":"A","date":1e3}])", "[ws] Failed to parse QUOTE body: "},
        UnreadableCase{"QUOTE", R"([{"symbol":"A"},{"symbol":7}])", "[ws] Failed to parse QUOTE body: "},
        UnreadableCase{"QUOTE", R"({"symbol":"A"})", "[ws] Failed to parse QUOTE body: "},
        UnreadableCase{"QUOTE", R"([["A",1,2,3,4,5]])", "[ws] Failed to parse QUOTE body: "},
        UnreadableCase{"TRADE", R"([{"symbol":"A","volume":2.5}])", "[ws] Failed to parse TRADE body: "},
        UnreadableCase{"SUMMARY", R"([{"dayHigh":"x"}])", "[ws] Failed to parse SUMMARY body: "},
        UnreadableCase{"ORDERS", R"([{"status":"A","status":"B"}])",
                       "[ws] Failed to parse ORDERS body: duplicate field `status`"},
        UnreadableCase{"POSITIONS", R"([{"quantity":"12"}])", "[ws] Failed to parse POSITIONS body: "},
        UnreadableCase{"ACCOUNTS", R"({"availableAccounts":[{"accountCode":"X"}]})",
                       "[ws] Failed to parse ACCOUNTS body: missing field `id`"},
        UnreadableCase{"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1"}})",
                       "[ws] Failed to parse ACCOUNT_METRICS body: "},
        UnreadableCase{"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})",
                       "[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: "},
        UnreadableCase{"INSTRUMENTS", R"([{"precision":1.5}])", "[ws] Failed to parse INSTRUMENTS body: "},
        UnreadableCase{"CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"1":{"STOCK":2}}})",
                       "[ws] Failed to parse CMEG_DEFAULT_BROKERAGE_ROUTING: "},
        UnreadableCase{"USER_SETTINGS", R"({"settings":{"a":"x","b":1}})", "[ws] Failed to parse USER_SETTINGS: "},
        UnreadableCase{"USER_SETTINGS", R"({})", "[ws] Failed to parse USER_SETTINGS: missing field `settings`"},
        UnreadableCase{"SHORT_LOCATE_ORDER", R"([{"state":"EXPIRED"}])",
                       "[ws] Failed to parse SHORT_LOCATE_ORDER body: missing field `orderId`"},
        UnreadableCase{"SHORT_LOCATE_QUOTE", R"({"id":"1","quantity":2.5})",
                       "[ws] Failed to parse SHORT_LOCATE_QUOTE body: "},
        UnreadableCase{"SHORT_LOCATE_STATUS", R"({"status":"QUOTED"})",
                       "[ws] Failed to convert SHORT_LOCATE_STATUS body to ShortLocateRequest"}),
    [](const auto& info) { return info.param.type + "_" + std::to_string(info.index); });;

// Type matching is case-sensitive: "quote" is not routed to Quotes.
TEST(Message, TypeIsMatchedExactly) {
    EXPECT_TRUE(decode(envelope("quote", "[]")).is<M::Unknown>());
    EXPECT_TRUE(decode(envelope("QUOTE", "[]")).is<M::Quotes>());
}

// A null allMetrics gives Unknown without a failure line, unlike an unreadable allMetrics. A
// numeric accountId of 77 comes back as the text "77".
TEST(Message, MetricsWithoutAllMetricsIsUnknownWithoutFailureLine) {
    M message;
    std::string log = captured_debug([&] { message = decode(envelope("ACCOUNT_METRICS", R"({"allMetrics":null})")); });
    EXPECT_TRUE(message.is<M::Unknown>());
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Failed")));

    message = decode(envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":100}})", "77"));
    ASSERT_TRUE(message.is<M::AccountMetrics>());
    EXPECT_EQ(message.as<M::AccountMetrics>().metrics.equity, 100.0);
    EXPECT_EQ(message.as<M::AccountMetrics>().account_id, "77");
}

// Members without a symbol are dropped rather than failing the body. The array form reads as
// symbol, bid, ask, mark and date. A body whose every member lacks a symbol still gives Quotes,
// just empty.
TEST(Message, QuotesMapMembersAndDropThoseWithoutSymbol) {
    M message = decode(envelope(
        "QUOTE", R"([{"bid":1.0},{"symbol":"MSFT","bid":1,"ask":2.5,"markPrice":2,"date":1700000000000},["AAPL",3,4,null,5]])"));
    ASSERT_TRUE(message.is<M::Quotes>());
    const auto& quotes = message.as<M::Quotes>().quotes;
    ASSERT_EQ(quotes.size(), 2u);
    EXPECT_EQ(quotes[0], (PriceQuote{"MSFT", 1.0, 2.5, 2.0, 1700000000000}));
    EXPECT_EQ(quotes[1], (PriceQuote{"AAPL", 3.0, 4.0, std::nullopt, 5}));

    M only_bid = decode(envelope("QUOTE", R"([{"bid":1.0}])"));
    ASSERT_TRUE(only_bid.is<M::Quotes>());
    EXPECT_TRUE(only_bid.as<M::Quotes>().quotes.empty());
}

// A trade's last price lands in the mark slot and its time in the date slot, while volume and
// direction are not kept. A summary parses but contributes no quotes.
TEST(Message, TradesAndSummary) {
    M trades = decode(envelope("TRADE", R"([{"symbol":"A","last":9.5,"time":7,"volume":3,"lastDirection":-1},{"last":1}])"));
    ASSERT_TRUE(trades.is<M::Trades>());
    ASSERT_EQ(trades.as<M::Trades>().quotes.size(), 1u);
    EXPECT_EQ(trades.as<M::Trades>().quotes[0], (PriceQuote{"A", std::nullopt, std::nullopt, 9.5, 7}));

    M summary = decode(envelope("SUMMARY", R"([{"symbol":"A","dayHigh":2,"openInterest":5}])"));
    ASSERT_TRUE(summary.is<M::Summary>());
    EXPECT_TRUE(summary.as<M::Summary>().quotes.empty());
}

// First order: the negative quantity gives SELL and the missing account falls back to the
// envelope's "ACC1". The 999 ms of lastFillTime are dropped in the text. Second: an explicit side
// and account are kept as given, and modifiedTime 1000 ms shows as one second. Third: -0.0 gives
// BUY and an instruments array gives no instrument. Fourth: no quantity means no side, and the
// numeric orderId becomes "5".
TEST(Message, OrderFillIn) {
    M message = decode(envelope("ORDERS", R"([
        {"quantity":-5,"instruments":{"B":1,"A":2},"lastFillTime":1700000000999,"modifiedTime":0,"timeInForce":"DAY","createdTime":0},
        {"quantity":0,"modifiedTime":1000,"account":"own","instrument":"X","side":"SELL"},
        {"quantity":-0.0,"instruments":[1]},
        {"orderId":5}
    ])", R"("ACC1")"));
    ASSERT_TRUE(message.is<M::Orders>());
    const auto& m = message.as<M::Orders>();
    EXPECT_EQ(m.account_id, "ACC1");
    ASSERT_EQ(m.orders.size(), 4u);
    const Order& a = m.orders[0];
    EXPECT_EQ(a.account, "ACC1");
    EXPECT_EQ(a.side, "SELL");
    EXPECT_EQ(a.instrument, "A");
    EXPECT_EQ(a.tif, "DAY");
    EXPECT_EQ(a.issueTime, "1970-01-01T00:00:00Z");
    EXPECT_EQ(a.transactionTime, "2023-11-14T22:13:20Z");
    const Order& b = m.orders[1];
    EXPECT_EQ(b.account, "own");
    EXPECT_EQ(b.instrument, "X");
    EXPECT_EQ(b.side, "SELL");
    EXPECT_EQ(b.transactionTime, "1970-01-01T00:00:01Z");
    EXPECT_EQ(b.tif, std::nullopt);
    EXPECT_EQ(m.orders[2].side, "BUY");  // negative zero counts as not negative
    EXPECT_EQ(m.orders[2].instrument, std::nullopt);
    EXPECT_EQ(m.orders[3].side, std::nullopt);
    EXPECT_EQ(m.orders[3].orderId, "5");

    // Without an envelope accountId the order's account stays empty and account_id is "".
    M zero = decode(envelope("ORDERS", R"([{"quantity":0}])"));
    EXPECT_EQ(zero.as<M::Orders>().orders[0].side, "BUY");
    EXPECT_EQ(zero.as<M::Orders>().orders[0].account, std::nullopt);
    EXPECT_EQ(zero.as<M::Orders>().account_id, "");

    M empty = decode(envelope("ORDERS", "[]", "123"));
    EXPECT_EQ(empty.as<M::Orders>().account_id, "123");  // numeric id as text
}

// The id comes only from a string accountId inside the body. The envelope's "ENV" is never used,
// and any other body shape gives an empty id but still AccountSwitched. The log line appears even
// when the id is empty.
TEST(Message, AccountSwitchedTakesOnlyAStringFromItsBody) {
    struct Case {
        std::string body;
        std::string id;
    };
    for (const Case& c : std::vector<Case>{{R"({"accountId":"A9"})", "A9"},
                                           {R"({"accountId":42})", ""},
                                           {R"("A9")", ""},
                                           {"null", ""}}) {
        M message;
        std::string log = captured_debug([&] { message = decode(envelope("ACCOUNT_SWITCHED", c.body, R"("ENV")")); });
        ASSERT_TRUE(message.is<M::AccountSwitched>()) << c.body;
        EXPECT_EQ(message.as<M::AccountSwitched>().account_id, c.id) << c.body;
        EXPECT_THAT(log, HasSubstr("[ws] ACCOUNT_SWITCHED to " + c.id + "\n"));
    }
}

// Accounts come in both object and array form. The id is kept as raw JSON, so 123 stays a number,
// and the array's fifth item is the trade asset types. A null currentAccount means none, and an
// empty body gives no accounts rather than a failure.
TEST(Message, AccountsInObjectAndArrayForm) {
    M message = decode(envelope(
        "ACCOUNTS",
        R"({"availableAccounts":[{"id":123,"accountCode":"C1","paperMoney":true},["X2","C2",false,"MARGIN",["STOCK"],"USD"]],"currentAccount":null})"));
    ASSERT_TRUE(message.is<M::Accounts>());
    const auto& accounts = message.as<M::Accounts>();
    ASSERT_EQ(accounts.available.size(), 2u);
    EXPECT_EQ(accounts.available[0].id, Json(123));
    EXPECT_EQ(accounts.available[1].tradeAssetTypes, (std::vector<std::string>{"STOCK"}));
    EXPECT_FALSE(accounts.current.has_value());

    M empty = decode(envelope("ACCOUNTS", "{}"));
    EXPECT_TRUE(empty.as<M::Accounts>().available.empty());
}

// Route maps nest account, then asset type, then route. Settings values must all be strings, since
// the mixed case above fails, and the key count is logged. An empty destinations object gives an
// empty list.
TEST(Message, MapsAndLists) {
    M routes = decode(envelope("CMEG_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"SMART"}}})"));
    ASSERT_TRUE(routes.is<M::DefaultRoutes>());
    EXPECT_EQ(routes.as<M::DefaultRoutes>().routes.at("A1").at("STOCK"), "SMART");

    M settings;
    std::string log = captured_debug([&] { settings = decode(envelope("USER_SETTINGS", R"({"settings":{"a":"1","b":"2"}})")); });
    ASSERT_TRUE(settings.is<M::UserSettings>());
    EXPECT_EQ(settings.as<M::UserSettings>().settings.size(), 2u);
    EXPECT_THAT(log, HasSubstr("[ws] USER_SETTINGS: 2 keys"));

    M destinations = decode(envelope("SHORT_LOCATE_DESTINATIONS", "{}"));
    ASSERT_TRUE(destinations.is<M::ShortLocateDestinations>());
    EXPECT_TRUE(destinations.as<M::ShortLocateDestinations>().destinations.empty());
}

// The raw body is logged first, and the failure line follows it directly.
TEST(Message, RawBodyLinesComeBeforeParsing) {
    std::string log = captured_debug([&] { decode(envelope("POSITIONS", R"([{"quantity":"x"}])")); });
    EXPECT_THAT(log, HasSubstr("[ws] POSITIONS raw body: [{\"quantity\":\"x\"}]\n[ws] Failed to parse POSITIONS body:"));
    log = captured_debug([&] { decode(envelope("SHORT_LOCATE_REQUEST", R"({"id":"1"})")); });
    EXPECT_THAT(log, HasSubstr("[ws] SHORT_LOCATE_REQUEST raw body: {\"id\":\"1\"}"));
}

// Duplicate keys are rejected only inside the body. A repeated key elsewhere does not stop
// decoding.
TEST(Message, DuplicateOnlyOutsideBodyIsIgnored) {
    // A repeated unknown top-level member does not touch the body.
    auto env = parse_envelope(R"({"type":"QUOTE","x":{"a":1,"a":2},"body":[{"symbol":"A"}]})");
    ASSERT_TRUE(env.ok());
    EXPECT_TRUE(std::move(env).value().into_message(0).is<M::Quotes>());
}

}  // namespace
}  // namespace quorvane::dxtrade
