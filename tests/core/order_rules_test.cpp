// The small trading rules both connectors and the screen share: an order's
// keys, a position's names, the price a quote gives a new order and the New
// York trading day.
#include <gtest/gtest.h>

#include "quorvane/order_key.h"
#include "quorvane/position_names.h"
#include "quorvane/quote_price.h"
#include "quorvane/trading_day.h"

namespace quorvane {
namespace {

// order_key takes the chain id and falls back to the order id only when the chain id is absent.
// Any empty result comes back as nullopt, never as an empty string.
TEST(OrderKeyTest, ChainIdElseOrderIdNeverEmpty) {
    struct Case {
        std::optional<std::string> chain, id, key;
    };
    const Case cases[] = {
        {"C1", "7", "C1"},
        {std::nullopt, "7", "7"},
        {"", "7", std::nullopt},  // an empty chain id is not replaced by the order id
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Order order;
        order.orderChainId = c.chain;
        order.orderId = c.id;
        EXPECT_EQ(order_key(order), c.key) << c.chain.value_or("-") << "/" << c.id.value_or("-");
    }
}

// order_time_key uses transactionTime when it is set, else issueTime, else the empty string.
// Setting transactionTime after issueTime still makes it win.
TEST(OrderKeyTest, TimeKeyIsTransactionThenIssueTime) {
    Order order;
    EXPECT_EQ(order_time_key(order), "");
    order.issueTime = "2024-05-01T10:00:00Z";
    EXPECT_EQ(order_time_key(order), "2024-05-01T10:00:00Z");
    order.transactionTime = "2024-05-01T09:00:00Z";
    EXPECT_EQ(order_time_key(order), "2024-05-01T09:00:00Z");
}

// With only the key set, both names use the key's second member. Once symbol and uid are set,
// position_symbol gives the symbol and position_reference gives the uid.
TEST(PositionNamesTest, SymbolAndCloseReference) {
    Position position;
    EXPECT_EQ(position_symbol(position), std::nullopt);
    EXPECT_EQ(position_reference(position), "");
    position.positionKey = PositionKey{std::string("1001"), std::string("CODE7")};
    EXPECT_EQ(position_symbol(position), "CODE7");
    EXPECT_EQ(position_reference(position), "CODE7");
    position.symbol = "AAPL";
    position.uid = "U1";
    EXPECT_EQ(position_symbol(position), "AAPL");
    EXPECT_EQ(position_reference(position), "U1");
}

TEST(QuotePriceTest, BuyAtTheAskSellAtTheBidElseTheLast) {
    struct Case {
        std::optional<double> bid, ask, last;
        std::optional<double> buy, sell;
    };
    const Case cases[] = {
        {10.0, 10.1, 10.05, 10.1, 10.0},
        {std::nullopt, std::nullopt, 10.05, 10.05, 10.05},
        {10.0, std::nullopt, 10.05, 10.05, 10.0},
        {std::nullopt, 10.1, std::nullopt, 10.1, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const PriceQuote quote{"AAPL", c.bid, c.ask, c.last, std::nullopt};
        EXPECT_EQ(quote_price(quote, true), c.buy);
        EXPECT_EQ(quote_price(quote, false), c.sell);
    }
    // The map overload looks the symbol up first and gives nullopt for a symbol with no quote.
    const std::unordered_map<std::string, PriceQuote> quotes{{"AAPL", PriceQuote{"AAPL", 1.0, 2.0, std::nullopt, std::nullopt}}};
    EXPECT_EQ(quote_price(quotes, "AAPL", true), 2.0);
    EXPECT_EQ(quote_price(quotes, "MSFT", true), std::nullopt);
}

// America/New_York: EST is UTC-5 in January, EDT UTC-4 in July.
TEST(TradingDayTest, OrderRangeStartsAtNewYorkMidnight) {
    struct Case {
        const char* name;
        int64_t now_ms;
        int64_t expected_span_ms;
    };
    const int64_t minute = 60'000;
    const Case cases[] = {
        // 2024-01-15 00:30 EST = 05:30 UTC
        {"half past midnight", 1705296600000, 30 * minute},
        // 2024-01-15 23:30 EST = 2024-01-16 04:30 UTC
        {"half an hour before midnight", 1705379400000, (23 * 60 + 30) * minute},
        // 2024-07-04 12:00 EDT = 16:00 UTC
        {"summer noon", 1720108800000, 12 * 60 * minute},
        // 2024-03-10 03:30 EDT (the clocks jumped 02:00 -> 03:00) = 07:30 UTC
        {"spring-forward day", 1710055800000, (2 * 60 + 30) * minute},
        // 2024-11-03 12:00 EST (01:00-02:00 came twice) = 17:00 UTC: midnight was still EDT
        {"fall-back day", 1730653200000, 13 * 60 * minute},
    };
    for (const Case& c : cases) {
        // The range starts at the New York midnight of the local day containing now, and ends at
        // now.
        auto [start, end] = order_range_ms_at(c.now_ms);
        EXPECT_EQ(end, c.now_ms) << c.name;
        // The span is real elapsed time, so the spring-forward day loses its skipped hour: 03:30
        // local time gives 150 minutes, not 210.
        EXPECT_EQ(end - start, c.expected_span_ms) << c.name;
    }
    // The live-clock variant can only be bounded: the span is positive and at most 25 hours, the
    // length of a fall-back day.
    auto [start, end] = today_order_range_ms();
    EXPECT_GT(end - start, 0);
    EXPECT_LE(end - start, 25 * 60 * minute);
}

}  // namespace
}  // namespace quorvane
