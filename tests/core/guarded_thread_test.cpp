// Threads that nothing escapes: an exception leaving the body reaches the
// thread's failure path as an Error, and what the body held (a channel's
// sender) is released as the thread ends.
#include "quorvane/guarded_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "quorvane/channel.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

TEST(GuardedThreadTest, AnEscapingExceptionBecomesAnError) {
    struct Case {
        const char* name;
        std::function<void()> body;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"returns", [] {}, std::nullopt},
        {"std exception", [] { throw std::runtime_error("boom"); }, "IO error: worker thread failed: boom"},
        {"anything else", [] { throw 42; }, "IO error: worker thread failed: unknown exception"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> seen;  // written by the thread, read after join
        auto thread = start_guarded_thread("worker", c.body, [&](Error error) { seen = error.to_string(); });
        ASSERT_TRUE(thread.ok()) << c.name;
        thread->join();
        EXPECT_EQ(seen, c.failure) << c.name;
    }
}

TEST(GuardedThreadTest, AFailingFailurePathIsDroppedToo) {
    auto thread = start_guarded_thread(
        "worker", [] { throw std::runtime_error("first"); }, [](const Error&) { throw std::logic_error("second"); });
    ASSERT_TRUE(thread.ok());
    thread->join();  // reaching here: nothing called std::terminate
}

TEST(GuardedThreadTest, TheBodysSenderClosesTheChannelWhenItThrows) {
    auto [sender, receiver] = make_channel<int>();
    auto thread = start_guarded_thread("worker", [sender = std::move(sender)] {
        sender.send(1);
        throw std::runtime_error("after one value");
    });
    ASSERT_TRUE(thread.ok());
    thread->detach();
    int value = 0;
    ASSERT_EQ(receiver.recv_for(value, 30s), RecvStatus::Value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(receiver.recv_for(value, 30s), RecvStatus::Closed);
}

TEST(GuardedThreadTest, TheThreadCarriesItsNameCutToFifteenBytes) {
    std::string name;
    auto thread = start_guarded_thread("a-rather-long-thread-name", [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
    });
    ASSERT_TRUE(thread.ok());
    thread->join();
    EXPECT_EQ(name, "a-rather-long-t");
}

}  // namespace
}  // namespace quorvane
