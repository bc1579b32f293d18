// A running IBKR session against the simulated TWS: the three stream
// threads, the trading operations (a confirmed cancel and refused ones
// included), the lookups, an account switch, and what disconnect does to
// threads and operations.
#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <thread>

#include "ibkr/ibkr_sim_fixture.h"

namespace quorvane::ibkr_test {
namespace {

// Fixture for every test here: `start` opens one session on the simulator and keeps its handle and
// event receiver, helpers wait on that receiver or read the simulator's log, and TearDown
// disconnects whatever handle is still held.
class Session : public IbkrAgainstSim {
protected:
    // Connects under a fresh client id, then consumes the streamer by move to start it. The
    // receiver is kept for the test. The stream thread is detached, so nothing joins it, and its
    // end shows only in stderr lines and in the channel closing. A failed ASSERT returns from
    // `start` early and leaves `handle` or `events` unset.
    void start(std::optional<std::string> account = std::nullopt, ibkr::StreamTiming timing = fast_streams()) {
        // Recorded before connecting so tests can build order keys of the form "client.order" and
        // know which client placed what.
        client_id = next_client_id();
        auto connected = connect(config(std::move(account)), timing);
        ASSERT_TRUE(connected);
        handle = connected->handle;
        // The streamer is moved out of the connect result, so each connection can be started only
        // once.
        auto started = std::move(*connected->streamer).start();
        ASSERT_TRUE(started) << started.error().to_string();
        events = std::move(started->events);
        started->thread.detach();
    }
    // Skips disconnect when a test has reset `handle`, so a test that checks the exact disconnect
    // log is not followed by another disconnect call.
    void TearDown() override {
        if (handle) handle->disconnect();
    }

    // The order with that id as the stream reports it, once `wanted`.
    std::optional<OrdersUpdated> order_event(int order_id, std::function<bool(const Order&)> wanted) {
        // Order ids travel as strings in `Order`, so the number is converted once to compare
        // against `orderId`.
        const std::string id = std::to_string(order_id);
        return wait_event<OrdersUpdated>(events, [&](const OrdersUpdated& e) {
            // Only single-order events qualify. `wanted` lets a caller skip earlier states of the
            // same order, for example waiting past WORKING until a fill shows.
            return e.orders.size() == 1 && e.orders[0].orderId == id && wanted(e.orders[0]);
        });
    }
    // Compares two optionals, so an order with no status never matches any status.
    static bool has_status(const Order& o, const char* status) { return o.status == std::optional<std::string>(status); }

    // Returns the id parsed from the reply. On failure it records a non-fatal failure and returns
    // -1, so the test goes on and fails at its next wait.
    int place(OrderRequest order) {
        auto placed = handle->place_order(order);
        if (!placed) {
            ADD_FAILURE() << placed.error().to_string();
            return -1;
        }
        // The reply must be exactly "Order N submitted", with N the same id that is returned.
        EXPECT_EQ(*placed, fmt::format("Order {} submitted", submitted_id(*placed)));
        return submitted_id(*placed);
    }

    // Collects the simulator's "tws_in" entries of one message type, in log order. The tests use
    // it to count and inspect what the client sent to TWS.
    std::vector<sim::LogEntry> received(const std::string& type) {
        // Rebuilt on each call, so every call sees everything logged up to that moment.
        std::vector<sim::LogEntry> out;
        for (const auto& e : sim->log().entries("tws_in"))
            if (e.type == type) out.push_back(e);
        return out;
    }

    int32_t client_id = 0;
    // Shared with the session's own threads, and reset by a test that must keep TearDown from
    // disconnecting again.
    std::shared_ptr<BrokerHandle> handle;
    // The single receiver of the session's events: orders, positions, metrics, quotes, link
    // changes and the final StreamLost.
    Receiver<BrokerEvent> events;
};

// A resting limit order, its partial fill and a market order all arrive as whole `Order` records.
// The requests sent to TWS carry the wire names of type and time in force.
TEST_F(Session, OrdersTravelThroughTheOrderStreamAsWholeOrders) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 100));

    // Rests because the 189.5 limit is below the 190.02 ask set just before.
    const int resting = place(OrderRequest::limit("AAPL", Side::Buy, 300, 189.5, TimeInForce::Gtc));
    // The predicate skips any earlier states of this order until it reads WORKING.
    const auto working = order_event(resting, [](const Order& o) { return has_status(o, "WORKING"); });
    ASSERT_TRUE(working);
    EXPECT_EQ(working->account_id, "DU1000001");
    const Order& order = working->orders[0];
    EXPECT_EQ(order.instrument, std::optional<std::string>("AAPL"));
    EXPECT_EQ(order.side, std::optional<std::string>("BUY"));
    EXPECT_EQ(order.type, std::optional<std::string>("LIMIT"));
    EXPECT_EQ(order.tif, std::optional<std::string>("GTC"));
    EXPECT_EQ(order.limitPrice, std::optional<double>(189.5));
    EXPECT_EQ(order.quantity, std::optional<double>(300));
    EXPECT_EQ(order.account, std::optional<std::string>("DU1000001"));

    // A partial fill: the status refreshes fills of the order already seen.
    ASSERT_TRUE(sim->set_price("AAPL", 189.30, 189.40, std::nullopt, 100));
    const auto partial = order_event(resting, [](const Order& o) { return o.filledQuantity == 100.0; });
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->orders[0].remainingQuantity, std::optional<double>(200));
    EXPECT_EQ(partial->orders[0].averagePrice, std::optional<double>(189.4));
    // The limit price stays in the refreshed order, so a status update does not lose fields seen
    // before.
    EXPECT_EQ(partial->orders[0].limitPrice, std::optional<double>(189.5));

    // A market sell for the day.
    const int market = place(OrderRequest::market("AAPL", Side::Sell, 10));
    const auto filled = order_event(market, [](const Order& o) { return has_status(o, "FILLED"); });
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->orders[0].side, std::optional<std::string>("SELL"));
    EXPECT_EQ(filled->orders[0].type, std::optional<std::string>("MARKET"));
    // A market order has no limit price at all, not a zero one.
    EXPECT_FALSE(filled->orders[0].limitPrice.has_value());
    EXPECT_EQ(filled->orders[0].filledQuantity, std::optional<double>(10));

    // Exactly two requests, in placing order. LIMIT and MARKET go out as LMT and MKT, with SMART
    // routing and USD.
    const auto sent = received("PLACE_ORDER");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].field("tif"), "GTC");
    EXPECT_EQ(sent[0].field("orderType"), "LMT");
    EXPECT_EQ(sent[0].field("account"), "DU1000001");
    EXPECT_EQ(sent[0].field("exchange"), "SMART");
    EXPECT_EQ(sent[0].field("currency"), "USD");
    EXPECT_EQ(sent[1].field("action"), "SELL");
    EXPECT_EQ(sent[1].field("orderType"), "MKT");
    EXPECT_EQ(sent[1].field("tif"), "DAY");
}

// The first positions event holds both rows of DU1000001. Closing AAPL in the simulated market
// drops that row from later polls, and the realized profit then reaches the metrics event.
TEST_F(Session, PollsPositionsAndRefreshesMetricsOnEveryProfitAndLoss) {
    start();
    const auto positions = wait_event<PositionsUpdated>(events, [](const PositionsUpdated&) { return true; });
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->account_id, "DU1000001");
    ASSERT_EQ(positions->positions.size(), 2u);
    // A position's uid joins the account and the contract id, here "DU1000001" and 1001.
    EXPECT_EQ(positions->positions[0].uid, std::optional<std::string>("DU1000001-1001"));

    // Closing AAPL above its cost: the next polls leave it out (its row has
    // size 0), and the realized profit reaches the metrics.
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02));
    // Closed inside the simulated market itself, so no order passes through the session.
    sim->with_market([](sim::Market& m) { m.close_position("1000001", "AAPL"); });
    // Waits past any poll that still shows both rows, until only one remains.
    const auto after = wait_event<PositionsUpdated>(
        events, [](const PositionsUpdated& e) { return e.positions.size() == 1; });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->positions[0].symbol, std::optional<std::string>("TSLA"));

    // Read from the simulator's own account book. It must be non-zero, or the match below could
    // pass on a default value.
    const double realized = sim->metrics("1000001").realized_pnl;
    ASSERT_NE(realized, 0.0);
    // (The summary read on the position change may come before the first
    // P&L update: its metrics carry the summary's realized P&L alone.)
    const auto metrics = wait_event<MetricsUpdated>(events, [&](const MetricsUpdated& e) {
        // A 1e-6 tolerance, because the figure passes through the stream as a double.
        return e.metrics.dayClosedPl && std::abs(*e.metrics.dayClosedPl - realized) < 1e-6 &&
               e.metrics.dayNetPl.has_value();
    });
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->account_id, "DU1000001");
    EXPECT_TRUE(metrics->metrics.netLiquidation.has_value());  // from the summary read for this update
    EXPECT_TRUE(metrics->metrics.dayNetPl.has_value());
    EXPECT_TRUE(metrics->metrics.openPl.has_value());
    // No settled funds are reported, so the field stays empty rather than zero.
    EXPECT_FALSE(metrics->metrics.settledFunds.has_value());
}

// An account switch announces itself, moves positions, metrics and P&L subscriptions to the new
// account, and scopes order placing and order reads to the current account.
TEST_F(Session, SwitchMovesOrdersPositionsAndProfitAndLoss) {
    start();
    // An order of the first account, which the second account's reads leave out.
    const int first = place(OrderRequest::limit("AAPL", Side::Buy, 5, 100.0));
    // Waits until the first account's order is known to the stream before switching.
    ASSERT_TRUE(order_event(first, [](const Order&) { return true; }));

    ASSERT_TRUE(handle->switch_account("DU1000002").ok());
    const auto switched = wait_event<AccountSwitched>(events, [](const AccountSwitched&) { return true; });
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->account_id, "DU1000002");

    // Waits past polls of the old account until one for DU1000002 arrives.
    const auto positions = wait_event<PositionsUpdated>(
        events, [](const PositionsUpdated& e) { return e.account_id == "DU1000002"; });
    ASSERT_TRUE(positions);
    // The second account holds no positions in the simulator.
    EXPECT_TRUE(positions->positions.empty());

    // The metrics follow: the new account's summary at once, then its P&L.
    const auto metrics = wait_event<MetricsUpdated>(
        events, [](const MetricsUpdated& e) { return e.account_id == "DU1000002"; });
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(metrics->metrics.netLiquidation.has_value());
    const auto pnl = wait_event<MetricsUpdated>(events, [](const MetricsUpdated& e) {
        return e.account_id == "DU1000002" && e.metrics.dayNetPl.has_value();
    });
    ASSERT_TRUE(pnl);
    // The new account's P&L request must reach TWS. The old account's subscription must be
    // cancelled exactly once.
    ASSERT_TRUE(sim->log().wait_for(
        [](const std::deque<sim::LogEntry>& log) {
            return std::any_of(log.begin(), log.end(), [](const sim::LogEntry& e) {
                return e.kind == "tws_in" && e.type == "REQ_PNL" && e.field("account") == "DU1000002";
            });
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(PATIENCE)));
    EXPECT_EQ(received("CANCEL_PNL").size(), 1u);
    // Once the switch is taken, only the new account's figures come.
    for (int i = 0; i < 3; ++i) {
        const auto next = wait_event<MetricsUpdated>(events, [](const MetricsUpdated&) { return true; });
        ASSERT_TRUE(next);
        EXPECT_EQ(next->account_id, "DU1000002");
    }

    // Placed after the switch, so it carries the new account without one being named.
    const int id = place(OrderRequest::limit("AAPL", Side::Buy, 5, 100.0));
    const auto order = order_event(id, [](const Order&) { return true; });
    ASSERT_TRUE(order);
    EXPECT_EQ(order->account_id, "DU1000002");
    EXPECT_EQ(order->orders[0].account, std::optional<std::string>("DU1000002"));
    // Index 1 is the second PLACE_ORDER, the first being the order placed before the switch.
    EXPECT_EQ(received("PLACE_ORDER").at(1).field("account"), "DU1000002");

    // The r key's read: the current account's open orders only.
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders) << orders.error().to_string();
    // The first account's order is left out, so exactly one order remains.
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ(orders->at(0).orderId, std::optional<std::string>(std::to_string(id)));
    EXPECT_EQ(orders->at(0).account, std::optional<std::string>("DU1000002"));

    // Back on the first account: its orders (ours and the one entered in TWS).
    ASSERT_TRUE(handle->switch_account("DU1000001").ok());
    auto back = handle->get_orders();
    ASSERT_TRUE(back);
    // Two orders: the one placed before the switch, and the one present in the simulator from the
    // start.
    ASSERT_EQ(back->size(), 2u);
    for (const Order& o : *back) EXPECT_EQ(o.account, std::optional<std::string>("DU1000001"));
}

// Two API clients of one login may hold the same order id. The session keys orders by client and
// id, stamps the time it first saw each order, and refuses to cancel another client's order.
TEST_F(Session, OrdersOfTwoClientsWithTheSameIdStaySeparateAndShowATime) {
    start();
    // A second API client of the same login places its own order.
    auto other = connect(config());
    ASSERT_TRUE(other);
    const int32_t other_client = client_id + 1;
    const int mine = place(OrderRequest::limit("AAPL", Side::Buy, 5, 100.0));
    auto theirs_reply = other->handle->place_order(OrderRequest::limit("AAPL", Side::Sell, 7, 300.0));
    ASSERT_TRUE(theirs_reply) << theirs_reply.error().to_string();
    const int theirs = submitted_id(*theirs_reply);
    // Both clients get the same id from the same next valid id, which is what makes the key below
    // necessary.
    ASSERT_EQ(mine, theirs) << "both clients start from the same next valid id";
    // Called for the market's id of the other client's order before reading orders, so both orders
    // are in the market when read.
    market_order_id(other_client, theirs);

    auto orders = handle->get_orders();
    ASSERT_TRUE(orders) << orders.error().to_string();
    const std::string same = std::to_string(mine);
    std::vector<Order> with_id;
    for (const Order& o : *orders)
        if (o.orderId == same) with_id.push_back(o);
    ASSERT_EQ(with_id.size(), 2u);
    // The chain id joins client and order id. With clients 7 and 8 and order id 1, the keys are
    // "7.1" and "8.1".
    EXPECT_NE(with_id[0].orderChainId, with_id[1].orderChainId);
    for (const Order& o : with_id) {
        // The two orders are told apart by side: this session bought, the other client sold.
        const bool ours = o.side == std::optional<std::string>("BUY");
        EXPECT_EQ(o.orderChainId, fmt::format("{}.{}", ours ? client_id : other_client, mine));
        // The time the session first saw it, in the order time form.
        ASSERT_TRUE(o.issueTime.has_value());
        // Twenty characters ending in Z, the length of a "YYYY-MM-DDTHH:MM:SSZ" form.
        EXPECT_EQ(o.issueTime->size(), 20u) << *o.issueTime;
        EXPECT_EQ(o.issueTime->back(), 'Z');
        // With no later event, the transaction time is the same first-seen time.
        EXPECT_EQ(o.transactionTime, o.issueTime);
    }
    // Seen again, an order keeps its first time.
    auto again = handle->get_orders();
    ASSERT_TRUE(again);
    // Matched by chain id, since the plain order id is shared by both clients.
    for (const Order& o : *again)
        for (const Order& before : *orders)
            if (o.orderChainId == before.orderChainId) {
                EXPECT_EQ(o.issueTime, before.issueTime);
            }

    // The other client's order is not ours to cancel: nothing is sent.
    const std::string their_key = fmt::format("{}.{}", other_client, theirs);
    auto refused = handle->cancel_order("DU1000001", their_key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              Error::config(fmt::format("Order {} belongs to API client {}, not this session's ({}): cancel it there",
                                        their_key, other_client, client_id)));
    // The refusal happens in the session: no CANCEL_ORDER reached TWS.
    EXPECT_TRUE(received("CANCEL_ORDER").empty());
    // Ours by its key cancels the right TWS order.
    auto cancelled = handle->cancel_order("DU1000001", fmt::format("{}.{}", client_id, mine));
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, fmt::format("Order {} cancelled", mine));
    const auto still = sim->orders("1000001");
    const auto their_market_id = market_order_id(other_client, theirs);
    // The other client's order with the same id must still be live in the market.
    for (const auto& o : still)
        if (o.id == their_market_id) {
            EXPECT_FALSE(o.is_final());
        }
    // Disconnected here because TearDown only handles `handle`.
    other->handle->disconnect();
}

// Closing a position sends a market order for its whole size on the opposite side, found by uid or
// by symbol. Once flat, a close is refused without sending.
TEST_F(Session, CloseSendsTheOppositeSideForTheWholePositionAtMarket) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 1000));
    ASSERT_TRUE(sim->set_price("TSLA", 250.00, 250.02, std::nullopt, 1000));

    // Long 100 AAPL, so the close must be SELL 100.
    auto long_closed = handle->close_position("DU1000001-1001", "AAPL");  // long 100
    ASSERT_TRUE(long_closed) << long_closed.error().to_string();
    EXPECT_EQ(*long_closed, fmt::format("Order {} submitted", submitted_id(*long_closed)));
    // An empty uid falls back to the symbol. Short 50 TSLA, so the close must be BUY 50.
    auto short_closed = handle->close_position("", "TSLA");  // short 50, found by symbol
    ASSERT_TRUE(short_closed) << short_closed.error().to_string();

    // Both orders are sent once the market has them.
    market_order_id(client_id, submitted_id(*long_closed));
    market_order_id(client_id, submitted_id(*short_closed));
    const auto sent = received("PLACE_ORDER");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].field("symbol"), "AAPL");
    EXPECT_EQ(sent[0].field("action"), "SELL");
    EXPECT_EQ(sent[0].field("totalQuantity"), "100");
    EXPECT_EQ(sent[0].field("orderType"), "MKT");
    EXPECT_EQ(sent[0].field("account"), "DU1000001");
    EXPECT_EQ(sent[1].field("symbol"), "TSLA");
    EXPECT_EQ(sent[1].field("action"), "BUY");
    EXPECT_EQ(sent[1].field("totalQuantity"), "50");
    EXPECT_EQ(sent[1].field("orderType"), "MKT");

    // Both flat now: closing again (or a symbol never held) sends nothing.
    ASSERT_TRUE(order_event(submitted_id(*long_closed), [](const Order& o) { return has_status(o, "FILLED"); }));
    ASSERT_TRUE(order_event(submitted_id(*short_closed), [](const Order& o) { return has_status(o, "FILLED"); }));
    // MSFT has an open order in the simulator but no position, so it is refused like the two
    // closed ones.
    for (const char* symbol : {"AAPL", "TSLA", "MSFT"}) {
        auto nothing = handle->close_position("", symbol);
        ASSERT_FALSE(nothing) << symbol;
        EXPECT_EQ(nothing.error(), Error::config(fmt::format("No open position in {}: nothing to close", symbol)));
    }
    // Still two: none of the refused closes sent an order.
    EXPECT_EQ(received("PLACE_ORDER").size(), 2u);
}

// A cancel is only reported done on TWS's confirmation. A wait that runs out and a connection
// dropped during the wait both come back as errors.
TEST_F(Session, ACancelTwsNeverConfirmsIsAnError) {
    start();
    const int id = place(OrderRequest::limit("AAPL", Side::Buy, 10, 100.0));
    ASSERT_TRUE(order_event(id, [](const Order& o) { return has_status(o, "WORKING"); }));
    // Read, change one flag and write back, so the simulator's other fault settings are kept.
    auto faults = sim->tws_faults();
    faults.cancel_never_confirms = true;
    sim->set_tws_faults(faults);

    // A short wait for TWS's word on a client of its own.
    auto tuned = tuning(fast_streams());
    tuned.client.cancel_reply_timeout = std::chrono::milliseconds(200);
    auto session = ibkr::connect(config(), tuned);
    ASSERT_TRUE(session) << session.error().to_string();
    // Assumed one above this session's client id, as the market lookup below needs.
    const int32_t quick_client = client_id + 1;
    auto placed = session->handle->place_order(OrderRequest::limit("AAPL", Side::Buy, 3, 99.0));
    ASSERT_TRUE(placed);
    const int quick = submitted_id(*placed);
    market_order_id(quick_client, quick);
    // The bare id is accepted as this session's own order.
    auto silent = session->handle->cancel_order("DU1000001", std::to_string(quick));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), Error::config(fmt::format(
                                  "Cancel of order {} not confirmed by TWS: no answer before the wait ran out", quick)));
    session->handle->disconnect();

    // The connection drops while the cancel waits: not confirmed either.
    std::thread dropper([&] {
        // An ASSERT inside the thread only returns from the lambda. The join below still
        // completes.
        ASSERT_TRUE(sim->log().wait_for(
            [](const std::deque<sim::LogEntry>& log) {
                return std::count_if(log.begin(), log.end(), [](const sim::LogEntry& e) {
                           return e.kind == "tws_in" && e.type == "CANCEL_ORDER";
                       }) == 2;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(PATIENCE)));
        sim->drop_tws_connections();
    });
    auto dropped = handle->cancel_order("DU1000001", std::to_string(id));
    // Joined before checking, so the drop has happened whatever the outcome.
    dropper.join();
    ASSERT_FALSE(dropped);
    // Only the prefix is fixed. The rest of the message depends on how the dropped connection
    // reads.
    EXPECT_TRUE(dropped.error().message().starts_with(
        fmt::format("Cancel of order {} not confirmed by TWS: connection to TWS", id)))
        << dropped.error().message();
}

// A confirmed cancel answers "Order N cancelled", the stream then shows CANCELLED, and TWS
// receives the bare id.
TEST_F(Session, ConfirmedCancelAnswersCancelled) {
    start();
    const int id = place(OrderRequest::limit("AAPL", Side::Buy, 10, 100.0));
    ASSERT_TRUE(order_event(id, [](const Order& o) { return has_status(o, "WORKING"); }));
    // The account argument plays no part in the outcome here, and a leading "+" still parses as
    // the id.
    auto cancelled = handle->cancel_order("ignored", "+" + std::to_string(id));
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, fmt::format("Order {} cancelled", id));
    EXPECT_TRUE(order_event(id, [](const Order& o) { return has_status(o, "CANCELLED"); }));
    EXPECT_EQ(received("CANCEL_ORDER").at(0).field("orderId"), std::to_string(id));
}

// Each refused cancel carries its reason: TWS's error text for ids TWS knows or lacks, and a local
// parse error for keys that are not a usable order id.
TEST_F(Session, RefusedCancelsSayWhy) {
    start();
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 100));
    const int filled = place(OrderRequest::market("AAPL", Side::Buy, 10));
    ASSERT_TRUE(order_event(filled, [](const Order& o) { return has_status(o, "FILLED"); }));

    struct Case {
        std::string key;
        std::string text;
    };
    // "2147483648" is one above the largest 32-bit signed value, so it is rejected like "12a" and
    // the empty key.
    const Case cases[] = {
        {std::to_string(filled),
         fmt::format("Cancel of order {0} refused: TWS error 10148: OrderId {0} that needs to be cancelled cannot be "
                     "cancelled, state: Filled.",
                     filled)},
        {"999", "Cancel of order 999 refused: TWS error 10147: OrderId 999 that needs to be cancelled is not found."},
        // Entered in TWS, not by this client.
        {"-1", "Cancel of order -1 refused: TWS error 10147: OrderId -1 that needs to be cancelled is not found."},
        {"12a", "Invalid order ID: 12a"},
        {"", "Invalid order ID: "},
        {"2147483648", "Invalid order ID: 2147483648"},
    };
    // Continues from case to case on the same session. A refused cancel leaves the session usable.
    for (const Case& c : cases) {
        auto refused = handle->cancel_order("DU1000001", c.key);
        ASSERT_FALSE(refused) << c.key;
        EXPECT_EQ(refused.error(), Error::config(c.text)) << c.key;
    }
}

// A symbol search returns suggestions, possibly none, and contract lookups return details or TWS's
// error.
TEST_F(Session, LookupsOfSymbolsAndContracts) {
    start();
    auto found = handle->search_symbol("AAP");
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_FALSE(found->empty());
    const auto aapl = std::find_if(found->begin(), found->end(),
                                   [](const SymbolSuggest& s) { return s.symbol == std::optional<std::string>("AAPL"); });
    ASSERT_NE(aapl, found->end());
    // The suggestion id is the contract id also used in position uids.
    EXPECT_EQ(aapl->id, std::optional<std::string>("1001"));
    EXPECT_EQ(aapl->instrumentType, std::optional<std::string>("Stock"));
    EXPECT_EQ(aapl->description, std::optional<std::string>("APPLE INC."));

    auto nothing = handle->search_symbol("QQQQQQ");
    ASSERT_TRUE(nothing) << nothing.error().to_string();
    // A search with no match is a success with an empty list, not an error.
    EXPECT_TRUE(nothing->empty());

    auto info = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->id, std::optional<std::string>("1001"));
    EXPECT_EQ(info->symbol, std::optional<std::string>("AAPL"));
    EXPECT_EQ(info->type, std::optional<std::string>("Stock"));
    EXPECT_EQ(info->currency, std::optional<std::string>("USD"));
    EXPECT_EQ(info->description, std::optional<std::string>("APPLE INC."));  // the long name
    EXPECT_EQ(info->priceIncrement, std::optional<double>(0.01));
    EXPECT_FALSE(info->multiplier.has_value());  // stocks have none
    ASSERT_TRUE(info->tradingHours.has_value());
    // The "; " separator shows the trading hours joined from more than one session.
    EXPECT_NE(info->tradingHours->find("; "), std::string::npos);
    EXPECT_FALSE(info->precision.has_value());

    // An unknown symbol is an error carrying TWS error 200, unlike the empty search result above.
    auto unknown = handle->get_instrument_info("ZZZZ");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with("Contract details failed: TWS error 200: "))
        << unknown.error().message();
}

// On-demand reads return the simulator's starting state: two positions and one MSFT order.
TEST_F(Session, ReadsPositionsAndOrdersOnDemand) {
    start();
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->size(), 2u);
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ(orders->at(0).instrument, std::optional<std::string>("MSFT"));
}

// A disconnect the program asks for ends all three threads within their pace. It closes the event
// channel without StreamLost and makes TWS operations fail, while local checks and the account
// switch still answer. A second disconnect finds the client gone.
TEST_F(Session, DisconnectEndsEveryThreadAndEveryOperation) {
    StderrLines lines;
    // The real pace: positions every ten 1-second ticks, a 100 ms idle pause.
    start(std::nullopt, ibkr::StreamTiming{});
    // One metrics event first, so every stream is running before the disconnect.
    ASSERT_TRUE(wait_event<MetricsUpdated>(events, [](const MetricsUpdated&) { return true; }));

    // All deadlines and stderr reads below are measured from this instant.
    const auto disconnected = Clock::now();
    handle->disconnect();
    // Deadlines far above the ~100 ms and ~1 s the threads need, far below
    // the 10 s a poller that ignored the flag between polls would take.
    const auto orders_exit = lines.wait_for("[ibkr] order stream thread exited", 3s, disconnected);
    ASSERT_TRUE(orders_exit);
    EXPECT_LT(*orders_exit - disconnected, 3s);
    const auto poller_exit = lines.wait_for("[ibkr] position polling thread exited", 6s, disconnected);
    ASSERT_TRUE(poller_exit);
    EXPECT_LT(*poller_exit - disconnected, 6s);
    EXPECT_TRUE(lines.wait_for("[ibkr] P&L stream thread exited", PATIENCE, disconnected));
    // Every sender is gone, and a disconnect the program asked for is no
    // lost stream.
    {
        const auto until = Clock::now() + PATIENCE;
        bool closed = false;
        // Drains until the channel closes, in 100 ms waits, up to PATIENCE.
        while (!closed && Clock::now() < until) {
            BrokerEvent event;
            const RecvStatus status = events.recv_for(event, 100ms);
            closed = status == RecvStatus::Closed;
            if (status == RecvStatus::Value) {
                // Events already queued may still arrive, but none of them may be StreamLost.
                EXPECT_FALSE(std::holds_alternative<StreamLost>(event));
            }
        }
        EXPECT_TRUE(closed);
    }

    const std::string no_client = "IBKR client disconnected";
    EXPECT_EQ(handle->get_positions().error(), Error::config(no_client));
    EXPECT_EQ(handle->get_orders().error(), Error::config(no_client));
    EXPECT_EQ(handle->place_order(OrderRequest::limit("AAPL", Side::Buy, 1, 1.0)).error(), Error::config(no_client));
    EXPECT_EQ(handle->cancel_order("", "1").error(), Error::config(no_client));
    EXPECT_EQ(handle->search_symbol("AA").error(), Error::config(no_client));
    EXPECT_EQ(handle->get_instrument_info("AAPL").error(), Error::config(no_client));
    // Checks made before the client is looked up, and what needs no TWS.
    OrderRequest no_price = OrderRequest::limit("AAPL", Side::Buy, 1, 1.0);
    no_price.limit_price.reset();
    EXPECT_EQ(handle->place_order(no_price).error(), Error::config("Limit price required for LIMIT orders"));
    OrderRequest priced_market = OrderRequest::market("AAPL", Side::Buy, 1);
    priced_market.limit_price = 1.0;
    EXPECT_EQ(handle->place_order(priced_market).error().kind(), Error::Kind::Config);
    EXPECT_EQ(handle->place_order(OrderRequest::limit("AAPL", Side::Buy, 0, 1.0)).error().kind(), Error::Kind::Config);
    EXPECT_EQ(handle->cancel_order("", "12a").error(), Error::config("Invalid order ID: 12a"));
    EXPECT_EQ(handle->broker_name(), "ibkr");
    // Switching only changes the session's account choice, so it succeeds with TWS gone.
    EXPECT_TRUE(handle->switch_account("DU1000002").ok());
    // The second disconnect, expected to log "client already gone".
    handle->disconnect();

    // The connection closed with the last holder of the client.
    EXPECT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            return std::any_of(log.begin(), log.end(), [](const auto& e) { return e.kind == "tws_close"; });
        },
        PATIENCE));
    ASSERT_TRUE(lines.wait_for("[ibkr] disconnect: client already gone", PATIENCE, disconnected));
    const auto written = lines.lines(disconnected);
    // Two disconnect calls: each sets the flag, the first drops the client and the second finds it
    // gone.
    const std::vector<std::string> disconnect_lines = {
        "[ibkr] disconnect: setting shutdown flag", "[ibkr] disconnect: client dropped, subscriptions will unblock",
        "[ibkr] disconnect: setting shutdown flag", "[ibkr] disconnect: client already gone"};
    std::vector<std::string> seen;
    std::copy_if(written.begin(), written.end(), std::back_inserter(seen),
                 [](const std::string& l) { return l.starts_with("[ibkr] disconnect"); });
    EXPECT_EQ(seen, disconnect_lines);
    // Reset so TearDown makes no third disconnect.
    handle.reset();
}

// A connection TWS drops ends every thread and closes the channel with StreamLost last. No failed
// poll sends an empty position list, and later reads fail.
TEST_F(Session, ADroppedConnectionEndsTheStreamWithoutWipingPositions) {
    StderrLines lines;
    start();
    // Positions must be known first, so an empty list after the drop would show up as a wipe.
    ASSERT_TRUE(wait_event<PositionsUpdated>(events, [](const PositionsUpdated& e) { return !e.positions.empty(); }));
    sim->drop_tws_connections();

    // Every thread ends and the channel closes: the screen can say the data
    // stopped, and why (the channel's last event). No read of the dead
    // connection sends its empty list.
    const auto deadline = Clock::now() + PATIENCE;
    bool closed = false;
    std::optional<BrokerEvent> last;
    // Keeps the latest event, so after Closed `last` holds the channel's final event.
    while (Clock::now() < deadline && !closed) {
        BrokerEvent event;
        switch (events.recv_for(event, 100ms)) {
            case RecvStatus::Value:
                if (const auto* positions = std::get_if<PositionsUpdated>(&event)) {
                    EXPECT_FALSE(positions->positions.empty()) << "a failed poll wiped the positions";
                }
                last = std::move(event);
                break;
            case RecvStatus::Closed: closed = true; break;
            // Empty only means nothing came within 100 ms. The loop goes on until the deadline or
            // Closed.
            case RecvStatus::Empty: break;
        }
    }
    EXPECT_TRUE(closed);
    ASSERT_TRUE(last);
    const auto* lost = std::get_if<StreamLost>(&*last);
    ASSERT_TRUE(lost) << "the last event is not StreamLost";
    // The simulator drops its sockets at once: TWS's end of the connection
    // reads as a close, or as a reset when bytes were still in flight.
    EXPECT_TRUE(lost->reason == "TWS closed the connection" ||
                lost->reason == "TWS connection error: Connection reset by peer")
        << lost->reason;
    EXPECT_TRUE(lines.wait_for("[ibkr] order stream thread exited", PATIENCE));
    EXPECT_TRUE(lines.wait_for("[ibkr] position polling thread exited", PATIENCE));
    EXPECT_TRUE(lines.wait_for("[ibkr] P&L stream thread exited", PATIENCE));

    EXPECT_TRUE(lines.wait_for("[ibkr] position polling ends: the connection to TWS is closed", PATIENCE));
    // A refresh fails instead of answering the dead connection's empty lists.
    EXPECT_EQ(handle->get_positions().error(), Error::config("IBKR client disconnected"));
    EXPECT_EQ(handle->get_orders().error(), Error::config("IBKR client disconnected"));
    handle->disconnect();
}

// TWS's notices about its own link to IB, as the simulated TWS sends them.
std::vector<std::string> link_notice(int code, const std::string& text) {
    // Code and text sit in the fourth and fifth fields, and the other fields stay fixed.
    return {"4", "2", "-1", std::to_string(code), text, ""};
}

// TWS's notices about its link to IB become link events with up and data-lost flags. After the
// restore with data lost, the orders and positions come again and the subscriptions are requested
// again.
TEST_F(Session, TwsLinkNoticesBecomeLinkEventsAndALostLinkRefreshesEverything) {
    start();
    // A quote line is subscribed so its request count can be seen to rise after the data loss.
    ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}).ok());
    ASSERT_TRUE(wait_event<PositionsUpdated>(events, [](const PositionsUpdated&) { return true; }));
    // Counts taken before the notices. The checks below only need them to grow.
    const std::size_t positions_before = received("REQ_POSITIONS").size();
    const std::size_t pnl_before = received("REQ_PNL").size();
    const std::size_t lines_before = received("REQ_MKT_DATA").size();

    struct Case {
        int code;
        const char* text;
        bool up;
        bool data_lost;
    };
    const std::vector<Case> cases = {
        {1100, "Connectivity between IB and Trader Workstation has been lost.", false, false},
        {1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.", true, false},
        {1100, "Connectivity between IB and Trader Workstation has been lost.", false, false},
        {1101, "Connectivity between IB and Trader Workstation has been restored - data lost.", true, true},
    };
    // Each notice is awaited in turn, so the link events come in the order sent.
    for (const Case& c : cases) {
        sim->send_tws_message(link_notice(c.code, c.text));
        const auto link = wait_event<BrokerLinkChanged>(events, [](const BrokerLinkChanged&) { return true; });
        ASSERT_TRUE(link) << c.code;
        EXPECT_EQ(link->up, c.up) << c.code;
        EXPECT_EQ(link->data_lost, c.data_lost) << c.code;
        EXPECT_EQ(link->text, c.text);
    }
    // Restored with the data lost: the open orders read again, and the
    // positions, the P&L and the quote line asked for again.
    std::optional<OrdersUpdated> orders;
    std::optional<PositionsUpdated> positions;
    // Skips any event that is not orders or positions, until both have arrived or PATIENCE runs
    // out.
    for (const auto until = Clock::now() + PATIENCE; (!orders || !positions) && Clock::now() < until;) {
        BrokerEvent event;
        if (events.recv_for(event, 100ms) != RecvStatus::Value) continue;
        // Only a one-order event counts: the read of the account's open orders, the MSFT order.
        if (auto* e = std::get_if<OrdersUpdated>(&event); e && e->orders.size() == 1) orders = std::move(*e);
        if (auto* e = std::get_if<PositionsUpdated>(&event)) positions = std::move(*e);
    }
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->account_id, "DU1000001");
    EXPECT_EQ(orders->orders[0].instrument, std::optional<std::string>("MSFT"));
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->positions.size(), 2u);
    // True once more entries of that type have been logged than before the notices.
    const auto asked_again = [&](const char* type, std::size_t before) {
        return sim->log().wait_for(
            [&](const std::deque<sim::LogEntry>& log) {
                return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const sim::LogEntry& e) {
                           return e.kind == "tws_in" && e.type == type;
                       })) > before;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(PATIENCE));
    };
    EXPECT_TRUE(asked_again("REQ_POSITIONS", positions_before));
    EXPECT_TRUE(asked_again("REQ_PNL", pnl_before));
    EXPECT_TRUE(asked_again("REQ_MKT_DATA", lines_before));
    // The session goes on: quotes of the new line still arrive.
    ASSERT_TRUE(sim->set_price("AAPL", 191.00, 191.02, std::nullopt, 100));
    EXPECT_TRUE(wait_event<QuoteUpdated>(events, [](const QuoteUpdated& e) { return e.quote.bid == 191.00; }));
}

// With probes every 100 ms that the simulator answers, a silent session sends several probes and
// stays connected. The hour-long P&L interval leaves silence for the probes to fill.
TEST_F(Session, AQuietSessionProbesTwsAndStaysUp) {
    // Liveness at a pace a test can watch: the simulated TWS answers every
    // probe, so the session outlives many windows of silence. Its P&L
    // updates would break every silence: they wait an hour here.
    sim::SimOptions quiet = sim_options();
    quiet.tws_pnl_interval = std::chrono::hours(1);
    // Replaces the fixture's simulator, so this test's session connects to the quiet one.
    sim = std::make_unique<sim::SimServer>(quiet);
    ASSERT_TRUE(sim->start());
    // Set up by hand instead of `start`, because the probe timings go into the connect tuning.
    client_id = next_client_id();
    ibkr::ConnectTuning tuned = tuning(fast_streams());
    // A probe goes out after 100 ms without traffic and must be answered within 100 ms.
    tuned.client.idle_probe_after = 100ms;
    tuned.client.probe_answer_within = 100ms;
    auto session = ibkr::connect(config(), tuned);
    ASSERT_TRUE(session) << session.error().to_string();
    handle = session->handle;
    auto started = std::move(*session->streamer).start();
    ASSERT_TRUE(started);
    events = std::move(started->events);
    started->thread.detach();
    // At least three probes, so the session outlived several windows of silence.
    ASSERT_TRUE(sim->log().wait_for(
        [](const std::deque<sim::LogEntry>& log) {
            return std::count_if(log.begin(), log.end(), [](const sim::LogEntry& e) {
                       return e.kind == "tws_in" && e.type == "REQ_CURRENT_TIME";
                   }) >= 3;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(PATIENCE)));
    // A read that succeeds after those probes shows the connection is still up.
    auto positions = handle->get_positions();
    EXPECT_TRUE(positions) << positions.error().to_string();
}

}  // namespace
}  // namespace quorvane::ibkr_test
