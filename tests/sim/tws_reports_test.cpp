// The simulated TWS's account of the day, seen through a client of the
// tests' own: executions (pushed as fills happen, and answered to
// REQ_EXECUTIONS with their filters) and completed orders, each compared
// field for field with frames written out by hand from the protocol notes'
// tables at several server versions; orders that fill or are cancelled
// while TWS restarts, found afterwards in those answers and gone from the
// open orders; a restart that forgets the day; order ids across restarts.
#include <regex>

#include "sim/tws_frames.h"
#include "sim/tws_session.h"

namespace quorvane::sim::test {
namespace {

const std::regex EXEC_ID(R"([0-9a-f]{8}\.[0-9a-f]{8}\.01\.01)");
const std::regex EXEC_TIME(R"(\d{8}-\d{2}:\d{2}:\d{2})");
const std::regex COMPLETED_TIME(R"(\d{8} \d{2}:\d{2}:\d{2} UTC)");

bool has_id(const TwsFields& f, const std::string& id) { return !f.empty() && f[0] == id; }

// The frames of one answer up to its end message (that one included).
std::vector<TwsFields> answer_until(TwsWireClient& c, const std::string& end_id) {
    return read_until(c, [&](const TwsFields& f) { return has_id(f, end_id); });
}

std::vector<TwsFields> only(const std::vector<TwsFields>& frames, const std::string& id) {
    std::vector<TwsFields> out;
    for (const TwsFields& f : frames)
        if (has_id(f, id)) out.push_back(f);
    return out;
}

class TwsReports : public TwsSim, public ::testing::WithParamInterface<int> {};

// Pushed on each fill to the client that placed the order (reqId -1), and
// answered for the whole day: every fill with its commission report, then
// the end; the filter narrows by client, account, time, symbol, side.
TEST_P(TwsReports, ExecutionsMatchTheTableAndTheFilterNarrowsThem) {
    const int v = GetParam();
    start(tws_options(v));
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 500));
    auto three = client(3);
    three->send(place_order_with_ref(v, {"1", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}, "qv-1"));
    const auto placed = answer_until(*three, "59");
    const auto pushed = only(placed, "11");
    ASSERT_EQ(pushed.size(), 1u);
    const TwsFields& fill = pushed[0];
    ASSERT_GT(fill.size(), 21u);
    EXPECT_TRUE(std::regex_match(fill[14], EXEC_ID)) << fill[14];
    EXPECT_TRUE(std::regex_match(fill[15], EXEC_TIME)) << fill[15];
    const std::string perm_one = fill[21];
    ExpectedExecution expected{"-1",   "1",    "1001",   "AAPL",     "AAPL", "NMS", "ISLAND", fill[14], fill[15], "DU1000001",
                               "BOT",  "10",   "190.02", perm_one,   "3",    "10",  "190.02", "qv-1",   "2"};
    EXPECT_EQ(fill, execution_fields(v, expected));
    EXPECT_EQ(fill.size(), v >= 178 ? 32u : 31u);
    EXPECT_EQ(placed.back(), (TwsFields{"59", "1", fill[14], "1.0", "USD", TWS_MAXDBL, TWS_MAXDBL, "0"}));

    // Another client sells part of the position: it realizes a profit.
    auto four = client(4);
    four->send(place_order_with_ref(v, {"1", "AAPL", "SELL", "5", "MKT", "", "DAY", "DU1000001"}, "qv-2"));
    const auto sold = answer_until(*four, "59");
    ASSERT_EQ(only(sold, "11").size(), 1u);
    const TwsFields sale = only(sold, "11")[0];
    EXPECT_NE(sold.back().at(5), TWS_MAXDBL);
    EXPECT_GT(std::stod(sold.back().at(5)), 0.0);
    // Client 3 heard nothing of client 4's order.
    three->send({"49", "1"});
    EXPECT_EQ(three->read().value_or(TwsFields{}).at(0), "49");

    // The whole day: both fills, in order, each followed by its report.
    three->send(req_executions_fields({"7001", "0", "", "", "", "", "", ""}));
    const auto day = answer_until(*three, "55");
    ASSERT_EQ(day.size(), 5u);
    expected.req_id = "7001";
    EXPECT_EQ(day[0], execution_fields(v, expected));
    EXPECT_EQ(day[1], placed.back());
    EXPECT_EQ(day[2].at(1), "7001");
    EXPECT_EQ(day[2].at(14), sale.at(14));
    EXPECT_EQ(day[2].at(22), "4");
    EXPECT_EQ(day[2].at(26), "qv-2");
    EXPECT_EQ(day[3].at(0), "59");
    EXPECT_EQ(day[4], (TwsFields{"55", "1", "7001"}));

    struct Filter {
        const char* name;
        ExecutionFilter filter;
        std::vector<std::string> order_refs;
    } filters[] = {
        {"own client id", {"7002", "3", "", "", "", "", "", ""}, {"qv-1"}},
        {"the other client", {"7003", "4", "", "", "", "", "", ""}, {"qv-2"}},
        {"a client with none", {"7004", "9", "", "", "", "", "", ""}, {}},
        {"the account", {"7005", "0", "DU1000001", "", "", "", "", ""}, {"qv-1", "qv-2"}},
        {"another account", {"7006", "0", "DU1000002", "", "", "", "", ""}, {}},
        {"sells", {"7007", "0", "", "", "", "", "", "SELL"}, {"qv-2"}},
        {"another symbol", {"7008", "0", "", "", "MSFT", "", "", ""}, {}},
        {"the venue", {"7009", "0", "", "", "AAPL", "STK", "ISLAND", "BUY"}, {"qv-1"}},
        {"since the first fill", {"7010", "0", "", fill[15], "", "", "", ""}, {"qv-1", "qv-2"}},
        {"from tomorrow on", {"7011", "0", "", "20991231-23:59:59", "", "", "", ""}, {}},
        {"a time with a zone and no seconds", {"7012", "0", "", "20991231 23:59 UTC", "", "", "", ""}, {}},
    };
    for (const Filter& f : filters) {
        three->send(req_executions_fields(f.filter));
        const auto answer = answer_until(*three, "55");
        std::vector<std::string> refs;
        for (const TwsFields& e : only(answer, "11")) refs.push_back(e.at(26));
        EXPECT_EQ(refs, f.order_refs) << f.name;
        EXPECT_EQ(only(answer, "59").size(), f.order_refs.size()) << f.name;
        EXPECT_EQ(answer.back(), (TwsFields{"55", "1", f.filter.req_id})) << f.name;
    }

    // A time that is no time: refused for the request, no end follows.
    three->send(req_executions_fields({"7013", "0", "", "yesterday", "", "", "", ""}));
    const auto refused = three->read().value_or(TwsFields{});
    EXPECT_EQ((TwsFields{refused.at(0), refused.at(2), refused.at(3)}), (TwsFields{"4", "7013", "321"}));
    EXPECT_EQ(logged("tws_in", "REQ_EXECUTIONS").at(0).field("clientId"), "0");
}

// Every order of the day that can no longer change, oldest first, then the
// end: a cancelled one, a filled one, and (asked with apiOnly 0) the
// TWS-entered one client 0 cancelled; never one still working.
TEST_P(TwsReports, CompletedOrdersMatchTheTable) {
    const int v = GetParam();
    start(tws_options(v));
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 500));
    auto c = client(3);
    c->send(place_order_with_ref(v, {"1", "AAPL", "BUY", "10", "LMT", "150.0", "GTC", "DU1000001"}, "qv-5"));
    answer_until(*c, "3");
    c->send(cancel_order_fields(v, "1"));
    answer_until(*c, "4");  // 202: cancelled
    c->send(place_order_with_ref(v, {"2", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}, "qv-6"));
    answer_until(*c, "59");

    c->send({"99", "0"});
    const auto answer = answer_until(*c, "102");
    ASSERT_EQ(answer.size(), 3u);
    ASSERT_GT(answer[0].size(), 94u);
    ASSERT_GT(answer[1].size(), 94u);
    const std::size_t fa = v < 177 ? 1 : 0;
    EXPECT_TRUE(std::regex_match(answer[0][93 + fa], COMPLETED_TIME)) << answer[0][93 + fa];
    const ExpectedCompleted cancelled{"1001", "AAPL", "AAPL", "NMS", "BUY", "10", "LMT", "150.0", "GTC", "DU1000001",
                                      "qv-5", answer[0][23], "Cancelled", "0", answer[0][93 + fa], "Cancelled by Trader"};
    EXPECT_EQ(answer[0], completed_order_fields(v, cancelled));
    const ExpectedCompleted filled{"1001", "AAPL", "AAPL", "NMS", "BUY", "10", "MKT", TWS_MAXDBL, "DAY", "DU1000001",
                                   "qv-6", answer[1][23], "Filled", "10", answer[1][93 + fa], "Filled Size: 10"};
    EXPECT_EQ(answer[1], completed_order_fields(v, filled));
    EXPECT_EQ(answer[1].size(), v < 177 ? 101u : v < 183 ? 100u : v < 184 ? 101u : 102u);
    EXPECT_EQ(answer[2], (TwsFields{"102"}));
    EXPECT_NE(answer[0][23], answer[1][23]);

    // Client 0 cancels the order entered in TWS: it joins the list, unless
    // only API orders are asked for.
    auto zero = client(0);
    zero->send({"16", "1"});  // TWS gives the order an id once client 0 has seen it
    answer_until(*zero, "53");
    zero->send(cancel_order_fields(v, "-1"));
    answer_until(*zero, "4");
    c->send({"99", "0"});
    const auto all = answer_until(*c, "102");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].at(2), "MSFT");
    EXPECT_EQ(all[0].at(22), "");  // no reference: not an API order
    c->send({"99", "1"});
    EXPECT_EQ(answer_until(*c, "102").size(), 3u);
    EXPECT_EQ(logged("tws_in", "REQ_COMPLETED_ORDERS").back().field("apiOnly"), "1");
}

INSTANTIATE_TEST_SUITE_P(Versions, TwsReports, ::testing::Values(176, 177, 178, 182, 183, 184, 193),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// While TWS restarts the market goes on: one working order fills, one is
// cancelled. Back, the client's open orders no longer list them, the
// executions and completed orders tell what became of them (with the order
// references it sent), its next valid id is above every id it used, and
// nothing about them is pushed on the new connection.
TEST_F(TwsSim, OrdersThatEndWhileTwsIsDownAreInTheDaysReportsAfterIt) {
    start();
    auto c = client(1);
    c->send(place_order_with_ref(193, {"1", "AAPL", "BUY", "10", "LMT", "150.0", "DAY", "DU1000001"}, "qv-a"));
    const auto first = answer_until(*c, "3");
    EXPECT_EQ(first.at(0).at(23), "qv-a");  // OPEN_ORDER echoes the reference
    const std::string perm_a = first.at(0).at(25);
    c->send(place_order_with_ref(193, {"2", "TSLA", "BUY", "5", "LMT", "200.0", "DAY", "DU1000001"}, "qv-b"));
    const std::string perm_b = answer_until(*c, "3").at(0).at(25);
    EXPECT_NE(perm_a, perm_b);

    EXPECT_EQ(sim->control("tws-restart 0.05 fill=1 cancel=1"),
              "ok: TWS down for 50 ms, 1 working orders filled, 1 cancelled");
    EXPECT_TRUE(c->wait_closed());
    ASSERT_TRUE(wait_logged("tws_up"));
    const auto fault = sim->log().entries("fault");
    ASSERT_FALSE(fault.empty());
    EXPECT_EQ(fault.back().text, "tws-restart 0.05 fill=1 cancel=1 -> ok: TWS down for 50 ms, 1 working orders filled, 1 cancelled");

    auto back = client(1);
    EXPECT_EQ(back->opening.at(1), (TwsFields{"9", "1", "3"}));
    back->send({"16", "1"});
    const auto open = answer_until(*back, "53");
    ASSERT_EQ(open.size(), 3u);  // only the order entered in TWS, and the end
    EXPECT_EQ(open[0].at(3), "MSFT");

    back->send(req_executions_fields({"7001", "0", "", "", "", "", "", ""}));
    const auto executions = only(answer_until(*back, "55"), "11");
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ((TwsFields{executions[0][2], executions[0][4], executions[0][19], executions[0][20], executions[0][21],
                         executions[0][22], executions[0][26]}),
              (TwsFields{"2", "TSLA", "5", "200.0", perm_b, "1", "qv-b"}));

    back->send({"99", "0"});
    const auto completed = answer_until(*back, "102");
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ((TwsFields{completed[0][2], completed[0][22], completed[0][23], completed[0][76], completed[0][86],
                         completed[0][94]}),
              (TwsFields{"AAPL", "qv-a", perm_a, "Cancelled", "0", "Cancelled by System"}));
    EXPECT_EQ((TwsFields{completed[1][2], completed[1][22], completed[1][23], completed[1][76], completed[1][86]}),
              (TwsFields{"TSLA", "qv-b", perm_b, "Filled", "5"}));

    // Nothing else came unasked: the next answer is the next thing read.
    back->send({"49", "1"});
    EXPECT_EQ(back->read().value_or(TwsFields{}).at(0), "49");
    back->send({"8", "1", "1"});
    EXPECT_EQ(back->read(), (TwsFields{"9", "1", "3"}));
}

// A TWS that forgets its day across a restart: what ended before it came
// back is in no answer; what happens after is.
TEST_F(TwsSim, ARestartThatForgetsTheDay) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 500));
    auto c = client(1);
    c->send(place_order_with_ref(193, {"1", "AAPL", "BUY", "10", "MKT", "", "DAY", "DU1000001"}, "qv-c"));
    answer_until(*c, "59");
    c->send(place_order_with_ref(193, {"2", "AAPL", "BUY", "10", "LMT", "150.0", "DAY", "DU1000001"}, "qv-d"));
    answer_until(*c, "3");

    EXPECT_EQ(sim->control("tws-restart 0.05 fill=1 forget"),
              "ok: TWS down for 50 ms, 1 working orders filled, 0 cancelled, executions forgotten");
    EXPECT_TRUE(c->wait_closed());
    ASSERT_TRUE(wait_logged("tws_up"));

    auto back = client(1);
    back->send(req_executions_fields({"7001", "0", "", "", "", "", "", ""}));
    EXPECT_EQ(answer_until(*back, "55"), (std::vector<TwsFields>{{"55", "1", "7001"}}));
    back->send({"99", "0"});
    EXPECT_EQ(answer_until(*back, "102"), (std::vector<TwsFields>{{"102"}}));
    // The MSFT order entered in TWS still works: open orders are kept.
    back->send({"16", "1"});
    EXPECT_EQ(answer_until(*back, "53").size(), 3u);

    back->send(place_order_with_ref(193, {"3", "AAPL", "SELL", "5", "MKT", "", "DAY", "DU1000001"}, "qv-e"));
    answer_until(*back, "59");
    back->send(req_executions_fields({"7002", "0", "", "", "", "", "", ""}));
    const auto executions = only(answer_until(*back, "55"), "11");
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions[0].at(26), "qv-e");
}

// The timed restart's flags settle orders too.
TEST_F(TwsSim, TheTimedRestartFillsAndCancelsWhileDown) {
    SimOptions options = tws_options();
    options.tws_faults.restart_after = std::chrono::milliseconds(200);
    options.tws_faults.restart_down = std::chrono::milliseconds(50);
    options.tws_faults.restart_fill = 0;
    options.tws_faults.restart_cancel = 1;
    start(options);
    auto c = client(1);
    EXPECT_TRUE(c->wait_closed());
    ASSERT_TRUE(wait_logged("tws_up"));
    // The one working order (MSFT, entered in TWS) was cancelled meanwhile.
    const auto orders = sim->orders("1000001");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].status, OrderStatus::Cancelled);
}

}  // namespace
}  // namespace quorvane::sim::test
