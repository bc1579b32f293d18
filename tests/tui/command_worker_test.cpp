// The session's command worker on a real thread: commands run in the order
// given and answer in that order; dropping the session never waits for a
// call in flight; what comes back after the session is gone goes to the
// debug log only, and queued commands are abandoned, never sent.
#include "command_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/test_files.h"
#include "connection.h"
#include "debug_log.h"
#include "support/scripted_broker.h"

namespace quorvane::tui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using quorvane::testing::ScriptedHandle;

// This bounds every wait on the worker thread, so a stuck worker fails the test instead of hanging
// it.
constexpr auto DEADLINE = 20s;

// Holds every broker call whose text starts with `prefix` until opened.
class Gate {
public:
    // The caller counts as held and notifies before it blocks, which lets wait_until_held see it.
    // Once open() is called, every later wait() returns at once.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        // This returns true once any call has reached wait(), and false after DEADLINE.
        return changed_.wait_for(lock, DEADLINE, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// The broker's call text shows this limit order as "LIMIT, 10.5, DAY, -, -", and the debug log
// shows it as "@ 10.50".
OrderRequest buy(const std::string& symbol, double quantity) {
    OrderRequest request;
    request.symbol = symbol;
    request.side = Side::Buy;
    request.quantity = quantity;
    request.type = OrderType::Limit;
    request.limit_price = 10.5;
    return request;
}

// The file is read whole on each call, so a poll sees lines written since the last read.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the session's next reply.
std::optional<QueuedCommand> next_reply(Session& session) {
    // This polls take_reply every millisecond. Any status other than Value means not yet, and
    // after DEADLINE it gives nullopt so the caller's ASSERT fails.
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        QueuedCommand reply;
        if (session.take_reply(reply) == RecvStatus::Value) return reply;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

class CommandWorkerTest : public ::testing::Test {
protected:
    std::unique_ptr<Session> start_session() {
        // The receiver goes to the session, and feed_ keeps the sender, so the event channel stays
        // open for the whole test.
        auto [events_tx, events_rx] = make_channel<BrokerEvent>();
        feed_ = std::move(events_tx);
        auto session = make_worker_session(handle_, std::move(events_rx));
        EXPECT_TRUE(session.ok());
        return session.ok() ? std::move(session).value() : nullptr;
    }

    std::shared_ptr<ScriptedHandle> handle_ = std::make_shared<ScriptedHandle>("scripted");
    Sender<BrokerEvent> feed_;
};

TEST_F(CommandWorkerTest, RunsCommandsInOrderAndAnswersInOrder) {
    auto session = start_session();
    ASSERT_TRUE(session);
    // The three commands get sequence numbers 1, 2 and 3 in the order they are submitted. All
    // three count as in flight before any reply is taken.
    session->submit(PlaceOrderCommand{buy("AAPL", 1), OrderOrigin::Hotkey, std::nullopt});
    session->submit(CancelOrderCommand{"ACC", "C-1", std::nullopt});
    session->submit(ClosePositionCommand{"P-1", "MSFT", "Closing MSFT", std::nullopt});
    EXPECT_EQ(session->in_flight(), 3u);

    std::vector<uint64_t> order;
    for (int i = 0; i < 3; ++i) {
        auto reply = next_reply(*session);
        ASSERT_TRUE(reply);
        order.push_back(reply->seq);
    }
    EXPECT_THAT(order, ElementsAre(1u, 2u, 3u));
    EXPECT_EQ(session->in_flight(), 0u);
    EXPECT_THAT(handle_->calls(), ElementsAre("place_order(AAPL, BUY, 1, LIMIT, 10.5, DAY, -, -)",
                                              "cancel_order(ACC, C-1)", "close_position(P-1, MSFT)"));
}

TEST_F(CommandWorkerTest, DroppingTheSessionNeverWaitsAndLateRepliesOnlyReachTheDebugLog) {
    quorvane::testing::TempDir dir;
    const auto log_path = dir.path() / "debug.log";
    init_debug_log(log_path.string());
    auto gate = std::make_shared<Gate>();
    // before_call runs on the worker thread ahead of each broker call. rfind at position 0 is a
    // prefix test, so only place_order calls are held.
    handle_->before_call = [gate](const std::string& call) {
        if (call.rfind("place_order", 0) == 0) gate->wait();
    };

    auto session = start_session();
    ASSERT_TRUE(session);
    session->submit(PlaceOrderCommand{buy("AAPL", 1), OrderOrigin::Hotkey, std::nullopt});
    session->submit(PlaceOrderCommand{buy("MSFT", 2), OrderOrigin::Hotkey, std::nullopt});
    ASSERT_TRUE(gate->wait_until_held());  // the first order is in the broker's hands

    // Dropping the session returns while the call is still held.
    auto dropped = std::async(std::launch::async, [&] { session.reset(); });
    ASSERT_EQ(dropped.wait_for(DEADLINE), std::future_status::ready);

    // The gate opens only after the drop, so the AAPL order finishes with no session left to take
    // its reply.
    gate->open();
    // The held order finishes; the queued one is abandoned; the broker hears
    // the disconnect.
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    std::string log;
    // The log and the broker calls are polled until all three outcomes have appeared or DEADLINE
    // passes.
    while (std::chrono::steady_clock::now() < deadline) {
        log = read_text_file(log_path);
        if (log.find("reply after disconnect") != std::string::npos &&
            log.find("command abandoned at disconnect") != std::string::npos &&
            !handle_->calls_starting("disconnect").empty()) {
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_THAT(log, HasSubstr("reply after disconnect: place Buy AAPL ×1 @ 10.50: ok: ORD-1\n"));
    EXPECT_THAT(log, HasSubstr("command abandoned at disconnect: place Buy MSFT ×2 @ 10.50: not run\n"));
    // Only AAPL reached the broker, and the queued MSFT order was never sent.
    EXPECT_THAT(handle_->calls_starting("place_order"), ElementsAre("place_order(AAPL, BUY, 1, LIMIT, 10.5, DAY, -, -)"));
    EXPECT_EQ(handle_->calls_starting("disconnect").size(), 1u);
}

TEST_F(CommandWorkerTest, QuotesNeverWaitBehindAnOrderTheBrokerHolds) {
    auto gate = std::make_shared<Gate>();
    handle_->before_call = [gate](const std::string& call) {
        if (call.rfind("place_order", 0) == 0) gate->wait();
    };
    auto session = start_session();
    ASSERT_TRUE(session);
    session->submit(PlaceOrderCommand{buy("AAPL", 1), OrderOrigin::Hotkey, std::nullopt});
    ASSERT_TRUE(gate->wait_until_held());
    // Both commands queue behind the held order. The subscription is answered without waiting, and
    // the cancel is not.
    session->submit(SubscribeQuotesCommand{"MSFT", std::nullopt});
    session->submit(CancelOrderCommand{"ACC", "C-1", std::nullopt});

    // The subscription answers while the order is held; the cancel waits its turn.
    auto reply = next_reply(*session);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::holds_alternative<SubscribeQuotesCommand>(reply->command));
    // The status text already names the cancel, though the broker has seen no cancel_order call
    // yet.
    EXPECT_EQ(session->in_flight_text(), "Sending cancel of C-1…");
    EXPECT_TRUE(handle_->calls_starting("cancel_order").empty());

    gate->open();
    std::vector<uint64_t> rest;
    for (int i = 0; i < 2; ++i) {
        auto next = next_reply(*session);
        ASSERT_TRUE(next);
        rest.push_back(next->seq);
    }
    // Sequence number 2 is missing because the subscription's reply was already taken above.
    EXPECT_THAT(rest, ElementsAre(1u, 3u));  // the order, then the cancel
    EXPECT_EQ(session->in_flight(), 0u);
}

}  // namespace
}  // namespace quorvane::tui
