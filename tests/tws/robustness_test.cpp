// The connection's end and bad input: a shutdown or a socket closed by TWS
// ends every waiting call and subscription with an error; malformed,
// truncated, unknown and oversized messages never crash, hang or disturb
// what follows them.
#include "ibkr/tws/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_tws.h"
#include "sample_frames.h"

namespace quorvane::tws {
namespace {

using testing_support::connect_to;
using testing_support::eventually;
using testing_support::FakeTws;
using testing_support::Fields;
using testing_support::frame_of;
using testing_support::MAXINT;
using testing_support::next_item;
using testing_support::open_order_frame;
using testing_support::options_for;
using testing_support::PATIENCE;

// One call or subscription blocked on TWS; the text of how it ended.
using Waiter = std::future<std::string>;

// Turns one stream step into text, so that waiters of different item types can be compared as one
// vector of strings; the checks run failed, ended, item in that order, and "pending" covers a step
// that is none of the three.
template <typename T>
std::string outcome(StreamNext<T> next) {
    if (next.is_failed()) return "failed: " + next.error().message();
    if (next.is_ended()) return "ended";
    if (next.has_item()) return "item";
    return "pending";
}

// Gives one-shot calls the same text form; a success keeps only the word "succeeded" and drops the
// value.
template <typename T>
std::string outcome(const Result<T>& result) {
    return result.ok() ? std::string("succeeded") : "failed: " + result.error().message();
}

// Puts one waiter of every kind in place, each with its request sent and
// read by the fake, so that all of them are blocked on TWS.
struct Waiters {
    // One future per blocked waiter, in the order the constructor starts them; each test compares
    // the whole vector against one repeated expected string.
    std::vector<Waiter> all;
    // Kept out of `all` because it is only polled with try_next, which does not block, so it needs
    // no thread of its own.
    std::optional<Subscription<OrderUpdate>> updates;

    Waiters(TwsClient& client, FakeTws& tws) {
        updates.emplace(std::move(client.order_update_stream()).value());
        // Each subscription is held by a shared_ptr copied into its thread's lambda, so it stays
        // alive while next() blocks there after the constructor returns.
        auto pnl = std::make_shared<Subscription<PnL>>(std::move(client.pnl("DU111", "")).value());
        // Reading the request here, before the next waiter starts, keeps the fake's reads in step
        // with the client's sends: this read takes the P&L request just made.
        tws.read_message();
        all.push_back(std::async(std::launch::async, [pnl] { return outcome(pnl->next()); }));

        auto summary = std::make_shared<Subscription<AccountSummaryItem>>(
            std::move(client.account_summary("All", "NetLiquidation")).value());
        tws.read_message();
        all.push_back(std::async(std::launch::async, [summary] { return outcome(summary->next()); }));

        auto positions = std::make_shared<Subscription<PositionItem>>(std::move(client.positions()).value());
        tws.read_message();
        all.push_back(std::async(std::launch::async, [positions] { return outcome(positions->next()); }));
        // A second positions request waits for the first answer's end.
        all.push_back(std::async(std::launch::async, [&client] { return outcome(client.positions()); }));

        auto cancel = std::make_shared<Subscription<CancelReply>>(std::move(client.cancel_order(42)).value());
        tws.read_message();
        all.push_back(std::async(std::launch::async, [cancel] { return outcome(cancel->next()); }));

        // The one-shot calls block until their answer, so they are started on a thread first and
        // only then read by the fake; the read returning means the request reached the fake and
        // the thread is waiting.
        all.push_back(std::async(std::launch::async, [&client] {
            return outcome(client.contract_details(stock_contract("AAPL")));
        }));
        tws.read_message();
        all.push_back(std::async(std::launch::async, [&client] { return outcome(client.matching_symbols("AAP")); }));
        tws.read_message();
        all.push_back(std::async(std::launch::async, [&client] { return outcome(client.request_next_order_id()); }));
        tws.read_message();
    }

    // Every waiter's outcome; "still waiting" for any that did not return.
    std::vector<std::string> outcomes() {
        std::vector<std::string> out;
        for (auto& w : all) {
            // Each wait is bounded by PATIENCE, so a waiter that never ends shows up as "still
            // waiting" in the compared vector instead of hanging the test; several stuck waiters
            // add their delays together.
            out.push_back(w.wait_for(PATIENCE) == std::future_status::ready ? w.get() : "still waiting");
        }
        return out;
    }
};

TEST(Shutdown, UnblocksEveryWaiter) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    Waiters waiters(*client, tws);

    client->shutdown();
    // Every waiter, however it was blocked, must end with exactly this text once the client shuts
    // down.
    const std::string closed = "failed: connection to TWS closed by the client";
    EXPECT_EQ(waiters.outcomes(), std::vector<std::string>(waiters.all.size(), closed));
    // The order-update stream, polled without blocking, reports the same close.
    EXPECT_EQ(outcome(waiters.updates->try_next()), closed);

    EXPECT_FALSE(client->is_connected());
    // After shutdown each call checked here fails at once with the same text.
    EXPECT_EQ(outcome(client->managed_accounts()), closed);
    EXPECT_EQ(outcome(client->place_order(1, stock_contract("A"), Order{})), closed);
    EXPECT_EQ(outcome(client->pnl("DU111", "")), closed);
    EXPECT_EQ(outcome(client->contract_details(stock_contract("A"))), closed);
    client->shutdown();  // a second time changes nothing
}

TEST(ClosedSocket, MidStreamEndsEveryWaiter) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    Waiters waiters(*client, tws);

    // An informational notice for id -1 arrives first and must not end any waiter by itself.
    tws.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
    // Only the first nine bytes of a valid frame are sent, so the client holds a partial frame
    // when the socket closes; the close must still be reported rather than waited on.
    tws.send_raw(frame_of({"3", "42", "Submitted"}).substr(0, 9));  // half a message, then gone
    tws.close_connection();
    const std::string closed = "failed: connection to TWS closed by TWS";
    EXPECT_EQ(waiters.outcomes(), std::vector<std::string>(waiters.all.size(), closed));
    // Polled, because the connected flag may change after the waiters have already been failed.
    EXPECT_TRUE(eventually([&] { return !client->is_connected(); }));
    EXPECT_EQ(outcome(client->positions()), closed);
}

TEST(ClosedSocket, SubscriptionsOutlivingTheClientReportTheClose) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU111", "");
    ASSERT_TRUE(pnl.ok());
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // Destroying the client ends its subscriptions the same way a client shutdown does, which is
    // the text both of them report.
    client.reset();
    EXPECT_EQ(outcome(pnl->next()), "failed: connection to TWS closed by the client");
    EXPECT_EQ(outcome(updates->try_next()), "failed: connection to TWS closed by the client");
    pnl->cancel();  // no connection to tell: nothing happens
}

// Debug lines the client writes while `fn` runs and until `done` holds.
template <typename Fn, typename Done>
std::string debug_lines_while(Fn fn, Done done) {
    ::testing::internal::CaptureStderr();
    // fn sends everything at once; done is then polled until it holds, so all the sends are
    // handled while stderr is still captured.
    fn();
    const bool finished = eventually(done);
    // The capture is ended before the expectation on `finished`, so stderr is restored whatever
    // eventually returned.
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(finished);
    return lines;
}

TEST(BadInput, MalformedMessagesAreDroppedAndWhatFollowsStillArrives) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());

    Fields huge_count = open_order_frame(193, false);
    // Index 70 is field 70 only because groups is false and v is at least 177, so no faProfile or
    // G1 fields come before it; that field is the combo legs count, here far larger than the
    // fields that follow.
    huge_count[70] = "1000000";
    std::optional<OrderStatus> delivered;
    const std::string lines = debug_lines_while(
        [&] {
            // Each send below is bad in one way, with the log line it should produce checked at
            // the end; only the last send is a well-formed message.
            tws.send({"abc", "1"});
            // An ORDER_STATUS cut short after its status; if it were delivered, the first item
            // seen would be "Filled" and the check on `delivered` would fail.
            tws.send({"3", "42", "Filled"});
            tws.send(huge_count);
            // A length prefix of zero, giving an empty frame.
            tws.send_raw(std::string("\0\0\0\0", 4));
            tws.send_raw(std::string("\0\0\0\x03" "3\0" "4", 7));  // last field unterminated
            // "12x" is not a whole number, so this message cannot be read.
            tws.send({"9", "1", "12x"});
            tws.send({"11", "1", "1000000009", "42"});  // executions: skipped
            tws.send({"59", "1", "exec-1", "1.0", "USD"});
            tws.send({"777", "new message"});
            tws.send({"3", "42", "Submitted", "0", "100", "0", "1", "0", "0", "7", "", "0"});
        },
        [&] {
            auto next = updates->try_next();
            // The done check also drains the stream: the first item taken must be the final
            // Submitted status, since every earlier message should have been dropped.
            if (next.has_item()) delivered = std::get<OrderStatus>(next.item());
            return delivered.has_value();
        });
    EXPECT_EQ(delivered->status, "Submitted");
    // None of the bad messages above closes the connection, unlike the oversized frame in the next
    // test.
    EXPECT_TRUE(client->is_connected());
    EXPECT_NE(lines.find("dropped an unreadable message: message id is not a number"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ORDER_STATUS ends before field 3 (filled)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("comboLegs count"), std::string::npos) << lines;
    EXPECT_NE(lines.find("empty message"), std::string::npos) << lines;
    EXPECT_NE(lines.find("does not end with a NUL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("skipped unknown message id 777"), std::string::npos) << lines;
}

TEST(BadInput, OversizedFrameDropsTheConnection) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU111", "");
    ASSERT_TRUE(pnl.ok());
    tws.read_message();
    // The four prefix bytes announce 16777216 bytes, one over the limit the expected error names,
    // so the client drops the connection instead of waiting for that frame.
    tws.send_raw(std::string("\x01\x00\x00\x00", 4));
    // next_for bounds the wait, so a missed drop fails the test after PATIENCE instead of
    // blocking.
    EXPECT_EQ(outcome(pnl->next_for(PATIENCE)),
              "failed: connection to TWS dropped: a frame of 16777216 bytes (the limit is 16777215)");
    EXPECT_FALSE(client->is_connected());
}

TEST(BadInput, MessagesSplitAtEveryByte) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // The open order with every optional group set, then a full ORDER_STATUS, so the split also
    // falls inside each group and across the boundary between two frames.
    const std::string bytes = frame_of(open_order_frame(193, true)) +
                              frame_of({"3", "42", "Filled", "100", "0", "150.25", "1", "0", "150.25", "7", "", "0"});
    // One write per byte makes the client rebuild every frame from many reads.
    for (char c : bytes) tws.send_raw(std::string_view(&c, 1));
    const auto open = next_item(*updates);
    ASSERT_TRUE(std::holds_alternative<OpenOrder>(open));
    EXPECT_EQ(std::get<OpenOrder>(open).state.status, "Submitted");
    const auto status = next_item(*updates);
    ASSERT_TRUE(std::holds_alternative<OrderStatus>(status));
    EXPECT_EQ(std::get<OrderStatus>(status).status, "Filled");
}

TEST(BadInput, AnswerForARequestNoLongerOpenIsIgnored) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    {
        auto summary = client->account_summary("All", "NetLiquidation");
        ASSERT_TRUE(summary.ok());
        // Field 2 of the read request carries the request id; the late messages below are
        // addressed to it.
        const std::string req = tws.read_message().at(2);
        summary->cancel();
        tws.read_message();
        // Late rows, a late end and a late error for the cancelled request.
        tws.send({"63", "1", req, "DU111", "NetLiquidation", "1", "USD"});
        tws.send({"64", "1", req});
        tws.send({"4", "2", req, "322", "late", ""});
    }
    // A new request after the stray answers shows the reader is still in step: the reply 99 must
    // reach this call.
    auto next_id = std::async(std::launch::async, [&] { return client->request_next_order_id(); });
    tws.read_message();
    tws.send({"9", "1", "99"});
    ASSERT_EQ(next_id.wait_for(PATIENCE), std::future_status::ready);
    EXPECT_EQ(next_id.get().value(), 99);
    EXPECT_TRUE(client->is_connected());
}

}  // namespace
}  // namespace quorvane::tws
