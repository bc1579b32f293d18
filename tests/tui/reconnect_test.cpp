/*
 * Checks the reconnect policy: the wait before each attempt, which errors stop retrying, and the
 * status mark shown while waiting. reconnect_delay takes an attempt number and a unit value that
 * places the delay inside its spread. The one-argument form picks that value itself, so its test
 * only checks bounds. reconnect_mark reads a Reconnecting state's attempt, next_attempt and result
 * fields.
 */
#include "reconnect.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane::tui {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct DelayCase {
    unsigned attempt;
    double unit;
    milliseconds expected;
};

TEST(ReconnectDelay, DoublesFromOneSecondUpToAMinuteWithASpread) {
    const DelayCase cases[] = {
        {1, 0.5, 1000ms},  {2, 0.5, 2000ms},  {3, 0.5, 4000ms},   {6, 0.5, 32000ms},
        {7, 0.5, 60000ms},  // 64 s capped
        {1, 0.0, 800ms},   {1, 0.999999, 1200ms}, {6, 0.0, 25600ms}, {6, 0.999999, 38400ms},
        {7, 0.0, 48000ms},  // the spread still applies under the cap
        {7, 0.999999, 60000ms},  // never above it
        {40, 0.5, 60000ms}, {4000000000u, 0.5, 60000ms},  // a day-long outage does not overflow
        {0, 0.5, 1000ms},                                   // treated as the first
    };
    for (const DelayCase& c : cases) {
        EXPECT_EQ(reconnect_delay(c.attempt, c.unit), c.expected) << "attempt " << c.attempt << " unit " << c.unit;
    }
}

TEST(ReconnectDelay, TheProcessSpreadStaysInTheBand) {
    for (unsigned attempt = 1; attempt <= 8; ++attempt) {
        // The same base is rebuilt here: attempt 8 shifts to 128000 ms and is held at 60 s.
        const milliseconds base = std::min<milliseconds>(milliseconds(1000 << (attempt - 1)), 60s);
        for (int i = 0; i < 50; ++i) {
            const milliseconds delay = reconnect_delay(attempt);
            EXPECT_GE(delay, base * 8 / 10) << attempt;
            // The upper bound keeps the 60 s cap, even where 1.2 times the base would pass it.
            EXPECT_LE(delay, std::min<milliseconds>(base * 12 / 10, 60s)) << attempt;
        }
    }
}

TEST(EndsReconnecting, OnlyWhatNoRetryCanMend) {
    EXPECT_TRUE(ends_reconnecting(Error::login("refused")));
    EXPECT_TRUE(ends_reconnecting(Error::live_account_guard("L1", false)));
    for (const Error& passing : {Error::http("503"), Error::websocket("reset"), Error::io("refused"),
                                 Error::config("no credentials"), Error::json("bad")}) {
        EXPECT_FALSE(ends_reconnecting(passing)) << passing.to_string();
    }
}

TEST(ReconnectMark, CountsWholeSecondsUpAndSaysWhenAnAttemptRuns) {
    Reconnecting r;
    r.attempt = 3;
    const auto now = ReconnectClock::now();
    // The remaining time rounds up to whole seconds: 3500 ms shows 4 s, 100 ms shows 1 s, and a
    // time already past shows 0 s.
    r.next_attempt = now + 3500ms;
    EXPECT_EQ(reconnect_mark(r, now), " RECONNECTING attempt 3 in 4 s ");
    EXPECT_EQ(reconnect_mark(r, now + 3400ms), " RECONNECTING attempt 3 in 1 s ");
    EXPECT_EQ(reconnect_mark(r, now + 3500ms), " RECONNECTING attempt 3 in 0 s ");
    EXPECT_EQ(reconnect_mark(r, now + 10s), " RECONNECTING attempt 3 in 0 s ");
    auto [sender, receiver] = make_channel<ConnectResult>();
    // Once a result receiver is set, the mark shows the attempt as running instead of a countdown.
    r.result = std::move(receiver);
    EXPECT_EQ(reconnect_mark(r, now), " RECONNECTING attempt 3… ");
}

}  // namespace
}  // namespace quorvane::tui
