// The doorbell a thread sleeps on while it waits on several streams: rung
// for every item and for the end, and at once for what already waits.
#include "ibkr/tws/doorbell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ibkr/tws/subscription.h"

namespace quorvane::tws {
namespace {

using namespace std::chrono_literals;
using Clock = Doorbell::Clock;

TEST(Doorbell, RingsForItemsAndTheEndAndForWhatWasAlreadyWaiting) {
    auto bell = std::make_shared<Doorbell>();
    auto core = std::make_shared<detail::StreamCore<int>>();
    core->push(1);
    const auto before = bell->rings();
    Subscription<int> stream(-1, core, nullptr);
    stream.ring_on(bell);  // an item already waits: rung at once
    EXPECT_TRUE(bell->wait_after(before, Clock::now()));
    EXPECT_TRUE(stream.try_next().has_item());

    const auto quiet = bell->rings();
    EXPECT_FALSE(bell->wait_after(quiet, Clock::now() + 10ms));
    core->push(2);
    EXPECT_TRUE(bell->wait_after(quiet, std::nullopt));
    const auto pushed = bell->rings();
    core->fail(Error::io("gone"));
    EXPECT_TRUE(bell->wait_after(pushed, std::nullopt));
    EXPECT_TRUE(stream.try_next().has_item());
    EXPECT_TRUE(stream.try_next().is_failed());
}

TEST(Doorbell, ARingBeforeTheWaitIsNotLost) {
    Doorbell bell;
    const auto seen = bell.rings();
    bell.ring();  // while the waiter was looking at its sources
    EXPECT_TRUE(bell.wait_after(seen, std::nullopt));
    EXPECT_FALSE(bell.wait_after(bell.rings(), Clock::now()));
}

}  // namespace
}  // namespace quorvane::tws
