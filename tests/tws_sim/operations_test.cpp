// Every operation of our TWS client against the simulated TWS: what the
// client gets back, and that the simulator read each request without a
// problem (the two sides' layouts were written independently, so a wrong
// field on either side shows up here).
#include <cmath>
#include <map>

#include "tws_sim/tws_sim_fixture.h"

namespace quorvane::tws_sim_test {
namespace {

using namespace quorvane::tws;

// Each test gets a started simulator and a connected client; TearDown fails any test after which
// the simulator reported a problem reading a request, which is how a layout mismatch between
// client and simulator shows up.
class Operations : public ClientAgainstSim {
protected:
    void SetUp() override {
        start();
        client = connect();
        ASSERT_TRUE(client);
    }
    void TearDown() override { EXPECT_EQ(read_problems(), std::vector<std::string>{}); }

    // Owned by the fixture, so it is destroyed after TearDown has checked the simulator's
    // problems.
    std::unique_ptr<TwsClient> client;
};

TEST_F(Operations, ConnectManagedAccountsAndFirstOrderId) {
    EXPECT_EQ(client->server_version(), 193);
    EXPECT_FALSE(client->connection_time().empty());
    // connect() with no argument uses client id 7, which the simulator reads back from START_API
    // below.
    EXPECT_EQ(client->client_id(), 7);
    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts.ok());
    EXPECT_EQ(*accounts, (std::vector<std::string>{"DU1000001", "DU1000002", "U2000001"}));
    // next_order_id hands out ids locally, one higher on each call, starting from the first id
    // given at connect.
    EXPECT_EQ(client->next_order_id(), 1);
    EXPECT_EQ(client->next_order_id(), 2);
    EXPECT_EQ(received("START_API").at(0).field("clientId"), "7");
}

TEST_F(Operations, PositionsThenEndThenChanges) {
    auto positions = client->positions();
    ASSERT_TRUE(positions.ok());
    // The rows come in the simulator's order, the long AAPL first and then the short TSLA, with
    // the end marker after them.
    const auto first = std::get<PositionRow>(next_item(*positions));
    EXPECT_EQ(first.account, "DU1000001");
    EXPECT_EQ(first.contract.con_id, 1001);
    EXPECT_EQ(first.contract.symbol, "AAPL");
    EXPECT_EQ(first.contract.sec_type, "STK");
    EXPECT_EQ(first.contract.currency, "USD");
    EXPECT_EQ(first.position, 100.0);
    EXPECT_DOUBLE_EQ(first.avg_cost, 186.2);
    const auto second = std::get<PositionRow>(next_item(*positions));
    EXPECT_EQ(second.contract.symbol, "TSLA");
    EXPECT_EQ(second.position, -50.0);
    EXPECT_TRUE(std::holds_alternative<PositionEnd>(next_item(*positions)));

    // After the end, the same subscription keeps carrying changes: a closed position arrives as a
    // new row with position 0.
    sim->with_market([](Market& m) { m.close_position("1000001", "TSLA"); });
    const auto closed = std::get<PositionRow>(next_item(*positions));
    EXPECT_EQ(closed.contract.symbol, "TSLA");
    EXPECT_EQ(closed.position, 0.0);

    positions->cancel();
    EXPECT_TRUE(wait_received("CANCEL_POSITIONS"));
}

TEST_F(Operations, AllOpenOrdersOfEveryClientThenTheEnd) {
    // A second client with id 8, whose order must still appear in this client's snapshot of all
    // open orders.
    auto other = connect(8);
    ASSERT_TRUE(other);
    const Order order = stock_order("SELL", 10, 250.0, "DU1000002");
    ASSERT_TRUE(other->place_order(other->next_order_id(), stock_contract("AAPL"), order).ok());
    // Once the simulator has read it, the order is in the market (it is
    // placed in the same step).
    ASSERT_TRUE(wait_received("PLACE_ORDER"));

    auto snapshot = client->all_open_orders();
    ASSERT_TRUE(snapshot.ok());
    std::vector<OrderUpdate> items;
    for (;;) {
        auto next = snapshot->next_for(PATIENCE);
        if (next.is_ended()) break;
        // A timeout shows as "silence" in the failure message, so it can be told apart from a
        // failed stream.
        ASSERT_TRUE(next.has_item()) << (next.is_failed() ? next.error().message() : "silence");
        items.push_back(next.item());
    }
    // Four items: the simulator's pre-existing order and its status, then the order from client 8
    // and its status.
    ASSERT_EQ(items.size(), 4u);
    const auto& demo = std::get<OpenOrder>(items[0]);
    EXPECT_EQ(demo.order.order_id, -1);  // entered outside the API
    EXPECT_EQ(demo.order.client_id, 0);
    EXPECT_EQ(demo.order.account, "DU1000001");
    EXPECT_EQ(demo.order.action, "BUY");
    EXPECT_EQ(demo.order.total_quantity, 100.0);
    EXPECT_EQ(demo.order.order_type, "LMT");
    EXPECT_EQ(demo.order.lmt_price, std::optional<double>(410.0));
    EXPECT_EQ(demo.order.tif, "GTC");
    EXPECT_EQ(demo.state.status, "Submitted");
    EXPECT_EQ(demo.contract.symbol, "MSFT");
    // An unset commission comes through as nullopt rather than a number.
    EXPECT_EQ(demo.state.commission, std::nullopt);
    EXPECT_EQ(std::get<OrderStatus>(items[1]).remaining, 100.0);
    const auto& others = std::get<OpenOrder>(items[2]);
    EXPECT_EQ(others.order.order_id, 1);
    EXPECT_EQ(others.order.client_id, 8);
    EXPECT_EQ(others.order.account, "DU1000002");
    // The perm id links an open order to its status across separate items, and it differs between
    // the two orders.
    EXPECT_EQ(others.order.perm_id, std::get<OrderStatus>(items[3]).perm_id);
    EXPECT_NE(others.order.perm_id, demo.order.perm_id);
}

TEST_F(Operations, OrderUpdatesAsTheOrderFills) {
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 100));
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // The limit of 189.50 is below the ask of 190.02, so the GTC order rests and is only
    // Submitted.
    const Order order = stock_order("BUY", 300, 189.50, "DU1000001", "GTC");
    const int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock_contract("AAPL"), order).ok());

    // items_until returns the items up to the first match; two items means the OpenOrder arrives
    // before its Submitted status.
    const auto submitted = items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Submitted"); });
    ASSERT_EQ(submitted.size(), 2u);
    const auto& open = std::get<OpenOrder>(submitted[0]);
    EXPECT_EQ(open.order.order_id, id);
    EXPECT_EQ(open.order.client_id, 7);
    EXPECT_EQ(open.order.lmt_price, std::optional<double>(189.5));
    EXPECT_EQ(open.order.account, "DU1000001");
    EXPECT_EQ(open.contract.con_id, 1001);

    // With the ask at 189.40, under the 189.50 limit, and a size of 100, only 100 of the 300
    // shares fill, at the ask.
    ASSERT_TRUE(sim->set_price("AAPL", 189.30, 189.40, std::nullopt, 100));
    const auto partial = items_until(*updates, [](const OrderUpdate& u) { return std::holds_alternative<OrderStatus>(u); });
    const auto& partial_status = std::get<OrderStatus>(partial.back());
    EXPECT_EQ(partial_status.status, "Submitted");
    EXPECT_EQ(partial_status.filled, 100.0);
    EXPECT_EQ(partial_status.remaining, 200.0);
    EXPECT_DOUBLE_EQ(partial_status.avg_fill_price, 189.4);
    EXPECT_DOUBLE_EQ(partial_status.last_fill_price, 189.4);

    // The ask drops to 189.30 with size 500, enough for the remaining 200 shares.
    ASSERT_TRUE(sim->set_price("AAPL", 189.20, 189.30, std::nullopt, 500));
    const auto filled = items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Filled"); });
    EXPECT_EQ(std::get<OpenOrder>(filled.front()).state.status, "Filled");
    const auto& done = std::get<OrderStatus>(filled.back());
    EXPECT_EQ(done.filled, 300.0);
    EXPECT_EQ(done.remaining, 0.0);
    // The average over both fills is (100 × 189.40 + 200 × 189.30) / 300 = 56800 / 300 ≈ 189.3333.
    EXPECT_NEAR(done.avg_fill_price, (100 * 189.40 + 200 * 189.30) / 300, 1e-9);
    // 400 is the 300 bought here plus the 100 AAPL the account holds at the start, as the
    // positions test shows; the simulator keys the account as 1000001, without the DU prefix.
    EXPECT_EQ(sim->positions("1000001").at(0).quantity, 400.0);
}

TEST_F(Operations, AccountSummaryWithTheConnectorsTags) {
    auto summary = client->account_summary("All", CONNECTOR_TAGS);
    ASSERT_TRUE(summary.ok());
    std::map<std::string, std::map<std::string, std::string>> rows;  // account -> tag|currency -> value
    for (;;) {
        const auto item = next_item(*summary);
        if (std::holds_alternative<AccountSummaryEnd>(item)) break;
        const auto& row = std::get<AccountSummaryRow>(item);
        if (row.account.empty()) break;  // next_item failed
        rows[row.account][row.tag + "|" + row.currency] = row.value;
    }
    // All three managed accounts must report rows.
    ASSERT_EQ(rows.size(), 3u);
    const auto metrics = sim->metrics("1000001");
    auto& paper = rows["DU1000001"];
    EXPECT_EQ(paper["AccountType|"], "INDIVIDUAL");
    // The 0.006 tolerance allows for summary values written with two decimals, as "50000.00" and
    // "0.00" below show.
    EXPECT_NEAR(std::stod(paper["NetLiquidation|USD"]), metrics.equity, 0.006);
    EXPECT_NEAR(std::stod(paper["TotalCashValue|USD"]), metrics.cash, 0.006);
    EXPECT_NEAR(std::stod(paper["BuyingPower|USD"]), metrics.buying_power, 0.006);
    EXPECT_NEAR(std::stod(paper["AvailableFunds|USD"]), metrics.available_funds, 0.006);
    EXPECT_NEAR(std::stod(paper["InitMarginReq|USD"]), metrics.initial_margin, 0.006);
    EXPECT_NEAR(std::stod(paper["MaintMarginReq|USD"]), metrics.maintenance_margin, 0.006);
    EXPECT_NEAR(std::stod(paper["EquityWithLoanValue|USD"]), metrics.equity, 0.006);
    // The two P&L tags come with the $LEDGER:ALL groups.
    EXPECT_NEAR(std::stod(paper["UnrealizedPnL|USD"]), metrics.open_pnl, 0.006);
    EXPECT_NEAR(std::stod(paper["UnrealizedPnL|BASE"]), metrics.open_pnl, 0.006);
    EXPECT_EQ(paper["RealizedPnL|USD"], "0.00");
    EXPECT_EQ(paper.count("PreviousEquityWithLoanValue|USD"), 0u);  // not a TWS tag
    // 28 known tags, two $LEDGER groups of 24; the USD group's AccruedCash
    // has the same key as the tag's own row.
    EXPECT_EQ(paper.size(), 28u + 2 * 24u - 1u);
    EXPECT_EQ(rows["U2000001"]["NetLiquidation|USD"], "50000.00");

    summary->cancel();
    ASSERT_TRUE(wait_received("CANCEL_ACCOUNT_SUMMARY"));
    // The cancel must name the same request id the summary was opened with.
    EXPECT_EQ(received("CANCEL_ACCOUNT_SUMMARY").at(0).field("reqId"), std::to_string(summary->request_id()));
}

TEST_F(Operations, ProfitAndLossUpdatesUntilCancelled) {
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02));
    auto pnl = client->pnl("DU1000001", "");
    ASSERT_TRUE(pnl.ok());
    const PnL first = next_item(*pnl);
    const auto metrics = sim->metrics("1000001");
    // All three P&L values must be present in the first update before they are dereferenced.
    ASSERT_TRUE(first.unrealized_pnl && first.realized_pnl && first.daily_pnl);
    EXPECT_NEAR(*first.unrealized_pnl, metrics.open_pnl, 1e-6);
    EXPECT_EQ(*first.realized_pnl, 0.0);
    // Daily P&L equals the open P&L here because nothing has been realized yet.
    EXPECT_NEAR(*first.daily_pnl, metrics.open_pnl, 1e-6);

    sim->with_market([](Market& m) { m.close_position("1000001", "AAPL"); });
    const double realized = sim->metrics("1000001").realized_pnl;
    bool seen = false;
    // Updates already on their way may still carry the old figures, so up to 50 items are read
    // until one shows the new realized P&L.
    for (int i = 0; i < 50 && !seen; ++i) {
        const PnL update = next_item(*pnl);
        seen = update.realized_pnl && std::fabs(*update.realized_pnl - realized) < 1e-6;
    }
    EXPECT_TRUE(seen);
    // Closing the position must realize a non-zero amount, so the match above cannot pass on zeros
    // alone.
    EXPECT_NE(realized, 0.0);

    pnl->cancel();
    ASSERT_TRUE(wait_received("CANCEL_PNL"));
    EXPECT_EQ(received("REQ_PNL").at(0).field("account"), "DU1000001");
}

TEST_F(Operations, NextOrderIdFromTws) {
    const Order order = stock_order("BUY", 1, 100.0, "DU1000001");
    // The three orders use ids 1 to 3.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->place_order(client->next_order_id(), stock_contract("AAPL"), order).ok());
    // Waiting until the simulator has read all three makes TWS's next id take them into account.
    ASSERT_TRUE(wait_received("PLACE_ORDER", 3));
    auto next = client->request_next_order_id();
    ASSERT_TRUE(next.ok()) << next.error().message();
    // TWS answers 4, one past the last id placed, and the local counter then also hands out 4.
    EXPECT_EQ(*next, 4);
    EXPECT_EQ(client->next_order_id(), 4);
}

TEST_F(Operations, PlaceAndCancelWithConfirmation) {
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // The limit of 999 keeps the sell order open, so it can still be cancelled.
    const Order order = stock_order("SELL", 20, 999.0, "DU1000002");
    const int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock_contract("NVDA"), order).ok());
    items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Submitted"); });

    auto replies = client->cancel_order(id);
    ASSERT_TRUE(replies.ok());
    // The cancel's own replies hold the Cancelled status and then end.
    const auto reply = next_item(*replies);
    ASSERT_TRUE(std::holds_alternative<OrderStatus>(reply));
    EXPECT_EQ(std::get<OrderStatus>(reply).status, "Cancelled");
    EXPECT_TRUE(replies->next_for(PATIENCE).is_ended());
    // The confirmation reaches the update stream too.
    const auto rest = items_until(*updates, [](const OrderUpdate& u) { return std::holds_alternative<ErrorMessage>(u); });
    const auto& confirmation = std::get<ErrorMessage>(rest.back());
    EXPECT_EQ(confirmation.id, id);
    // 202 is the informational confirmation for the cancelled order's id.
    EXPECT_EQ(confirmation.code, 202);
    EXPECT_TRUE(confirmation.is_informational());
    EXPECT_TRUE(sim->orders("1000002").back().is_final());
}

TEST_F(Operations, CancelRefusedForAFilledAndForAnUnknownOrder) {
    const Order order = stock_order("BUY", 5, std::nullopt, "DU1000001");
    const int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock_contract("AMD"), order).ok());
    // The simulator's log is polled for an ORDER_STATUS of Filled, so the cancel below is sent
    // only after the order has filled.
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            return std::any_of(log.begin(), log.end(),
                               [](const LogEntry& e) { return e.type == "ORDER_STATUS" && e.field("status") == "Filled"; });
        },
        PATIENCE));

    auto filled = client->cancel_order(id);
    ASSERT_TRUE(filled.ok());
    // The order's last status may still be on its way to the client: it
    // reaches the cancel's replies too, before the refusal.
    const auto replies =
        items_until(*filled, [](const CancelReply& r) { return std::holds_alternative<ErrorMessage>(r); });
    const auto refusal = std::get<ErrorMessage>(replies.back());
    // 10148 is a real refusal, not informational, and to_string puts "TWS error <code>: " before
    // the message.
    EXPECT_EQ(refusal.code, 10148);
    EXPECT_FALSE(refusal.is_informational());
    EXPECT_EQ(refusal.to_string(), "TWS error 10148: OrderId " + std::to_string(id) +
                                       " that needs to be cancelled cannot be cancelled, state: Filled.");
    EXPECT_TRUE(filled->next_for(PATIENCE).is_ended());

    // 4242 was never placed; the refusal is 10147 and the replies end after it.
    auto unknown = client->cancel_order(4242);
    ASSERT_TRUE(unknown.ok());
    const auto not_found = std::get<ErrorMessage>(next_item(*unknown));
    EXPECT_EQ(not_found.code, 10147);
    EXPECT_EQ(not_found.message, "OrderId 4242 that needs to be cancelled is not found.");
    EXPECT_TRUE(unknown->next_for(PATIENCE).is_ended());
}

TEST_F(Operations, SymbolSearch) {
    auto found = client->matching_symbols("AM");
    ASSERT_TRUE(found.ok()) << found.error().message();
    // The three matches come in this order; GME being among them shows matching is not limited to
    // symbols that start with the pattern.
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].contract.symbol, "AMZN");
    EXPECT_EQ((*found)[0].contract.con_id, 1005);
    EXPECT_EQ((*found)[0].contract.sec_type, "STK");
    EXPECT_EQ((*found)[0].contract.primary_exchange, "NASDAQ");
    EXPECT_EQ((*found)[0].contract.currency, "USD");
    EXPECT_EQ((*found)[0].contract.description, "AMAZON.COM, INC.");
    EXPECT_EQ((*found)[0].derivative_sec_types, (std::vector<std::string>{"BAG", "CFD", "IOPT", "OPT", "WAR"}));
    EXPECT_EQ((*found)[1].contract.symbol, "AMD");
    EXPECT_EQ((*found)[2].contract.symbol, "GME");
    EXPECT_EQ((*found)[2].contract.primary_exchange, "NYSE");

    // A search with no match succeeds with an empty list instead of failing.
    auto none = client->matching_symbols("QQQQQ");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(Operations, ContractDetailsAndAnUnknownContract) {
    auto details = client->contract_details(stock_contract("SPY"));
    ASSERT_TRUE(details.ok()) << details.error().message();
    ASSERT_EQ(details->size(), 1u);
    const ContractDetails& d = details->front();
    EXPECT_EQ(d.contract.con_id, 1008);
    EXPECT_EQ(d.contract.symbol, "SPY");
    EXPECT_EQ(d.contract.exchange, "SMART");
    EXPECT_EQ(d.contract.primary_exchange, "ARCA");
    EXPECT_EQ(d.contract.currency, "USD");
    EXPECT_EQ(d.long_name, "SPDR S&P 500 ETF TRUST");
    EXPECT_DOUBLE_EQ(d.min_tick, 0.01);
    // An unset multiplier comes through as an empty string.
    EXPECT_EQ(d.contract.multiplier, "");
    EXPECT_EQ(d.stock_type, "ETF");
    EXPECT_EQ(d.time_zone_id, "US/Eastern");
    // Seven entries each for trading and liquid hours, as the simulator sends them.
    EXPECT_EQ(d.trading_hours.size(), 7u);
    EXPECT_EQ(d.liquid_hours.size(), 7u);

    auto unknown = client->contract_details(stock_contract("NOPE"));
    // An unknown contract fails the whole call with the text of TWS error 200.
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), "TWS error 200: No security definition has been found for the request");
}

TEST_F(Operations, ErrorsGoToTheRequestOrOrderTheyBelongTo) {
    // An order the market rejects: 201 for its id on the update stream, then
    // the order as Inactive.
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());
    // A 1000-share market order on the second account is rejected for buying power.
    Order big = stock_order("BUY", 1000, std::nullopt, "DU1000002");
    const int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock_contract("SPY"), big).ok());
    // The rejection arrives as an ErrorMessage for the order id, before the order's Inactive
    // state.
    const auto rejected = std::get<ErrorMessage>(next_item(*updates));
    EXPECT_EQ(rejected.id, id);
    EXPECT_EQ(rejected.code, 201);
    EXPECT_EQ(rejected.message, "Order rejected - reason:Insufficient buying power");
    EXPECT_FALSE(rejected.is_informational());
    EXPECT_EQ(std::get<OpenOrder>(next_item(*updates)).state.status, "Inactive");

    // A limit price off the tick: 110 for that order.
    big.order_type = "LMT";
    big.total_quantity = 1;
    // 100.005 falls between ticks of 0.01, SPY's min tick in the contract details test.
    big.lmt_price = 100.005;
    const int off_tick = client->next_order_id();
    ASSERT_TRUE(client->place_order(off_tick, stock_contract("SPY"), big).ok());
    const auto tick_error = items_until(*updates, [](const OrderUpdate& u) { return std::holds_alternative<ErrorMessage>(u); });
    EXPECT_EQ(std::get<ErrorMessage>(tick_error.back()).id, off_tick);
    EXPECT_EQ(std::get<ErrorMessage>(tick_error.back()).code, 110);

    // A request error fails that request only; the data farm notices of the
    // connect failed nothing.
    auto bad_pnl = client->pnl("DU7777777", "");
    ASSERT_TRUE(bad_pnl.ok());
    // An unknown account fails the P&L subscription with error 321.
    const auto failed = bad_pnl->next_for(PATIENCE);
    ASSERT_TRUE(failed.is_failed());
    EXPECT_NE(failed.error().message().find("TWS error 321"), std::string::npos) << failed.error().message();
    auto summary = client->account_summary("All", "NetLiquidation");
    ASSERT_TRUE(summary.ok());
    // The summary still works after another request has failed.
    EXPECT_TRUE(std::holds_alternative<AccountSummaryRow>(next_item(*summary)));

    // An informational code for a request id is no failure; a failure code is.
    const int req = summary->request_id();
    // Sent straight to the client for the summary's request id: the 2104 notice must pass without
    // ending the subscription.
    sim->send_tws_message({"4", "2", std::to_string(req), "2104", "Market data farm connection is OK:usfarm", ""});
    sim->send_tws_message({"4", "2", std::to_string(req), "322", "Error processing request.-'bd' : cause - testing", ""});
    // Rows already queued are skipped; the first step that is not an item must be the failure
    // carrying 322.
    for (;;) {
        auto next = summary->next_for(PATIENCE);
        if (next.has_item()) continue;
        ASSERT_TRUE(next.is_failed());
        EXPECT_NE(next.error().message().find("TWS error 322"), std::string::npos) << next.error().message();
        break;
    }
    EXPECT_TRUE(client->is_connected());
}

TEST_F(Operations, MarketDataLineItsTicksAndItsCancel) {
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, 190.01, 300));
    auto line = client->market_data(stock_contract("AAPL"));
    ASSERT_TRUE(line.ok()) << line.error().message();
    // The tick parameters come first, then the kind of data, 1 here and 3 after the switch to
    // delayed data in the next test.
    EXPECT_EQ(std::get<TickReqParams>(next_item(*line)), (TickReqParams{0.01, "9c0001", 3}));
    EXPECT_EQ(std::get<MarketDataKind>(next_item(*line)), MarketDataKind{1});
    // Bid and ask come in that order, with the prices and size set above.
    EXPECT_EQ(std::get<TickPrice>(next_item(*line)), (TickPrice{1, 190.00, 300.0, 1}));
    EXPECT_EQ(std::get<TickPrice>(next_item(*line)), (TickPrice{2, 190.02, 300.0, 1}));
    const auto last = std::get<TickPrice>(next_item(*line));
    EXPECT_EQ(last.tick_type, 4);
    EXPECT_EQ(last.price, std::optional<double>(190.01));
    const auto close = std::get<TickPrice>(next_item(*line));
    EXPECT_EQ(close.tick_type, 9);
    EXPECT_FALSE(close.size.has_value());  // a close carries no size

    const std::string req = std::to_string(line->request_id());
    // The request id the client chose is the one the simulator read in REQ_MKT_DATA, and later in
    // CANCEL_MKT_DATA.
    EXPECT_EQ(received("REQ_MKT_DATA").at(0).field("reqId"), req);
    line->cancel();
    ASSERT_TRUE(wait_received("CANCEL_MKT_DATA"));
    EXPECT_EQ(received("CANCEL_MKT_DATA").at(0).field("reqId"), req);
}

TEST_F(Operations, ARefusedLineEndsWithTwsWordAndIsNotCancelled) {
    auto unknown = client->market_data(stock_contract("ZZZZ"));
    ASSERT_TRUE(unknown.ok());
    const auto error = std::get<ErrorMessage>(next_item(*unknown));
    EXPECT_EQ(error.code, 200);
    EXPECT_EQ(error.id, unknown->request_id());
    // After error 200 the line has already ended on its own.
    EXPECT_TRUE(unknown->next().is_ended());

    // Without live data: 354 ends the line; delayed data after the switch.
    auto faults = sim->tws_faults();
    // The simulator's settings are copied, changed and set back, so only no_live_data changes.
    faults.no_live_data = true;
    sim->set_tws_faults(faults);
    auto live = client->market_data(stock_contract("TSLA"));
    ASSERT_TRUE(live.ok());
    // 354 ends the line just as 200 did above.
    EXPECT_EQ(std::get<ErrorMessage>(next_item(*live)).code, 354);
    EXPECT_TRUE(live->next().is_ended());
    // With type 3 set before the next request, the simulator sends delayed data, whose first price
    // tick is 66.
    ASSERT_TRUE(client->set_market_data_type(3).ok());
    auto delayed = client->market_data(stock_contract("TSLA"));
    ASSERT_TRUE(delayed.ok());
    EXPECT_EQ(std::get<TickReqParams>(next_item(*delayed)).min_tick, 0.01);
    EXPECT_EQ(std::get<MarketDataKind>(next_item(*delayed)), MarketDataKind{3});
    EXPECT_EQ(std::get<TickPrice>(next_item(*delayed)).tick_type, 66);
    EXPECT_EQ(received("REQ_MARKET_DATA_TYPE").at(0).field("marketDataType"), "3");
    // All three lines are cancelled, but two had already ended on TWS's error.
    unknown->cancel();
    live->cancel();
    delayed->cancel();
    ASSERT_TRUE(wait_received("CANCEL_MKT_DATA"));
    // Only the open line was cancelled.
    EXPECT_EQ(received("CANCEL_MKT_DATA").size(), 1u);
}

}  // namespace
}  // namespace quorvane::tws_sim_test
