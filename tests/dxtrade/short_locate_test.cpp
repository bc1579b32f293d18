// Short-locate bodies to ShortLocateRequest snapshots: status tables, quote
// rules and times.
#include "dxtrade/short_locate.h"

#include <gtest/gtest.h>

#include "dxtrade/envelope.h"

namespace quorvane::dxtrade {
namespace {

// NOW is the clock passed to every conversion here; it stands in for a missing creation time.
constexpr int64_t NOW = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

// Parses and converts one order element; on failure it records the error and returns a default
// wire so the test can go on.
ShortLocateOrderWire order_wire(const std::string& json) {
    auto wire = short_locate_order_wire_from_json(Json::parse(json));
    EXPECT_TRUE(wire.ok()) << json;
    return wire.ok() ? wire.value() : ShortLocateOrderWire{};
}

// A parse failure is recorded as a test failure, whereas nullopt from the conversion itself (no id
// at all) is a valid result to check.
std::optional<ShortLocateRequest> update(const std::string& json) {
    auto body = short_locate_update_body_from_json(Json::parse(json));
    EXPECT_TRUE(body.ok()) << json;
    return body.ok() ? to_short_locate_request(body.value(), NOW) : std::nullopt;
}

// Matching is exact and case-sensitive: unknown states such as DECLINED, the empty string and
// lowercase "expired" all fall back to Pending.
TEST(ShortLocate, OrderStateTable) {
    using S = ShortLocateStatus;
    std::vector<std::pair<std::string, S>> table = {
        {"PRICE_INQUIRED", S::Pending},       {"LOCATE_OFFER_RECEIVED", S::Quoted},
        {"LOCATE_OFFER_ACCEPTED", S::Accepted}, {"LOCATE_FILLED", S::Accepted},
        {"REJECTED", S::Failed},              {"EXPIRED", S::Expired},
        {"DECLINED", S::Pending},             {"", S::Pending},
        {"expired", S::Pending}};
    for (const auto& [state, status] : table) EXPECT_EQ(status_from_order_state(state), status) << state;
}

// Update statuses use their own table: DECLINED is Declined here but Pending for order states, and
// lowercase or absent statuses give Pending.
TEST(ShortLocate, UpdateStatusTable) {
    using S = ShortLocateStatus;
    std::vector<std::pair<std::optional<std::string_view>, S>> table = {
        {"PENDING", S::Pending},   {"SUBMITTED", S::Pending},       {"PROCESSING", S::Pending},
        {"QUOTED", S::Quoted},     {"OFFER", S::Quoted},            {"AVAILABLE", S::Quoted},
        {"ACCEPTED", S::Accepted}, {"FILLED", S::Accepted},         {"CONFIRMED", S::Accepted},
        {"DECLINED", S::Declined}, {"REJECTED_BY_USER", S::Declined}, {"EXPIRED", S::Expired},
        {"TIMEOUT", S::Expired},   {"FAILED", S::Failed},           {"REJECTED", S::Failed},
        {"ERROR", S::Failed},      {"quoted", S::Pending},          {std::nullopt, S::Pending}};
    for (const auto& [status, expected] : table) {
        EXPECT_EQ(status_from_update_status(status), expected) << status.value_or("<absent>");
    }
}

// Times are epoch milliseconds: createdTime 1000 gives one second past the epoch, and expiresIn
// 2000 is taken as an absolute time, not as an offset from NOW; the negative orderId is kept as
// "-42".
TEST(ShortLocate, OrderElementConversion) {
    ShortLocateRequest offered = to_short_locate_request(
        order_wire(R"({"orderId":-42,"symbol":"GME","provider":"LOC1","createdTime":1000,"offerQuantity":100,
                       "offerPrice":0.05,"totalPrice":5.5,"expiresIn":2000,"requestedQuantity":150,
                       "state":"LOCATE_OFFER_RECEIVED"})"),
        NOW);
    EXPECT_EQ(offered.id, "-42");
    EXPECT_EQ(offered.symbol, "GME");
    EXPECT_EQ(offered.destination, "LOC1");
    EXPECT_EQ(offered.createdAt, "1970-01-01T00:00:01Z");
    ASSERT_TRUE(offered.quote.has_value());
    EXPECT_EQ(*offered.quote, (ShortLocateQuote{"1970-01-01T00:00:02Z", 100, 0.05, 5.5}));
    EXPECT_EQ(offered.requestedQuantity, 150);
    EXPECT_EQ(offered.status, ShortLocateStatus::Quoted);

    // No offer quantity: no quote whatever the prices; createdTime 0 is "now".
    ShortLocateRequest bare =
        to_short_locate_request(order_wire(R"({"orderId":7,"offerPrice":3,"totalPrice":9,"createdTime":0})"), NOW);
    EXPECT_FALSE(bare.quote.has_value());
    EXPECT_EQ(bare.createdAt, "2023-11-14T22:13:20Z");

    // The quote exists because offerQuantity is set, but with no expiresIn its expiresAt stays
    // empty.
    ShortLocateRequest no_expiry = to_short_locate_request(order_wire(R"({"orderId":7,"offerQuantity":1})"), NOW);
    ASSERT_TRUE(no_expiry.quote.has_value());
    EXPECT_EQ(no_expiry.quote->expiresAt, "");
}

// orderId must be a JSON integer, so floats and strings fail, while an array element in the
// positional form is accepted.
TEST(ShortLocate, OrderElementRequiresIntegerOrderId) {
    EXPECT_FALSE(short_locate_order_wire_from_json(Json::parse(R"({"symbol":"A"})")).ok());
    EXPECT_FALSE(short_locate_order_wire_from_json(Json::parse(R"({"orderId":1.5})")).ok());
    EXPECT_FALSE(short_locate_order_wire_from_json(Json::parse(R"({"orderId":"1"})")).ok());
    EXPECT_TRUE(short_locate_order_wire_from_json(Json::parse(R"([1,"acc","code",5])")).ok());
}

// Without an id, requestId is taken; quantity fills both the requested and the quoted quantity,
// and the total is 300 × 0.01 = 3.0.
TEST(ShortLocate, UpdateIdAndQuantities) {
    auto by_request_id = update(R"({"requestId":"R1","quantity":300,"ratePerShare":0.01})");
    ASSERT_TRUE(by_request_id.has_value());
    EXPECT_EQ(by_request_id->id, "R1");
    EXPECT_EQ(by_request_id->requestedQuantity, 300);
    ASSERT_TRUE(by_request_id->quote.has_value());
    EXPECT_EQ(by_request_id->quote->quantity, 300);
    EXPECT_DOUBLE_EQ(by_request_id->quote->totalCost, 3.0);

    // id wins over requestId, and requestedQuantity wins over quantity.
    auto both = update(R"({"id":"I1","requestId":"R1","requestedQuantity":10,"quantity":20})");
    EXPECT_EQ(both->id, "I1");
    EXPECT_EQ(both->requestedQuantity, 10);
    EXPECT_FALSE(both->quote.has_value());  // no availableQuantity, rate or ratePerShare

    // With neither id nor requestId, no request is made.
    EXPECT_FALSE(update(R"({"symbol":"A"})").has_value());
}

TEST(ShortLocate, UpdateQuoteRules) {
    // The total is derived as 500 × 0.02 = 10.0.
    auto rate = update(R"({"id":"1","rate":0.02,"availableQuantity":500})");
    ASSERT_TRUE(rate->quote.has_value());
    EXPECT_DOUBLE_EQ(rate->quote->pricePerShare, 0.02);
    EXPECT_EQ(rate->quote->quantity, 500);
    EXPECT_DOUBLE_EQ(rate->quote->totalCost, 10.0);

    // ratePerShare beats rate, an explicit totalCost of 99 beats the derived 4 × 0.5 = 2, and the
    // expiresAt text beats expirationTime.
    auto preferred = update(R"({"id":"1","rate":0.02,"ratePerShare":0.5,"availableQuantity":4,"totalCost":99,
                                "expiresAt":"soon","expirationTime":1000})");
    EXPECT_DOUBLE_EQ(preferred->quote->pricePerShare, 0.5);
    EXPECT_DOUBLE_EQ(preferred->quote->totalCost, 99.0);
    EXPECT_EQ(preferred->quote->expiresAt, "soon");

    // With no rate at all the price is 0, and expirationTime 1000 ms converts to one second past
    // the epoch.
    auto expiry = update(R"({"id":"1","availableQuantity":4,"expirationTime":1000})");
    EXPECT_DOUBLE_EQ(expiry->quote->pricePerShare, 0.0);
    EXPECT_EQ(expiry->quote->expiresAt, "1970-01-01T00:00:01Z");
}

// For updates, 0 is a real time, unlike order elements where 0 means NOW; only an absent
// createdTime gives NOW, and the int64 extremes give an empty string.
TEST(ShortLocate, UpdateCreatedTime) {
    EXPECT_EQ(update(R"({"id":"1","createdTime":0})")->createdAt, "1970-01-01T00:00:00Z");
    EXPECT_EQ(update(R"({"id":"1","createdTime":-1})")->createdAt, "1969-12-31T23:59:59Z");
    EXPECT_EQ(update(R"({"id":"1"})")->createdAt, "2023-11-14T22:13:20Z");
    EXPECT_EQ(update(R"({"id":"1","createdTime":9223372036854775807})")->createdAt, "");
    EXPECT_EQ(update(R"({"id":"1","createdTime":-9223372036854775808})")->createdAt, "");
}

// An array body under SHORT_LOCATE_ORDER becomes one request per element, while the four update
// type names all route to a single ShortLocateUpdate, where FILLED means Accepted.
TEST(ShortLocate, MessagesRouteThroughEnvelopes) {
    auto orders = parse_envelope(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1},{"orderId":2,"state":"EXPIRED"}]})");
    ASSERT_TRUE(orders.ok());
    DxTradeMessage message = std::move(orders).value().into_message(NOW);
    ASSERT_TRUE(message.is<DxTradeMessage::ShortLocateOrders>());
    const auto& requests = message.as<DxTradeMessage::ShortLocateOrders>().requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].status, ShortLocateStatus::Expired);

    for (const char* type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"}) {
        auto env = parse_envelope(std::string(R"({"type":")") + type + R"(","body":{"id":"9","status":"FILLED"}})");
        ASSERT_TRUE(env.ok());
        DxTradeMessage m = std::move(env).value().into_message(NOW);
        ASSERT_TRUE(m.is<DxTradeMessage::ShortLocateUpdate>()) << type;
        EXPECT_EQ(m.as<DxTradeMessage::ShortLocateUpdate>().request.status, ShortLocateStatus::Accepted);
    }
}

}  // namespace
}  // namespace quorvane::dxtrade
