/*
 * Checks the order reference. next_order_ref gives a millisecond number that strictly increases,
 * even when the clock stalls or steps back. order_ref_of reads that number back from a client
 * order id in either broker's format, and returns nullopt for each of the other shapes listed.
 */
#include <gtest/gtest.h>

#include "quorvane/order_ref.h"

namespace quorvane {
namespace {

TEST(OrderRefTest, NextNeverRepeats) {
    EXPECT_EQ(next_order_ref(0, 1'766'000'000'000), 1'766'000'000'000);
    EXPECT_EQ(next_order_ref(1'766'000'000'000, 1'766'000'000'000), 1'766'000'000'001);  // same millisecond
    // The previous ref 5 is ahead of the clock's 1, so the result is previous plus one. Once the
    // clock passes the previous ref, as in the next line, the clock value is used as it is.
    EXPECT_EQ(next_order_ref(1'766'000'000'005, 1'766'000'000'001), 1'766'000'000'006);  // clock went back
    EXPECT_EQ(next_order_ref(1'766'000'000'005, 1'766'000'000'900), 1'766'000'000'900);
}

TEST(OrderRefTest, ReadBackFromEitherBroker) {
    struct Case {
        std::string client_order_id;
        std::optional<int64_t> ref;
    };
    const Case cases[] = {
        {tws_order_ref(1'766'000'000'123), 1'766'000'000'123},
        {dxtrade_request_id(1'766'000'000'123, "a1b2-c3"), 1'766'000'000'123},
        {"gwt-uid-4821-a1b2-c3", std::nullopt},  // the platform's own client's counter
        {"qv-12", std::nullopt},
        {"qv-1766000000123x", std::nullopt},
        {"qv-", std::nullopt},
        {"gwt-uid-1766000000123", std::nullopt},  // no tracking id
        {"gwt-uid--1766000000123-x", std::nullopt},
        {"my own ref", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(order_ref_of(c.client_order_id), c.ref) << c.client_order_id;
    Order order;
    EXPECT_EQ(order_ref_of(order), std::nullopt);
    order.clientOrderId = "qv-1766000000999";
    EXPECT_EQ(order_ref_of(order), 1'766'000'000'999);
}

}  // namespace
}  // namespace quorvane
