// What happens to a real TWS, played by the simulated one at run time and
// seen through a client of the tests' own: a client id held after its
// connection ended (326 until it is let go), connections cut a while after
// they were accepted, the link to IB lost and restored (1100, 1101, 1102),
// market data farms down and up (2103, 2104), the line limit (101), a slow
// TWS, an order that is never answered, a malformed message.
#include <thread>

#include "sim/tws_frames.h"
#include "sim/tws_session.h"

namespace quorvane::sim::test {
namespace {

using namespace std::chrono_literals;

const TwsFields FARM_BROKEN = {"4", "2", "-1", "2103", "Market data farm connection is broken:usfarm", ""};
const TwsFields FARM_OK = {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""};
const TwsFields LINK_LOST = {"4", "2", "-1", "1100", "Connectivity between IB and Trader Workstation has been lost.", ""};

bool is_tick(const TwsFields& f) { return !f.empty() && (f[0] == "1" || f[0] == "2"); }

// A line on AAPL open and past its opening ticks (parameters, type, bid,
// ask, last, close).
void open_line(TwsWireClient& c, const std::string& req) {
    c.send(market_data_request(req, "AAPL"));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(c.read().has_value()) << "opening tick " << i;
}

// A connect with that client id and its outcome: the 326 refusal (then the
// close), or the opening messages.
bool accepted(std::uint16_t port, int client_id) {
    TwsWireClient c;
    if (!c.connect(port)) return false;
    c.send_raw(tws_handshake());
    if (!c.read()) return false;
    c.send({"71", "2", std::to_string(client_id), ""});
    const auto first = c.read();
    return first && first->at(0) == "15";
}

TEST_F(TwsSim, AClientIdIsHeldAfterItsConnectionEndsThenLetGo) {
    start();
    EXPECT_EQ(sim->control("hold-client-id 1.5"), "ok: client ids stay taken 1500 ms after their connection ends");
    auto first = client(5);
    first->close();
    ASSERT_TRUE(wait_logged("tws_close"));

    // Taken: refused with 326, then closed; the refusal holds nothing.
    TwsWireClient again;
    ASSERT_TRUE(again.connect(sim->tws_port()));
    again.send_raw(tws_handshake());
    ASSERT_TRUE(again.read());
    again.send({"71", "2", "5", ""});
    EXPECT_EQ(again.read(), (TwsFields{"4", "2", "-1", "326",
                                       "Unable to connect as the client id is already in use. Retry with a unique client id.", ""}));
    EXPECT_TRUE(again.wait_closed());
    // Another id is served meanwhile.
    auto other = client(6);
    EXPECT_EQ(other->opening.size(), 5u);

    // Let go after the hold: tried until served.
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        served = accepted(sim->tws_port(), 5);
        if (!served) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(served);
    const auto closes = sim->log().entries("tws_close");
    const auto starts = logged("tws_in", "START_API");
    ASSERT_GE(starts.size(), 3u);
    EXPECT_GE(starts.back().time_ms - closes.front().time_ms, 1500);
    EXPECT_GE(sim->counts().tws_client_id_refusals, 1u);
}

TEST_F(TwsSim, ARestartLetsEveryHeldClientIdGo) {
    SimOptions options = tws_options();
    options.tws_faults.hold_client_id = std::chrono::hours(1);
    start(options);
    auto first = client(5);
    first->close();
    ASSERT_TRUE(wait_logged("tws_close"));
    EXPECT_FALSE(accepted(sim->tws_port(), 5));
    sim->restart_tws(std::chrono::milliseconds(10));
    ASSERT_TRUE(wait_logged("tws_up"));
    EXPECT_TRUE(accepted(sim->tws_port(), 5));
}

TEST_F(TwsSim, AcceptDropCutsEveryConnectionAWhileAfterItWasAccepted) {
    start();
    EXPECT_EQ(sim->control("accept-drop 0.2"), "ok: TWS cuts every connection 200 ms after accepting it");
    auto c = client(1);
    EXPECT_TRUE(c->wait_closed());
    const auto closes = sim->log().entries("tws_close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].text, "dropped 200 ms after it was accepted (fault mode)");

    EXPECT_EQ(sim->control("accept-drop 0"), "ok: TWS keeps its connections");
    auto kept = client(1);
    EXPECT_FALSE(kept->read(400ms).has_value());
    EXPECT_FALSE(kept->closed());
    kept->send({"49", "1"});
    EXPECT_EQ(kept->read().value_or(TwsFields{}).at(0), "49");
    EXPECT_EQ(sim->counts().tws_connections, 2u);
}

TEST_F(TwsSim, TheLinkToIbLostThenRestoredWithDataKeptOrLost) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 300));
    auto c = client(1);
    open_line(*c, "8001");

    EXPECT_EQ(sim->control("tws-link down"), "ok: 1100 sent to 1 TWS clients");
    EXPECT_EQ(c->read(), LINK_LOST);
    // Quiet meanwhile; a client connecting now is told at once.
    ASSERT_TRUE(sim->set_price("AAPL", 190.10, 190.12, std::nullopt, 300));
    EXPECT_FALSE(c->read(300ms).has_value());
    auto late = client(2);
    EXPECT_EQ(late->read(), LINK_LOST);

    // Restored, data kept: the line streams on from where the market is.
    EXPECT_EQ(sim->control("tws-link up kept"), "ok: 1102 sent to 2 TWS clients");
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "-1", "1102",
                                    "Connectivity between IB and Trader Workstation has been restored - data maintained.", ""}));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "1", "190.1", "300", "1"}));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "2", "190.12", "300", "1"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "4");

    // Lost again, restored with the data lost: the line is gone.
    sim->control("tws-link down");
    EXPECT_EQ(c->read(), LINK_LOST);
    EXPECT_EQ(sim->control("tws-link up lost"), "ok: 1101 sent to 2 TWS clients, their market data lines dropped");
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "-1", "1101",
                                    "Connectivity between IB and Trader Workstation has been restored - data lost.", ""}));
    ASSERT_TRUE(sim->set_price("AAPL", 190.20, 190.22, std::nullopt, 300));
    EXPECT_FALSE(c->read(300ms).has_value());
    c->send({"2", "1", "8001"});
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "300");
    // Asked for again, with a new id, it streams.
    open_line(*c, "8002");
    ASSERT_TRUE(sim->set_price("AAPL", 190.30, 190.32, std::nullopt, 300));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8002", "1", "190.3", "300", "1"}));
}

TEST_F(TwsSim, AMarketDataFarmDownThenUp) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 300));
    auto c = client(1);
    open_line(*c, "8001");

    // A farm that serves none of the market's symbols: a notice, nothing more.
    EXPECT_EQ(sim->control("farm down eufarm"), "ok: 2103 eufarm sent to 1 TWS clients");
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "-1", "2103", "Market data farm connection is broken:eufarm", ""}));
    ASSERT_TRUE(sim->set_price("AAPL", 190.10, 190.12, std::nullopt, 300));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "1", "190.1", "300", "1"}));
    while (c->read(200ms)) {
    }

    // The quote farm: every line goes quiet, open or new.
    EXPECT_EQ(sim->control("farm down"), "ok: 2103 usfarm sent to 1 TWS clients");
    EXPECT_EQ(c->read(), FARM_BROKEN);
    ASSERT_TRUE(sim->set_price("AAPL", 190.20, 190.22, std::nullopt, 300));
    c->send(market_data_request("8002", "MSFT"));
    EXPECT_EQ(c->read(), (TwsFields{"81", "8002", "0.01", "9c0001", "3"}));
    EXPECT_EQ(c->read(), (TwsFields{"58", "1", "8002", "1"}));
    EXPECT_FALSE(c->read(300ms).has_value());
    // A client connecting now hears which farms are down.
    auto late = client(2);
    EXPECT_EQ(late->opening.at(2), FARM_BROKEN);
    EXPECT_EQ(late->opening.at(3), (TwsFields{"4", "2", "-1", "2103", "Market data farm connection is broken:eufarm", ""}));

    // Back: the lines tick again from where the market is.
    EXPECT_EQ(sim->control("farm up usfarm"), "ok: 2104 usfarm sent to 2 TWS clients");
    EXPECT_EQ(c->read(), FARM_OK);
    const auto ticks = read_until(*c, [](const TwsFields& f) { return f.size() > 3 && f[2] == "8002" && f[3] == "4"; });
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), (TwsFields{"1", "6", "8001", "1", "190.2", "300", "1"}));
    EXPECT_TRUE(std::all_of(ticks.begin(), ticks.end(), is_tick));
    EXPECT_EQ(late->read(), FARM_OK);
}

TEST_F(TwsSim, MoreLinesThanAllowedAreRefusedWith101) {
    SimOptions options = tws_options();
    options.tws_faults.max_tickers = 2;
    start(options);
    auto one = client(1);
    auto two = client(2);
    open_line(*one, "8001");
    open_line(*two, "9001");  // the login's lines count, every client's
    one->send(market_data_request("8002", "MSFT"));
    EXPECT_EQ(one->read(), (TwsFields{"4", "2", "8002", "101", "Max number of tickers has been reached", ""}));
    // A line closed makes room (the answer after the cancel shows it was read).
    two->send({"2", "1", "9001"});
    two->send({"49", "1"});
    EXPECT_EQ(two->read().value_or(TwsFields{}).at(0), "49");
    one->send(market_data_request("8003", "MSFT"));
    EXPECT_EQ(one->read().value_or(TwsFields{}).at(0), "81");
    EXPECT_EQ(sim->control("max-tickers 100"), "ok: at most 100 market data lines");
    EXPECT_EQ(sim->tws_faults().max_tickers, 100u);
}

TEST_F(TwsSim, ASlowTwsDelaysEveryMessageInOrder) {
    start();
    auto c = client(1);
    EXPECT_EQ(sim->control("slow 700"), "ok: HTTP answers and TWS messages wait 700 ms");
    const auto sent = std::chrono::steady_clock::now();
    c->send({"49", "1"});
    c->send({"8", "1", "1"});
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "49");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 700ms);
    EXPECT_EQ(c->read(), (TwsFields{"9", "1", "1"}));
    EXPECT_EQ(sim->control("slow 0"), "ok: no delay");
    EXPECT_EQ(sim->tws_faults().delay, 0ms);
}

TEST_F(TwsSim, TheNextOrderIsNeverAnswered) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 500));
    auto c = client(1);
    const std::size_t orders_before = sim->orders("1000001").size();

    // Not placed: its id is used up, nothing reaches the market.
    EXPECT_EQ(sim->control("order-unanswered"), "ok: the next order goes unanswered and is not placed");
    c->send(place_order_fields(193, {"1", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}));
    EXPECT_FALSE(c->read(300ms).has_value());
    EXPECT_EQ(sim->orders("1000001").size(), orders_before);
    c->send({"8", "1", "1"});
    EXPECT_EQ(c->read(), (TwsFields{"9", "1", "2"}));

    // Placed: it fills, yet this connection hears nothing of it; the
    // snapshots and reports have it.
    EXPECT_EQ(sim->control("order-unanswered placed"), "ok: the next order goes unanswered and is placed");
    c->send(place_order_fields(193, {"2", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}));
    EXPECT_FALSE(c->read(300ms).has_value());
    ASSERT_EQ(sim->orders("1000001").size(), orders_before + 1);
    EXPECT_EQ(sim->orders("1000001").back().status, OrderStatus::Filled);
    c->send(req_executions_fields({"7001", "1", "", "", "", "", "", ""}));
    const auto answer = read_until(*c, [](const TwsFields& f) { return f.at(0) == "55"; });
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0].at(2), "2");

    // The one after is answered as usual.
    c->send(place_order_fields(193, {"3", "AAPL", "BUY", "1", "MKT", "", "DAY", "DU1000001"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "5");
}

TEST_F(TwsSim, GarbleSendsOneMalformedMessage) {
    start();
    auto c = client(1);
    EXPECT_EQ(sim->control("garble"), "ok: 0 push channels and 1 TWS clients sent a garbled message");
    EXPECT_EQ(c->read(), (TwsFields{"49"}));
    c->send({"49", "1"});
    EXPECT_EQ(c->read().value_or(TwsFields{}).size(), 3u);
    EXPECT_EQ(logged("tws_out", "MALFORMED CURRENT_TIME").size(), 1u);
}

TEST_F(TwsSim, CommandsForAPlatformThatDoesNotRun) {
    start();
    EXPECT_EQ(sim->control("push-silent"), "error: the DXtrade platform does not run");
    EXPECT_EQ(sim->control("login-refuse 401"), "error: the DXtrade platform does not run");
    // Those for both act on the one that runs.
    EXPECT_EQ(sim->control("slow 0"), "ok: no delay");
}

}  // namespace
}  // namespace quorvane::sim::test
