// The screen thread's guard: a marked thread reports every blocking call,
// an unmarked one never does, and the mark is per thread.
#include "quorvane/blocking_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quorvane/channel.h"

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string>& reported() {
    static std::vector<std::string> calls;
    return calls;
}

class BlockingGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        reported().clear();
        set_blocking_violation_handler([](const char* what) { reported().emplace_back(what); });
    }
    void TearDown() override {
        mark_non_blocking_thread(false);
        set_blocking_violation_handler(nullptr);
    }
};

TEST_F(BlockingGuardTest, OnlyAMarkedThreadReportsBlockingCalls) {
    may_block("HTTP request");
    EXPECT_THAT(reported(), IsEmpty());

    mark_non_blocking_thread();
    EXPECT_TRUE(on_non_blocking_thread());
    may_block("keyring read");
    // A blocking receive on a channel counts too, even one that would return at once.
    auto [sender, receiver] = make_channel<int>();
    sender.send(7);
    int value = 0;
    EXPECT_EQ(receiver.recv(value), RecvStatus::Value);
    // Polling without a wait does not.
    EXPECT_EQ(receiver.try_recv(value), RecvStatus::Empty);
    EXPECT_THAT(reported(), ElementsAre("keyring read", "blocking channel receive"));

    // Another thread is not marked by this one's mark.
    std::thread other([] { may_block("socket read"); });
    other.join();
    EXPECT_EQ(reported().size(), 2u);

    mark_non_blocking_thread(false);
    may_block("socket write");
    EXPECT_EQ(reported().size(), 2u);
}

}  // namespace
}  // namespace quorvane
