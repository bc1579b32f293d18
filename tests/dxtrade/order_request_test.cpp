// Order and close bodies byte for byte, the signed quantity, position codes
// and request ids.
#include "dxtrade/order_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace quorvane::dxtrade {
namespace {

TEST(SignedQuantity, Table) {
    struct Case {
        const char* side;
        double quantity;
        const char* json;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases = {
        {"SELL", 100, "-100"},
        {"BUY", 100, "100"},
        {"BUY", -100, "100"},  // the side decides the sign
        {"SELL", -7, "-7"},
        {"BUY", 0.5, "0.5"},
        {"SELL", 0.5, "-0.5"},
        {"BUY", 0, "0.0"},
        {"SELL", 0, "-0.0"},
        {"BUY", -0.0, "0.0"},
        {"sell", 3, "3"},  // only exactly "SELL" sells
        {"BUY", nan, "null"},
        {"BUY", 1e19, "9223372036854775807"},
        {"SELL", 1e19, "-9223372036854775808"},
        {"BUY", inf, "9223372036854775807"},
        {"BUY", 9007199254740992.0, "9007199254740992"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact_text(signed_quantity(c.side, c.quantity)), c.json) << c.side << " " << c.quantity;
    }
}

TEST(PositionCode, WholeNumbersOnly) {
    EXPECT_EQ(position_code_number("+42"), 42);
    EXPECT_EQ(position_code_number("-42"), -42);
    EXPECT_EQ(position_code_number("007"), 7);
    EXPECT_EQ(position_code_number("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    for (const char* bad : {"", "-", "+", "A1", "1.5", " 1", "9223372036854775808", "1e3", "+-1"}) {
        EXPECT_EQ(position_code_number(bad), std::nullopt) << bad;
    }
}

OrderArguments order(std::string type, std::optional<double> limit) {
    OrderArguments o;
    o.symbol = "AAPL";
    o.side = "BUY";
    o.quantity = 100;
    o.order_type = std::move(type);
    o.limit_price = limit;
    o.time_in_force = "DAY";
    return o;
}

TEST(OrderBody, ByteForByte) {
    EXPECT_EQ(order_body(order("LIMIT", 12), std::string("1000001"), std::string("SMART"), "gwt-uid-1234-T"),
              R"({"accountId":"1000001","additionalParameters":{"DXBRO_ROUTING":"SMART"},)"
              R"("legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":12.0,)"
              R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"gwt-uid-1234-T","timeInForce":"DAY"})");

    // No route, no account, a market order with a price, and a position code.
    OrderArguments market = order("MARKET", 10.25);
    market.side = "SELL";
    market.position_code = "+42";
    market.position_effect = "CLOSING";
    EXPECT_EQ(order_body(market, std::nullopt, std::nullopt, "r"),
              R"({"accountId":"","legs":[{"instrumentId":42,"positionEffect":"CLOSING","ratioQuantity":1,)"
              R"("symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"r",)"
              R"("timeInForce":"DAY"})");
}

TEST(OrderBody, LimitPriceOnlyForLimitKinds) {
    auto has_price = [](const OrderArguments& o) {
        return order_body(o, std::nullopt, std::nullopt, "r").find("limitPrice") != std::string::npos;
    };
    EXPECT_TRUE(has_price(order("LIMIT", 1.5)));
    EXPECT_TRUE(has_price(order("STOP_LIMIT", 1.5)));
    EXPECT_FALSE(has_price(order("MARKET", 1.5)));
    EXPECT_FALSE(has_price(order("STOP", 1.5)));
    EXPECT_FALSE(has_price(order("LIMIT", std::nullopt)));
    EXPECT_NE(order_body(order("LIMIT", 410.5), std::nullopt, std::nullopt, "r").find(R"("limitPrice":410.5,)"),
              std::string::npos);
    OrderArguments odd = order("LIMIT", 1);
    odd.position_code = "A1";
    EXPECT_EQ(order_body(odd, std::nullopt, std::nullopt, "r").find("instrumentId"), std::string::npos);
}

TEST(CloseBody, AccountLeftOutWhenNone) {
    EXPECT_EQ(close_position_body(std::string("1000001"), "77", "TSLA", "gwt-uid-1-x"),
              R"({"positionKey":{"accountId":"1000001","positionCode":"77","symbol":"TSLA"},"requestId":"gwt-uid-1-x"})");
    EXPECT_EQ(close_position_body(std::nullopt, "", "TSLA", "r"),
              R"({"positionKey":{"positionCode":"","symbol":"TSLA"},"requestId":"r"})");
}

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
