/*
 * Checks how sync_session_orders merges incoming orders into a SessionOrders map and how
 * sorted_orders ranks them. Each order is keyed by its chain id, or by its order id when it has no
 * chain id, and orders with no usable key are dropped. Entries from earlier syncs stay in the map,
 * and a later copy with the same key overwrites the earlier one. sorted_orders puts the newest
 * first by transaction time, falls back to issue time, and puts orders with neither last.
 */
#include "session_orders.h"

#include <gtest/gtest.h>

namespace quorvane::tui {
namespace {

// Builds an Order with only the four fields the tests key and sort on; every other field keeps its
// default.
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
    // Two keys survive: "C1" from the two chained orders and "7" from the order without a chain;
    // the two keyless orders add nothing.
    ASSERT_EQ(session.size(), 2u);
    EXPECT_EQ(session.at("C1").orderId, "2");  // the later copy wins
    EXPECT_EQ(session.at("C1").status, "FILLED");
    EXPECT_TRUE(session.count("7"));
}

TEST(SessionOrdersTest, OrdersStayAfterTheyLeaveTheState) {
    SessionOrders session;
    sync_session_orders(session, {make_order("A", std::nullopt), make_order("B", std::nullopt)});
    // The second sync holds only B, yet A stays in the map; B is replaced by its newer copy, which
    // carries a transaction time.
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

}  // namespace
}  // namespace quorvane::tui
