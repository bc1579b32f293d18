// The typed order: its wire texts, the one check every order passes before
// a connector sees it, and that BrokerHandle::place_order applies it.
#include "quorvane/order_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "support/scripted_broker.h"

namespace quorvane {
namespace {

// Pins the exact upper-case texts sent for each side, order type and time in force. The
// place_order call text checked at the end of this file uses the same spellings.
TEST(OrderRequestTest, WireTexts) {
    EXPECT_EQ(wire_text(Side::Buy), "BUY");
    EXPECT_EQ(wire_text(Side::Sell), "SELL");
    EXPECT_EQ(wire_text(OrderType::Limit), "LIMIT");
    EXPECT_EQ(wire_text(OrderType::Market), "MARKET");
    EXPECT_EQ(wire_text(TimeInForce::Day), "DAY");
    EXPECT_EQ(wire_text(TimeInForce::Gtc), "GTC");
}

// The limit builder takes the time in force given to it and leaves position_effect and
// position_code unset. The market builder leaves limit_price empty and falls back to DAY.
TEST(OrderRequestTest, BuildersFillWhatTheirTypeNeeds) {
    const OrderRequest limit = OrderRequest::limit("AAPL", Side::Sell, 5, 190.25, TimeInForce::Gtc);
    EXPECT_EQ(limit.symbol, "AAPL");
    EXPECT_EQ(limit.side, Side::Sell);
    EXPECT_EQ(limit.quantity, 5);
    EXPECT_EQ(limit.type, OrderType::Limit);
    EXPECT_EQ(limit.limit_price, 190.25);
    EXPECT_EQ(limit.time_in_force, TimeInForce::Gtc);
    EXPECT_FALSE(limit.position_effect || limit.position_code);

    const OrderRequest market = OrderRequest::market("MSFT", Side::Buy, 2);
    EXPECT_EQ(market.type, OrderType::Market);
    EXPECT_EQ(market.limit_price, std::nullopt);
    EXPECT_EQ(market.time_in_force, TimeInForce::Day);
}

// An order the check turns away: what is wrong with it, and a word the
// message must name.
struct Refusal {
    const char* name;
    OrderRequest order;
    // A substring that the Config error's message has to contain. Several cases share one word, so
    // only the faulty field is pinned, not the full wording.
    const char* names;
};

// Returns one order per broken rule: empty symbol, a quantity that is not positive or not finite,
// a missing or bad limit price, and a priced market order. It is built fresh on each call, so both
// tests that loop over it start from the same orders.
std::vector<Refusal> refusals() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto limit_at = [](double price) { return OrderRequest::limit("AAPL", Side::Buy, 1, price); };
    auto quantity = [](double q) { return OrderRequest::limit("AAPL", Side::Buy, q, 10); };
    // Starts as a valid limit order and then loses its price, since the limit builder always takes
    // one.
    OrderRequest no_price = limit_at(10);
    no_price.limit_price.reset();
    OrderRequest priced_market = OrderRequest::market("AAPL", Side::Sell, 1);
    priced_market.limit_price = 10;
    return {
        {"EmptySymbol", OrderRequest::limit("", Side::Buy, 1, 10), "symbol"},
        {"ZeroQuantity", quantity(0), "quantity"},
        {"NegativeQuantity", quantity(-3), "quantity"},
        {"NanQuantity", quantity(nan), "quantity"},
        {"InfiniteQuantity", quantity(inf), "quantity"},
        {"LimitWithoutPrice", no_price, "Limit price required"},
        {"ZeroPrice", limit_at(0), "Limit price"},
        {"NegativePrice", limit_at(-0.01), "Limit price"},
        {"NanPrice", limit_at(nan), "Limit price"},
        {"InfinitePrice", limit_at(inf), "Limit price"},
        {"MarketWithPrice", priced_market, "MARKET"},
    };
}

TEST(OrderRequestTest, ValidateRefusesWithAConfigErrorNamingTheFault) {
    for (const Refusal& r : refusals()) {
        const Status checked = validate(r.order);
        ASSERT_FALSE(checked.ok()) << r.name;
        EXPECT_EQ(checked.error().kind(), Error::Kind::Config) << r.name;
        EXPECT_THAT(checked.error().message(), ::testing::HasSubstr(r.names)) << r.name;
    }
}

TEST(OrderRequestTest, ValidateAcceptsSoundOrders) {
    // Half a share and a price far below a cent pass, so the check looks at sign and finiteness,
    // not at lot or tick size.
    EXPECT_TRUE(validate(OrderRequest::limit("AAPL", Side::Buy, 0.5, 0.0001)).ok());
    EXPECT_TRUE(validate(OrderRequest::limit("AAPL", Side::Sell, 1e9, 1e6, TimeInForce::Gtc)).ok());
    EXPECT_TRUE(validate(OrderRequest::market("AAPL", Side::Sell, 3)).ok());
}

TEST(OrderRequestTest, PlaceOrderChecksBeforeTheConnectorSeesTheOrder) {
    testing::ScriptedHandle handle;
    for (const Refusal& r : refusals()) {
        auto placed = handle.place_order(r.order);
        ASSERT_FALSE(placed.ok()) << r.name;
        // The refusal must equal validate's own error, so place_order returns it unchanged.
        EXPECT_EQ(placed.error(), validate(r.order).error()) << r.name;
    }
    // No refused order produced a call on the scripted connector.
    EXPECT_THAT(handle.calls(), ::testing::IsEmpty());

    auto placed = handle.place_order(OrderRequest::limit("AAPL", Side::Sell, 2, 189.64, TimeInForce::Gtc));
    ASSERT_TRUE(placed.ok());
    // The recorded call shows side, type and time in force as their wire texts. The two dashes
    // stand for the unset position effect and position code.
    EXPECT_THAT(handle.calls(), ::testing::ElementsAre("place_order(AAPL, SELL, 2, LIMIT, 189.64, GTC, -, -)"));
}

}  // namespace
}  // namespace quorvane
