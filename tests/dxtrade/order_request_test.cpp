// Order and close bodies byte for byte, the signed quantity, position codes
// and request ids.
#include "dxtrade/order_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "support/noisy_prices.h"

namespace quorvane::dxtrade {
namespace {

// The side alone sets the sign, and the magnitude is the absolute value. Whole numbers print as
// integers, but zero prints as "0.0" or "-0.0", keeping the sign for a sell. NaN gives null, and
// values beyond the int64 range, infinity included, clamp to its ends. 2^53 still comes out exact.
TEST(SignedQuantity, Table) {
    struct Case {
        Side side;
        double quantity;
        const char* json;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases = {
        {Side::Sell, 100, "-100"},
        {Side::Buy, 100, "100"},
        {Side::Buy, -100, "100"},  // the side decides the sign
        {Side::Sell, -7, "-7"},
        {Side::Buy, 0.5, "0.5"},
        {Side::Sell, 0.5, "-0.5"},
        {Side::Buy, 0, "0.0"},
        {Side::Sell, 0, "-0.0"},
        {Side::Buy, -0.0, "0.0"},
        {Side::Buy, nan, "null"},
        {Side::Buy, 1e19, "9223372036854775807"},
        {Side::Sell, 1e19, "-9223372036854775808"},
        {Side::Buy, inf, "9223372036854775807"},
        {Side::Buy, 9007199254740992.0, "9007199254740992"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact_text(signed_quantity(c.side, c.quantity)), c.json) << wire_text(c.side) << " " << c.quantity;
    }
}

// Accepts only an optional single sign followed by digits, with leading zeros allowed, within the
// int64 range. One past the maximum is rejected, as are spaces, decimals, exponents and a bare
// sign.
TEST(PositionCode, WholeNumbersOnly) {
    EXPECT_EQ(position_code_number("+42"), 42);
    EXPECT_EQ(position_code_number("-42"), -42);
    EXPECT_EQ(position_code_number("007"), 7);
    EXPECT_EQ(position_code_number("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    for (const char* bad : {"", "-", "+", "A1", "1.5", " 1", "9223372036854775808", "1e3", "+-1"}) {
        EXPECT_EQ(position_code_number(bad), std::nullopt) << bad;
    }
}

// A buy of 100 AAPL. The bodies below show that the remaining defaults go out as DAY and OPENING.
OrderRequest order(OrderType type, std::optional<double> limit) {
    OrderRequest o;
    o.symbol = "AAPL";
    o.side = Side::Buy;
    o.quantity = 100;
    o.type = type;
    o.limit_price = limit;
    return o;
}

// Keys come out in sorted order. The quantity 100 stays an integer while the limit 12 is written
// 12.0, and the route goes under additionalParameters as DXBRO_ROUTING. With no route,
// additionalParameters is absent, and with no account, accountId is "". The position code "+42"
// becomes the number 42 in instrumentId.
TEST(OrderBody, ByteForByte) {
    EXPECT_EQ(order_body(order(OrderType::Limit, 12), std::string("1000001"), std::string("SMART"), "gwt-uid-1234-T"),
              R"({"accountId":"1000001","additionalParameters":{"DXBRO_ROUTING":"SMART"},)"
              R"("legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":12.0,)"
              R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"gwt-uid-1234-T","timeInForce":"DAY"})");

    // No route, no account, a market sell for the session with a position code.
    OrderRequest market = order(OrderType::Market, std::nullopt);
    market.side = Side::Sell;
    market.time_in_force = TimeInForce::Gtc;
    market.position_code = "+42";
    market.position_effect = "CLOSING";
    EXPECT_EQ(order_body(market, std::nullopt, std::nullopt, "r"),
              R"({"accountId":"","legs":[{"instrumentId":42,"positionEffect":"CLOSING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"r",)"
              R"("timeInForce":"GTC"})");
}

// limitPrice appears only for a Limit order that has a price. A position code that is not a whole
// number leaves instrumentId out.
TEST(OrderBody, LimitPriceOnlyForLimitKinds) {
    auto has_price = [](const OrderRequest& o) {
        return order_body(o, std::nullopt, std::nullopt, "r").find("limitPrice") != std::string::npos;
    };
    EXPECT_TRUE(has_price(order(OrderType::Limit, 1.5)));
    EXPECT_FALSE(has_price(order(OrderType::Market, 1.5)));
    EXPECT_FALSE(has_price(order(OrderType::Limit, std::nullopt)));
    EXPECT_NE(order_body(order(OrderType::Limit, 410.5), std::nullopt, std::nullopt, "r").find(R"("limitPrice":410.5,)"),
              std::string::npos);
    OrderRequest odd = order(OrderType::Limit, 1);
    odd.position_code = "A1";
    EXPECT_EQ(order_body(odd, std::nullopt, std::nullopt, "r").find("instrumentId"), std::string::npos);
}

// Prices rounded to their tick must print as the decimal that noisy_prices expects. A typed
// decimal read with stod must print back exactly as it was typed.
TEST(OrderBody, PricesOnTheTickGoOutAsTheirDecimal) {
    for (const auto& c : quorvane::testing::noisy_prices()) {
        const std::string body = order_body(order(OrderType::Limit, round_to_tick(c.price, c.tick, c.direction)),
                                            std::nullopt, std::nullopt, "r");
        EXPECT_NE(body.find(std::string(R"("limitPrice":)") + c.json + ","), std::string::npos) << c.name << ": " << body;
    }
    // What the order form sends is what the trader typed.
    for (const char* typed : {"189.64", "0.3", "0.0001", "1234.5678", "99999.99"}) {
        const std::string body = order_body(order(OrderType::Limit, std::stod(typed)), std::nullopt, std::nullopt, "r");
        EXPECT_NE(body.find(std::string(R"("limitPrice":)") + typed + ","), std::string::npos) << body;
    }
}

// A missing account drops accountId entirely here, unlike the order body, which writes "". An
// empty positionCode is still sent as "".
TEST(CloseBody, AccountLeftOutWhenNone) {
    EXPECT_EQ(close_position_body(std::string("1000001"), "77", "TSLA", "gwt-uid-1-x"),
              R"({"positionKey":{"accountId":"1000001","positionCode":"77","symbol":"TSLA"},"requestId":"gwt-uid-1-x"})");
    EXPECT_EQ(close_position_body(std::nullopt, "", "TSLA", "r"),
              R"({"positionKey":{"positionCode":"","symbol":"TSLA"},"requestId":"r"})");
}

// The expectations fit request_number being 1000 plus the 128-bit value modulo 9000, which always
// falls in 1000 to 9999. Random ids must carry version 4 and a variant nibble of 8 to b. An order
// id is "gwt-uid-", a four-digit number and the given text, and a close id generates its own
// 36-character id.
TEST(RequestIds, Forms) {
    Uuid zero;
    EXPECT_EQ(zero.request_number(), 1000);
    Uuid max;
    max.bytes.fill(0xFF);
    // (2^128 - 1) mod 9000 = 7455.
    EXPECT_EQ(max.request_number(), 1000 + 7455);

    std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int i = 0; i < 200; ++i) {
        Uuid u = Uuid::random();
        EXPECT_TRUE(std::regex_match(u.text(), uuid)) << u.text();
        EXPECT_GE(u.request_number(), 1000);
        EXPECT_LE(u.request_number(), 9999);
    }
    EXPECT_TRUE(std::regex_match(order_request_id("a1b2c3d4-0000-0000-0000-000000000000"),
                                 std::regex("^gwt-uid-[1-9][0-9]{3}-a1b2c3d4-0000-0000-0000-000000000000$")));
    EXPECT_TRUE(std::regex_match(close_request_id(), std::regex("^gwt-uid-[1-9][0-9]{3}-[0-9a-f-]{36}$")));
}

}  // namespace
}  // namespace quorvane::dxtrade
