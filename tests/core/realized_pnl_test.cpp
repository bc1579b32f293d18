/*
 * Checks realized_pnl_by_order and is_final_status. realized_pnl_by_order matches closing fills
 * against earlier opening fills of the same symbol, first in first out by time, and keys each
 * closing order's profit by its id. is_final_status accepts only the listed upper-case final
 * statuses, case-sensitively.
 */
#include "quorvane/realized_pnl.h"

#include <gtest/gtest.h>

#include "quorvane/order_status.h"
#include "support/scripted_broker.h"

namespace quorvane {
namespace {

using testing::filled_order;

TEST(RealizedPnlTest, FifoAcrossTwoLots) {
    // Display order (newest first) must not matter.
    const std::vector<Order> orders = {
        filled_order("close2", "AAPL", "SELL", "CLOSING", 20, 13.0, "2024-05-01T10:04:00Z"),
        filled_order("close1", "AAPL", "SELL", "CLOSING", 100, 12.0, "2024-05-01T10:03:00Z"),
        filled_order("open2", "AAPL", "BUY", "OPENING", 60, 11.0, "2024-05-01T10:02:00Z"),
        filled_order("open1", "AAPL", "BUY", "OPENING", 60, 10.0, "2024-05-01T10:01:00Z"),
    };
    // close1 takes all 60 of open1 at 12 - 10 = 2 each and 40 of open2 at 1 each. close2 then
    // meets what is left of open2.
    const auto pnl = realized_pnl_by_order(orders);
    ASSERT_EQ(pnl.size(), 2u);
    EXPECT_DOUBLE_EQ(pnl.at("close1"), 160.0);  // 60 x 2 + 40 x 1
    EXPECT_DOUBLE_EQ(pnl.at("close2"), 40.0);   // the 20 left of the second lot
}

TEST(RealizedPnlTest, BuyToCoverGainsWhenPriceFell) {
    const std::vector<Order> orders = {
        filled_order("short", "TSLA", "SELL", "OPENING", -5, 200.0, "2024-05-01T10:00:00Z"),
        filled_order("cover", "TSLA", "BUY", "CLOSING", 5, 190.0, "2024-05-01T11:00:00Z"),
    };
    // A short opens with a negative quantity. Covering 5 at 190 against 200 yields 5 x 10 = 50.
    EXPECT_DOUBLE_EQ(realized_pnl_by_order(orders).at("cover"), 50.0);
}

TEST(RealizedPnlTest, OrdersThatDoNotMatch) {
    std::vector<Order> orders = {
        filled_order("open", "AAPL", "BUY", "OPENING", 10, 10.0, "2024-05-01T10:00:00Z"),
        // another instrument without opening fills
        filled_order("other", "MSFT", "SELL", "CLOSING", 10, 12.0, "2024-05-01T10:01:00Z"),
        // not final
        filled_order("working", "AAPL", "SELL", "CLOSING", 10, 12.0, "2024-05-01T10:02:00Z", "WORKING"),
        // no fill
        filled_order("unfilled", "AAPL", "SELL", "CLOSING", 0, 12.0, "2024-05-01T10:03:00Z"),
    };
    // An order that is not final, has no filled quantity, or has no open lot to match gets no
    // entry at all rather than a zero.
    const auto pnl = realized_pnl_by_order(orders);
    EXPECT_EQ(pnl.count("other"), 0u);
    EXPECT_EQ(pnl.count("working"), 0u);
    EXPECT_EQ(pnl.count("unfilled"), 0u);
}

TEST(RealizedPnlTest, FinalStatusesAreExact) {
    for (const char* status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
        EXPECT_TRUE(is_final_status(std::string(status))) << status;
    }
    for (const char* status : {"filled", "WORKING", "PARTIALLY_FILLED", ""}) {
        EXPECT_FALSE(is_final_status(std::string(status))) << status;
    }
    EXPECT_FALSE(is_final_status(std::nullopt));
}

}  // namespace
}  // namespace quorvane
