#include "session_orders.h"

#include <gtest/gtest.h>

namespace quorvane::tui {
namespace {

Order make_order(std::optional<std::string> chain, std::optional<std::string> id,
                 std::optional<std::string> time = std::nullopt, std::optional<std::string> status = std::nullopt) {
    Order order;
    order.orderChainId = std::move(chain);
    order.orderId = std::move(id);
    order.transactionTime = std::move(time);
    order.status = std::move(status);
    return order;
}

TEST(SessionOrdersTest, KeysByChainIdThenOrderIdAndSkipsKeyless) {
    SessionOrders session;
    sync_session_orders(session, {make_order("C1", "1", std::nullopt, "WORKING"),
                                  make_order("C1", "2", std::nullopt, "FILLED"),
                                  make_order(std::nullopt, "7"), make_order(std::nullopt, std::nullopt),
                                  make_order("", std::nullopt)});
    ASSERT_EQ(session.size(), 2u);
    EXPECT_EQ(session.at("C1").orderId, "2");  // the later copy wins
    EXPECT_EQ(session.at("C1").status, "FILLED");
    EXPECT_TRUE(session.count("7"));
}

TEST(SessionOrdersTest, OrdersStayAfterTheyLeaveTheState) {
    SessionOrders session;
    sync_session_orders(session, {make_order("A", std::nullopt), make_order("B", std::nullopt)});
    sync_session_orders(session, {make_order("B", std::nullopt, "2024-01-01T00:00:00Z")});
    ASSERT_EQ(session.size(), 2u);
    EXPECT_EQ(session.at("B").transactionTime, "2024-01-01T00:00:00Z");
}

TEST(SessionOrdersTest, SortedNewestFirstByTransactionThenIssueTime) {
    SessionOrders session;
    Order issued_only = make_order("I", std::nullopt);
    issued_only.issueTime = "2024-05-01T10:00:00Z";
    Order both = make_order("T", std::nullopt, "2024-05-01T09:00:00Z");
    both.issueTime = "2024-05-01T23:00:00Z";  // ignored: transactionTime wins
    session.emplace("I", issued_only);
    session.emplace("T", both);
    session.emplace("N", make_order("N", std::nullopt));
    session.emplace("L", make_order("L", std::nullopt, "2024-05-02T00:00:00Z"));
    std::vector<std::string> keys;
    for (const Order& order : sorted_orders(session)) keys.push_back(*order.orderChainId);
    EXPECT_EQ(keys, (std::vector<std::string>{"L", "I", "T", "N"}));
}

// America/New_York: EST is UTC-5 in January, EDT UTC-4 in July.
TEST(SessionOrdersTest, OrderRangeStartsAtNewYorkMidnight) {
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
    };
    for (const Case& c : cases) {
        auto [start, end] = order_range_ms_at(c.now_ms);
        EXPECT_EQ(end, c.now_ms) << c.name;
        EXPECT_EQ(end - start, c.expected_span_ms) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::tui
