// The soak's journal: every order the simulator receives, with the bid and
// ask it met and what became of it, and every order state it sends, on which
// connection, once per change; in the inspection log and, alone, in the
// journal file.
#include <filesystem>
#include <fstream>

#include "sim/sim_fixture.h"
#include "sim/tws_frames.h"
#include "sim/tws_session.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// Checks the journal records the simulator keeps for each order it receives and each order state
// it sends, over the DXtrade REST and push path, over a TWS wire client, and in the journal file.
// records() collects every log entry of one kind, asserts each is flagged as journal, and parses
// its JSON record. states_of() narrows the order_state records to one order id. Prices are set by
// hand with set_price, so each test chooses when a fill happens. The limit at 189.5 sits below the
// opening ask of 190.02, so it rests until the ask drops.
const std::string LIMIT_BUY_AAPL =
    R"({"accountId":"1000001","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
    R"("limitPrice":189.5,"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"gwt-uid-3001-t","timeInForce":"DAY"})";

std::vector<json> records(SimServer& sim, const std::string& kind) {
    std::vector<json> out;
    for (const LogEntry& e : sim.log().entries(kind)) {
        // An entry of the requested kind that reaches the log without the journal flag fails here,
        // so every kind read through this helper must be journaled.
        EXPECT_TRUE(e.journal);
        out.push_back(json::parse(e.record));
    }
    return out;
}

std::vector<json> states_of(SimServer& sim, const std::string& order_id) {
    std::vector<json> out;
    // The record's order_id is decimal text, so callers pass strings such as "1" or std::to_string
    // of a market id.
    for (const json& r : records(sim, "order_state"))
        if (r["order_id"] == order_id) out.push_back(r);
    return out;
}

class DxtradeJournal : public SimSession {};

TEST_F(DxtradeJournal, AnOrderReceivedAndEachOfItsStatesOnce) {
    start();
    // The received record must echo this bid and ask, because it keeps the quote the order met on
    // arrival.
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 100));
    ASSERT_EQ(api("POST", "/api/orders/single", LIMIT_BUY_AAPL).status, 200);
    const auto received = records(*sim, "order_received");
    ASSERT_EQ(received.size(), 1u);
    const json& r = received[0];
    const std::string order_id = r["order_id"];
    EXPECT_EQ(r["broker"], "dxtrade");
    EXPECT_EQ(r["account"], "1000001");
    EXPECT_EQ(r["symbol"], "AAPL");
    EXPECT_EQ(r["side"], "BUY");
    EXPECT_EQ(r["quantity"], 10.0);
    EXPECT_EQ(r["type"], "LIMIT");
    EXPECT_EQ(r["limit_price"], 189.5);
    EXPECT_EQ(r["tif"], "DAY");
    EXPECT_EQ(r["reference"], "gwt-uid-3001-t");
    EXPECT_EQ(r["bid"], 190.0);
    EXPECT_EQ(r["ask"], 190.02);
    // The outcome is "placed" and not filled, because the 189.5 limit is below the 190.02 ask.
    EXPECT_EQ(r["outcome"], "placed");
    EXPECT_TRUE(r["session"].is_number());
    EXPECT_GT(r["arrived_ms"].get<std::int64_t>(), 0);
    // The journal's order id is the decimal text of the market's newest order for the account.
    EXPECT_EQ(sim->orders("1000001").back().id, std::stoull(order_id));

    // It rests, then fills: two states on the one channel; the demo order,
    // pushed again with every list, was journaled once.
    ASSERT_TRUE(sim->set_price("AAPL", 189.40, 189.45, std::nullopt, 100));
    // The wait is for three order_state entries: one for the demo order plus WORKING and FILLED
    // for the new order. The count covers all orders, so states_of still checks which order each
    // belongs to.
    ASSERT_TRUE(sim->log().wait_for(
        [&](const auto& log) {
            return std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == "order_state"; }) >= 3;
        },
        WAIT));
    const auto states = states_of(*sim, order_id);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["status"], "WORKING");
    EXPECT_EQ(states[0]["filled"], 0.0);
    EXPECT_TRUE(states[0]["average_price"].is_null());
    EXPECT_EQ(states[1]["status"], "FILLED");
    EXPECT_EQ(states[1]["filled"], 10.0);
    EXPECT_EQ(states[1]["remaining"], 0.0);
    // The fill comes at the new ask of 189.45, not at the 189.5 limit.
    EXPECT_NEAR(states[1]["average_price"].get<double>(), 189.45, 1e-9);
    EXPECT_EQ(states[1]["message"], "ORDERS");
    EXPECT_EQ(states[1]["reference"], "gwt-uid-3001-t");
    // The state names the push connection it was sent on, which is the first one opened.
    EXPECT_EQ(states[1]["connection"], sim->log().entries("push_open").at(0).connection);
    EXPECT_FALSE(states[1]["chain_id"].get<std::string>().empty());
    // front() is the seeded demo order. It is pushed again with every order list, yet it has
    // exactly one state record.
    const auto demo = states_of(*sim, std::to_string(sim->orders("1000001").front().id));
    EXPECT_EQ(demo.size(), 1u);

    // A close is an order received too.
    ASSERT_EQ(api("POST", "/api/positions/close", R"({"positionKey":{"accountId":"1000001","positionCode":"","symbol":"AAPL"},"requestId":"close-1"})").status, 200);
    const auto closes = records(*sim, "order_received");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[1]["side"], "SELL");
    EXPECT_EQ(closes[1]["type"], "MARKET");
    // The close sells 110, which is the 10 just bought plus the 100 already held, so a close sells
    // the whole position at market.
    EXPECT_EQ(closes[1]["quantity"], 110.0);
    EXPECT_EQ(closes[1]["reference"], "close-1");
}

TEST_F(TwsSim, TheJournalOfATwsClient) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 500));
    auto c = client(3);
    // This limit is on the cent and rests below the 190.02 ask. Waiting for its answer keeps the
    // two orders' received records in sending order.
    c->send(place_order_with_ref(193, {"1", "AAPL", "BUY", "10", "LMT", "189.5", "DAY", "DU1000001"}, "qv-1"));
    read_until(*c, [](const TwsFields& f) { return f.at(0) == "3"; });
    // 189.555 is off the cent, so the order is refused with error 110, yet it is still journaled
    // as received.
    c->send(place_order_with_ref(193, {"2", "AAPL", "BUY", "10", "LMT", "189.555", "DAY", "DU1000001"}, "qv-2"));
    read_until(*c, error_code_is("110"));
    ASSERT_TRUE(sim->set_price("AAPL", 189.40, 189.45, std::nullopt, 500));
    read_until(*c, [](const TwsFields& f) { return f.at(0) == "59"; });

    const auto received = records(*sim, "order_received");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["broker"], "tws");
    EXPECT_EQ(received[0]["client_id"], 3);
    EXPECT_EQ(received[0]["account"], "DU1000001");
    EXPECT_EQ(received[0]["side"], "BUY");
    EXPECT_EQ(received[0]["type"], "LMT");
    EXPECT_EQ(received[0]["limit_price"], 189.5);
    EXPECT_EQ(received[0]["reference"], "qv-1");
    EXPECT_EQ(received[0]["order_id"], "1");
    EXPECT_EQ(received[0]["bid"], 190.0);
    EXPECT_EQ(received[0]["ask"], 190.02);
    EXPECT_EQ(received[0]["outcome"], "placed");
    // A refusal's outcome carries the error code and the text the client was sent.
    EXPECT_EQ(received[1]["outcome"],
              "refused: 110 The price does not conform to the minimum price variation for this contract.");

    const auto states = states_of(*sim, "1");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["status"], "Submitted");
    EXPECT_EQ(states[1]["status"], "Filled");
    EXPECT_EQ(states[1]["filled"], 10.0);
    EXPECT_NEAR(states[1]["average_price"].get<double>(), 189.45, 1e-9);
    EXPECT_EQ(states[1]["reference"], "qv-1");
    EXPECT_EQ(states[1]["message"], "ORDER_STATUS");
    EXPECT_TRUE(states[1]["perm_id"].is_number());

    // A completed-orders answer tells the end again, once per connection.
    c->send({"99", "0"});
    read_until(*c, [](const TwsFields& f) { return f.at(0) == "102"; });
    // Asking twice on the same connection still yields a single COMPLETED_ORDER state, because a
    // state is journaled once per change per connection, not once per answer.
    c->send({"99", "0"});
    read_until(*c, [](const TwsFields& f) { return f.at(0) == "102"; });
    std::size_t completed = 0;
    for (const json& r : records(*sim, "order_state")) completed += r["message"] == "COMPLETED_ORDER" ? 1 : 0;
    EXPECT_EQ(completed, 1u);
}

TEST(JournalFile, HoldsTheJournalAloneAndTheLogHasItToo) {
    // The process id keeps concurrent runs from sharing files.
    const std::string base = ::testing::TempDir() + "sim_journal_" + std::to_string(::getpid());
    SimOptions options = quiet_options();
    options.dxtrade = false;
    options.log_file = base + ".log.jsonl";
    options.journal_file = base + ".journal.jsonl";
    {
        // The server lives inside this block, so it is stopped and destroyed, with both files
        // closed, before they are read back.
        SimServer sim(options);
        ASSERT_TRUE(sim.start());
        TwsWireClient c;
        ASSERT_TRUE(c.connect(sim.tws_port()));
        c.start(3);
        // A market order fills at once, so its two states are journaled before the received record
        // that carries its outcome.
        c.send(place_order_fields(193, {"1", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}));
        read_until(c, [](const TwsFields& f) { return f.at(0) == "59"; });
        sim.stop();
    }
    const auto lines_of = [](const std::string& path) {
        std::vector<json> out;
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) out.push_back(json::parse(line));
        return out;
    };
    const auto journal = lines_of(options.journal_file);
    ASSERT_EQ(journal.size(), 3u);  // Submitted and Filled, then the order itself with its outcome
    std::vector<std::string> kinds;
    for (const json& j : journal) kinds.push_back(j["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"order_state", "order_state", "order_received"}));
    EXPECT_EQ(journal[2]["record"]["symbol"], "AAPL");
    EXPECT_EQ(journal[1]["record"]["status"], "Filled");
    std::size_t in_log = 0;
    // Only journal lines carry a record field, so finding three of them shows the log holds the
    // same three entries alongside its other lines.
    for (const json& j : lines_of(options.log_file)) in_log += j.contains("record") ? 1 : 0;
    EXPECT_EQ(in_log, 3u);
    std::filesystem::remove(options.journal_file);
    std::filesystem::remove(options.log_file);
}

}  // namespace
}  // namespace quorvane::sim::test
