// Messages to broker events, account normalisation and apply_message.
#include "dxtrade/push_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dxtrade/debug_capture.h"
#include "dxtrade/frame.h"

namespace quorvane::dxtrade {
namespace {

using testing_support::captured_debug;
using M = DxTradeMessage;

// Parses one Atmosphere frame, expects exactly one message in it, and converts that message; a
// parse with no messages records the failure and gives no events.
std::vector<BrokerEvent> events_of(const std::string& frame) {
    FrameParse parse = parse_atmosphere_frame(frame);
    EXPECT_EQ(parse.messages.size(), 1u) << frame;
    if (parse.messages.empty()) return {};
    return std::move(parse.messages[0]).into_broker_events();
}

// Numeric and string ids both become strings, fields an account lacks stay default, and without a
// currentAccount in the body, current is absent.
TEST(PushEvents, AccountsAreNormalised) {
    auto events = events_of(
        R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":123,"paperMoney":false},{"id":"X-1","currency":"USD"}]}})");
    ASSERT_EQ(events.size(), 1u);
    const auto& accounts = std::get<AccountsUpdated>(events[0]);
    ASSERT_EQ(accounts.accounts.size(), 2u);
    EXPECT_EQ(accounts.accounts[0].id, "123");
    EXPECT_EQ(accounts.accounts[0].paperMoney, false);
    EXPECT_EQ(accounts.accounts[1].id, "X-1");
    EXPECT_EQ(accounts.accounts[1].currency, "USD");
    EXPECT_FALSE(accounts.current.has_value());
}

// QUOTE, TRADE and SHORT_LOCATE_ORDER give one event per element, while SUMMARY and NEWS give
// none; ORDERS, POSITIONS and SHORT_LOCATE_DESTINATIONS give one event even with an empty body.
TEST(PushEvents, CountsPerMessage) {
    struct Case {
        std::string frame;
        std::size_t events;
    };
    std::vector<Case> cases = {
        {R"({"type":"QUOTE","body":[{"symbol":"A"},{"symbol":"B"},{"symbol":"C"}]})", 3},
        {R"({"type":"QUOTE","body":[]})", 0},
        {R"({"type":"TRADE","body":[{"symbol":"A","last":1}]})", 1},
        {R"({"type":"SUMMARY","body":[{"symbol":"A"}]})", 0},
        {R"({"type":"ORDERS","body":[]})", 1},
        {R"({"type":"POSITIONS","body":[]})", 1},
        {R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1},{"orderId":2}]})", 2},
        {R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})", 1},
        {R"({"type":"NEWS","body":{}})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(events_of(c.frame).size(), c.events) << c.frame;
}

TEST(PushEvents, QuotesKeepMessageOrder) {
    auto events = events_of(R"({"type":"QUOTE","body":[{"symbol":"C"},{"symbol":"A"},{"symbol":"B"}]})");
    std::string order;
    for (const auto& e : events) order += std::get<QuoteUpdated>(e).quote.symbol;
    // "CAB" is the body order, so events are neither sorted nor regrouped.
    EXPECT_EQ(order, "CAB");
}

// The body is a JSON string of 300 x's, and the log keeps 200 characters of its text: the opening
// quote plus 199 x's, then a newline.
TEST(PushEvents, UnhandledLineIsCutAt200Characters) {
    std::string long_text(300, 'x');
    std::string log = captured_debug([&] {
        EXPECT_TRUE(events_of(R"({"type":"NEWS","body":")" + long_text + R"("})").empty());
    });
    std::string expected = "[ws] Unhandled message type=NEWS body=\"" + std::string(199, 'x') + "\n";
    EXPECT_THAT(log, ::testing::HasSubstr(expected));
}

// QUOTE then TRADE on the same symbol: the trade's last price is merged into the existing quote,
// and the earlier bid survives.
TEST(PushEvents, ApplyMessageUpdatesState) {
    AppState state = AppState::make_new();
    for (const char* frame : {R"({"type":"QUOTE","body":[{"symbol":"A","bid":1.5,"ask":1.6}]})",
                              R"({"type":"TRADE","body":[{"symbol":"A","last":1.55}]})"}) {
        FrameParse parse = parse_atmosphere_frame(frame);
        for (M& message : parse.messages) apply_message(state, std::move(message));
    }
    ASSERT_EQ(state.quotes.count("A"), 1u);
    EXPECT_EQ(state.quotes.at("A").bid, 1.5);
    EXPECT_EQ(state.quotes.at("A").last, 1.55);
}

// Deep nesting, out-of-range numbers, invalid UTF-8, a NUL byte, a length prefix far larger than
// the frame, and an empty frame must all end without an exception escaping.
TEST(PushEvents, HostileInputNeverThrows) {
    std::vector<std::string> frames = {
        std::string(100000, '['),
        std::string(5000, '{').append("\"type\":"),
        R"({"type":"QUOTE","body":[{"symbol":"A","bid":1e999}]})",
        R"({"type":"QUOTE","body":[{"symbol":"A","date":99999999999999999999999}]})",
        "\xFF\xFE|\xC3|{\"type\":\"\xED\xA0\x80\"}",
        std::string(1, '\0'),
        std::string("4294967296|").append(10, 'x'),
        "",
    };
    for (const std::string& frame : frames) {
        EXPECT_NO_THROW({
            FrameParse parse = parse_atmosphere_frame(frame);
            for (M& message : parse.messages) std::move(message).into_broker_events();
        });
    }
}

}  // namespace
}  // namespace quorvane::dxtrade

namespace quorvane::dxtrade {
namespace {

// One frame split at '|' into three pieces: a valid envelope logged by type and accountId, broken
// JSON logged with its error and 300 raw characters, and plain text logged with its length and 200
// characters.
TEST(FrameDebug, LinesForEachKindOfPiece) {
    std::string bad_json = "{" + std::string(400, 'y');
    std::string padding(250, 'X');
    std::string log = testing_support::captured_debug([&] {
        parse_atmosphere_frame(R"({"type":"SUMMARY","body":[],"accountId":12}|)" + bad_json + "|" + padding);
    });
    EXPECT_THAT(log, ::testing::HasSubstr("[ws] Got message type=SUMMARY accountId=12\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("[ws] Failed to parse envelope: "));
    EXPECT_THAT(log, ::testing::HasSubstr(" | raw: " + bad_json.substr(0, 300) + "\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("[ws] Non-JSON frame part (250 chars): " + std::string(200, 'X') + "\n"));
}

}  // namespace
}  // namespace quorvane::dxtrade
