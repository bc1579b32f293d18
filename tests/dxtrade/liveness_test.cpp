// The push channel's liveness rule on a made-up clock: which interval is in
// force, when the channel is dead, how frames move the deadline, and how
// long a read may wait.
#include "dxtrade/liveness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Clock = PushLiveness::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000h;

TEST(Liveness, IntervalInForce) {
    struct Case {
        std::optional<milliseconds> announced;
        milliseconds interval;
        milliseconds window;
    };
    std::vector<Case> cases = {
        {60000ms, 60000ms, 130000ms},
        {25000ms, 25000ms, 60000ms},
        {std::nullopt, 60000ms, 130000ms},  // none announced: the default
        {0ms, 60000ms, 130000ms},           // "no heartbeat": the default
        {-5ms, 60000ms, 130000ms},
        {1ms, 1ms, 10002ms},  // the grace keeps a tiny interval from firing at once
        {MAX_ANNOUNCED_INTERVAL, MAX_ANNOUNCED_INTERVAL, 2 * MAX_ANNOUNCED_INTERVAL + 10000ms},
        {MAX_ANNOUNCED_INTERVAL + 1ms, 60000ms, 130000ms},  // not an interval
    };
    for (const Case& c : cases) {
        PushLiveness liveness(c.announced, T0);
        std::string label = c.announced ? std::to_string(c.announced->count()) : "none";
        EXPECT_EQ(liveness.interval(), c.interval) << label;
        EXPECT_EQ(liveness.window(), c.window) << label;
        EXPECT_EQ(liveness.deadline(), T0 + c.window) << label;
    }
}

TEST(Liveness, DeadOnlyAfterTheWholeWindowWithoutAFrame) {
    struct Case {
        const char* name;
        std::optional<milliseconds> announced;
        std::vector<milliseconds> frames;  // after T0
        milliseconds at;
        bool dead;
    };
    std::vector<Case> cases = {
        {"fresh", 60000ms, {}, 0ms, false},
        {"just before the deadline", 60000ms, {}, 129999ms, false},
        {"at the deadline", 60000ms, {}, 130000ms, true},
        {"long after", 60000ms, {}, 10min, true},
        {"default interval, just before", std::nullopt, {}, 129999ms, false},
        {"default interval, at", std::nullopt, {}, 130000ms, true},
        {"short interval, at", 1000ms, {}, 12000ms, true},
        {"short interval, before", 1000ms, {}, 11999ms, false},
        {"a frame moves the deadline", 60000ms, {100000ms}, 229999ms, false},
        {"dead a window after the last frame", 60000ms, {100000ms}, 230000ms, true},
        {"every frame counts", 60000ms, {50000ms, 120000ms, 200000ms}, 329999ms, false},
        {"an older frame time changes nothing", 60000ms, {100000ms, 20000ms}, 229999ms, false},
        {"an older frame time changes nothing, at", 60000ms, {100000ms, 20000ms}, 230000ms, true},
    };
    for (const Case& c : cases) {
        PushLiveness liveness(c.announced, T0);
        for (milliseconds frame : c.frames) liveness.frame_arrived(T0 + frame);
        EXPECT_EQ(liveness.dead(T0 + c.at), c.dead) << c.name;
    }
}

TEST(Liveness, NextWakeIsTheDeadlineOrThePollWhicheverComesFirst) {
    PushLiveness liveness(60000ms, T0);
    EXPECT_EQ(liveness.next_wake(T0, 5000ms), T0 + 5000ms);
    EXPECT_EQ(liveness.next_wake(T0 + 127000ms, 5000ms), T0 + 130000ms);
    EXPECT_EQ(liveness.next_wake(T0 + 140000ms, 5000ms), T0 + 130000ms);  // already due
    liveness.frame_arrived(T0 + 127000ms);
    EXPECT_EQ(liveness.next_wake(T0 + 127000ms, 5000ms), T0 + 132000ms);

    // A quiet channel wakes the reader once per poll, then at the deadline:
    // no busy waking in between.
    PushLiveness quiet(std::nullopt, T0);
    int wakes = 0;
    for (Clock::time_point now = T0; !quiet.dead(now); now = quiet.next_wake(now, 5000ms)) ++wakes;
    EXPECT_EQ(wakes, 26);  // 130 s / 5 s
}

TEST(Liveness, SilenceReasonNamesTheWindow) {
    EXPECT_EQ(PushLiveness(60000ms, T0).silence_reason(), "no data from the platform for 130 s");
    EXPECT_EQ(PushLiveness(std::nullopt, T0, LivenessTiming{60000ms, 0ms}).silence_reason(),
              "no data from the platform for 120 s");
    // Rounded up: a sub-second window is not "0 s".
    EXPECT_EQ(PushLiveness(200ms, T0, LivenessTiming{60000ms, 0ms}).silence_reason(),
              "no data from the platform for 1 s");
}

}  // namespace
}  // namespace quorvane::dxtrade
