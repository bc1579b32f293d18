// Noticing a dead TWS connection: the rule on a fake clock, then the client
// against a fake TWS that falls silent, one that answers the probe, and one
// that hangs up, with the reason each leaves for the trader.
#include "ibkr/tws/liveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_tws.h"
#include "ibkr/tws/client.h"

namespace quorvane::tws {
namespace {

using namespace std::chrono_literals;
using testing_support::connect_to;
using testing_support::eventually;
using testing_support::FakeTws;
using testing_support::Fields;
using testing_support::options_for;
using testing_support::PATIENCE;
using Action = Liveness::Action;
using Clock = Liveness::Clock;

TEST(LivenessRule, ProbesAfterTheIdleTimeAndGivesUpAfterTheAnswerWindow) {
    const Clock::time_point t0{};
    struct Step {
        Clock::duration at;  // since t0
        bool heard;          // something arrived at that time (else: due() is asked)
        Action expected;     // for due()
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"quiet but answering", {{29s, false, Action::Wait}, {30s, false, Action::Probe}, {35s, true, Action::Wait},
                                 {64s, false, Action::Wait}, {65s, false, Action::Probe}}},
        {"silent after the probe", {{30s, false, Action::Probe}, {39s, false, Action::Wait},
                                    {40s, false, Action::Dead}}},
        {"traffic keeps it alive", {{20s, true, Action::Wait}, {45s, true, Action::Wait},
                                    {74s, false, Action::Wait}, {75s, false, Action::Probe}}},
        // A reader that looks late still gives TWS the whole answer window.
        {"late look", {{50s, false, Action::Probe}, {59s, false, Action::Wait}, {60s, false, Action::Dead}}},
    };
    for (const Case& c : cases) {
        Liveness rule(30s, 10s, t0);
        for (const Step& step : c.steps) {
            if (step.heard) {
                rule.heard(t0 + step.at);
            } else {
                EXPECT_EQ(rule.due(t0 + step.at), step.expected)
                    << c.name << " at " << std::chrono::duration_cast<std::chrono::seconds>(step.at).count() << " s";
            }
        }
    }
}

TEST(LivenessRule, DeadlineFollowsTheProbeAndTextNamesTheWholeSilence) {
    const Clock::time_point t0{};
    Liveness rule(30s, 10s, t0);
    EXPECT_EQ(rule.deadline(), t0 + 30s);
    ASSERT_EQ(rule.due(t0 + 30s), Action::Probe);
    EXPECT_EQ(rule.deadline(), t0 + 40s);
    rule.heard(t0 + 31s);
    EXPECT_EQ(rule.deadline(), t0 + 61s);
    EXPECT_EQ(rule.dead_text(), "no answer from TWS for 40 s");
    EXPECT_EQ(Liveness(200ms, 100ms, t0).dead_text(), "no answer from TWS for 300 ms");
}

ConnectOptions quick_liveness(const FakeTws& tws) {
    ConnectOptions options = options_for(tws);
    options.idle_probe_after = 200ms;
    options.probe_answer_within = 200ms;
    return options;
}

TEST(LivenessAgainstFake, ASilentTwsIsProbedThenGivenUp) {
    FakeTws tws;
    auto client = connect_to(tws, quick_liveness(tws));
    ASSERT_TRUE(client);
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates);

    EXPECT_EQ(tws.read_message(), (Fields{"49", "1"}));  // REQ_CURRENT_TIME
    auto next = updates->next_for(PATIENCE);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().message(), "connection to TWS lost: no answer from TWS for 400 ms");
    EXPECT_FALSE(client->is_connected());
    EXPECT_EQ(client->lost_reason(), std::optional<std::string>("no answer from TWS for 400 ms"));
}

TEST(LivenessAgainstFake, AnAnsweredProbeKeepsTheConnection) {
    FakeTws tws;
    auto client = connect_to(tws, quick_liveness(tws));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->lost_reason(), std::nullopt);
    // Three probes in a row, each answered with TWS's time: well past the
    // 400 ms that would end a silent connection.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(tws.read_message(), (Fields{"49", "1"})) << "probe " << i;
        tws.send({"49", "1", "1700000000"});
    }
    EXPECT_TRUE(client->is_connected());
}

TEST(LivenessAgainstFake, AHangUpNamesTwsAsTheCloser) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws));
    ASSERT_TRUE(client);
    tws.close_connection();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    EXPECT_EQ(client->lost_reason(), std::optional<std::string>("TWS closed the connection"));

    auto other = connect_to(tws, options_for(tws));
    ASSERT_TRUE(other);
    other->shutdown();
    EXPECT_EQ(other->lost_reason(), std::optional<std::string>("connection closed by the program"));
}

}  // namespace
}  // namespace quorvane::tws
