// The control listener seen from outside: a quote sent as a line reaches the
// push channel and the TWS market data line exactly as given, the symbol
// then stays out of the random walk, and lines that are no command change
// nothing.
#include "sim/line_client.h"
#include "sim/sim_fixture.h"
#include "sim/tws_session.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// The control listener is switched on. The PnL interval is set to an hour, longer than any test,
// so that timed PnL messages do not fall between the reads that expect exact messages.
SimOptions control_options() {
    SimOptions options = quiet_options();
    options.control = true;
    options.tws_pnl_interval = std::chrono::hours(1);
    return options;
}

class ControlTest : public SimSession {
protected:
    // Envelopes are scanned from index from onward. For each QUOTE envelope whose first body entry
    // has the symbol, that entry is kept. Passing a count taken earlier limits the result to
    // quotes pushed after that point.
    std::vector<json> quotes_of(const std::string& symbol, std::size_t from = 0) const {
        std::vector<json> out;
        for (std::size_t i = from; i < push.envelopes.size(); ++i) {
            const json& e = push.envelopes[i];
            // Only body[0] is looked at. An envelope without "type" counts as "" and is skipped.
            if (e.value("type", "") == "QUOTE" && e["body"][0]["symbol"] == symbol) out.push_back(e["body"][0]);
        }
        return out;
    }
};

TEST_F(ControlTest, AQuoteReachesThePushChannelAndTheTwsLineExactlyThenTheSymbolStaysPut) {
    start(control_options());
    ASSERT_NE(sim->control_port(), 0);
    EXPECT_EQ(sim->control_address(), "127.0.0.1:" + std::to_string(sim->control_port()));
    // Both symbols are subscribed: AAPL is set by command and TSLA is left to the random walk.
    ASSERT_EQ(api("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL","TSLA"],"symbolsToRemove":[]})").status, 200);
    ASSERT_TRUE(push.read_type("SUMMARY"));

    TwsWireClient tws;
    ASSERT_TRUE(tws.connect(sim->tws_port()));
    ASSERT_FALSE(tws.start(7).empty());
    tws.send(market_data_request("8001", "AAPL"));
    // The line's opening: parameters, data type, bid, ask, last, close.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(tws.read().has_value());

    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    // The envelope count is taken before the command, so only quotes pushed after it count.
    const std::size_t before = push.envelopes.size();
    control.send("quote AAPL 190.10 190.12\n");
    EXPECT_EQ(control.read_line(), "ok");

    ASSERT_TRUE(push.read_until([&] { return !quotes_of("AAPL", before).empty(); }));
    const auto pushed = quotes_of("AAPL", before);
    // Each command pushes exactly one quote.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["bid"], 190.10);
    EXPECT_EQ(pushed[0]["ask"], 190.12);
    const auto bid = tws.read().value_or(TwsFields{});
    const auto ask = tws.read().value_or(TwsFields{});
    // Each tick message has seven fields: field 0 is "1", field 2 is the request id, field 3 is
    // the tick type (1 bid, 2 ask) and field 4 the price. The price text drops the trailing zero,
    // so 190.10 becomes "190.1".
    ASSERT_EQ(bid.size(), 7u);
    ASSERT_EQ(ask.size(), 7u);
    EXPECT_EQ((TwsFields{bid[0], bid[2], bid[3], bid[4]}), (TwsFields{"1", "8001", "1", "190.1"}));
    EXPECT_EQ((TwsFields{ask[0], ask[2], ask[3], ask[4]}), (TwsFields{"1", "8001", "2", "190.12"}));
    // The next message has field 3 equal to "4", the last trade, which is unchanged.
    EXPECT_EQ(tws.read().value_or(TwsFields{}).at(3), "4");  // the last trade, unchanged

    // The market moves on; the held symbol does not: TSLA streams, AAPL is silent.
    const std::size_t after = push.envelopes.size();
    // step_market(5) advances the walk five steps. TSLA gets at least five quotes, while AAPL,
    // held since its command, gets none.
    sim->step_market(5);
    ASSERT_TRUE(push.read_until([&] { return quotes_of("TSLA", after).size() >= 5; }));
    EXPECT_TRUE(quotes_of("AAPL", after).empty());
    // Nothing more arrives on the TWS line within 200 ms.
    EXPECT_FALSE(tws.read(std::chrono::milliseconds(200)).has_value());
    EXPECT_EQ(sim->quote("AAPL")->bid, 190.10);
    EXPECT_EQ(sim->quote("AAPL")->ask, 190.12);

    // The next command quote goes out as well, answered in order.
    control.send("quote AAPL 190.20 190.21\r\nrate 0\n");
    EXPECT_EQ(control.read_line(), "ok");
    EXPECT_EQ(control.read_line(), "ok");
    ASSERT_TRUE(push.read_until([&] { return !quotes_of("AAPL", after).empty(); }));
    EXPECT_EQ(quotes_of("AAPL", after).at(0)["bid"], 190.20);
    // The fallback has five empty fields, so .at(4) still works when no message arrives.
    EXPECT_EQ(tws.read().value_or(TwsFields{"", "", "", "", ""}).at(4), "190.2");
}

// Each case pairs a command line with the error answer it must get.
struct Refused {
    const char* line;
    const char* answer;
};

TEST_F(ControlTest, LinesThatAreNoCommandAreAnsweredAndChangeNothing) {
    start(control_options());
    const Refused cases[] = {
        {"", "error: Empty command"},
        {"buy AAPL 100",
         "error: Unknown command buy (quote SYMBOL BID ASK; rate STEPS_PER_SECOND; push-drop [fill=K] [cancel=M]; "
         "push-silent; tws-restart DOWN_SECONDS [fill=K] [cancel=M] [forget]; tws-link down|up lost|up kept; "
         "farm down|up [FARM]; slow MS; order-unanswered [placed]; garble; accept-drop SECONDS; "
         "hold-client-id SECONDS; max-tickers N; login-refuse STATUS [RETRY_AFTER_SECONDS]|off; counts; help)"},
        {"quote AAPL 190.10", "error: Usage: quote SYMBOL BID ASK"},
        {"quote AAPL 190.10 x", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote AAPL 190.10 1e3", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote AAPL nan 190.12", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote ZZZZ 1.00 1.01", "error: Unknown symbol ZZZZ"},
        {"quote AAPL 190.12 190.10", "error: Need 0 < bid <= ask"},
        {"quote AAPL 0 190.10", "error: Need 0 < bid <= ask"},
        {"rate -1", "error: Usage: rate STEPS_PER_SECOND (0..100000)"},
        {"rate 1 2", "error: Usage: rate STEPS_PER_SECOND (0..100000)"},
    };
    // The AAPL quote is copied before the cases, so it can be checked that no refused line changed
    // it.
    const Quote before = *sim->quote("AAPL");
    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    for (const Refused& c : cases) {
        // Each line gets a newline, so the empty case sends "\n" alone.
        control.send(std::string(c.line) + "\n");
        EXPECT_EQ(control.read_line(), std::string(c.answer)) << c.line;
    }
    EXPECT_EQ(sim->quote("AAPL")->bid, before.bid);
    // A refused quote holds nothing: the walk still moves the symbol.
    sim->step_market(20);
    // Twenty steps of the walk must change the bid, which proves AAPL was never held.
    EXPECT_NE(sim->quote("AAPL")->bid, before.bid);
}

TEST_F(ControlTest, AnOverlongLineEndsTheConnection) {
    start(control_options());
    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    // 10000 bytes are sent with no newline. The server closes the connection, so read_line yields
    // nothing.
    control.send(std::string(10000, 'x'));
    EXPECT_FALSE(control.read_line().has_value());
    // The listener itself goes on.
    LineClient next;
    // A new connection to the same port is served as usual.
    ASSERT_TRUE(next.connect(sim->control_port()));
    next.send("rate 0\n");
    EXPECT_EQ(next.read_line(), "ok");
}

TEST(ControlOff, NoListenerUnlessAsked) {
    // Only control_options turns control on, so this server has no control listener: port 0 and an
    // empty address.
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(sim.control_port(), 0);
    EXPECT_EQ(sim.control_address(), "");
    // The in-process form works all the same.
    EXPECT_EQ(sim.control("quote AAPL 190.10 190.12"), "ok");
    EXPECT_EQ(sim.quote("AAPL")->bid, 190.10);
}

}  // namespace
}  // namespace quorvane::sim::test
