// Whole sessions of our TWS client against the simulated TWS: at the
// versions TWS releases negotiate (176, 187, 193), several clients at once,
// a duplicate client id, a dropped connection, and the simulator's fault
// modes as the client sees them.
#include <future>
#include <thread>

#include "tws_sim/tws_sim_fixture.h"

namespace quorvane::tws_sim_test {
namespace {

using namespace quorvane::tws;

// ---------------------------------------------------------------- versions

class SessionAtVersion : public ClientAgainstSim, public ::testing::WithParamInterface<int> {};

// Every operation once at the negotiated version: the layouts that change
// between versions (PLACE_ORDER, CANCEL_ORDER, OPEN_ORDER, CONTRACT_DATA)
// must be read by both sides without a problem.
TEST_P(SessionAtVersion, EveryOperationAtThisVersion) {
    // The simulator is started at v, so the client must report exactly v as its server version;
    // INSTANTIATE_TEST_SUITE_P below runs this whole body once for each of 176, 187 and 193.
    const int v = GetParam();
    start(sim_options(v));
    auto client = connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), v);
    // Prices are fixed before any order, and quote_rate 0 in sim_options keeps them still; the
    // market SELL below is expected to fill at 160.00, the first of the two prices set here.
    ASSERT_TRUE(sim->set_price("AMD", 160.00, 160.02, std::nullopt, 1000));

    // The update stream is opened before any order is placed so that it sees the OpenOrder and
    // every status for both orders, which items_until then reads in order.
    auto updates = client->order_update_stream();
    ASSERT_TRUE(updates.ok());

    // A resting limit order, then a market order that fills.
    const int resting = client->next_order_id();
    // A BUY limit at 150.00 is under both AMD prices, so it is expected to rest as Submitted
    // rather than fill.
    ASSERT_TRUE(client->place_order(resting, stock_contract("AMD"), stock_order("BUY", 10, 150.00, "DU1000001")).ok());
    // items_until returns everything up to and including the first Submitted status, and front()
    // is read as the OpenOrder, so the OpenOrder must arrive before that status.
    const auto accepted = items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Submitted"); });
    const auto& open = std::get<OpenOrder>(accepted.front());
    EXPECT_EQ(open.order.order_id, resting);
    EXPECT_EQ(open.order.lmt_price, std::optional<double>(150.0));
    EXPECT_EQ(open.order.account, "DU1000001");
    // With no price, stock_order builds a MKT order; it uses a second account, DU1000002, which
    // the PnL request below asks about.
    const Order market = stock_order("SELL", 5, std::nullopt, "DU1000002");
    const int filled = client->next_order_id();
    ASSERT_TRUE(client->place_order(filled, stock_contract("AMD"), market).ok());
    const auto fill = items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Filled"); });
    // back() is the Filled status itself, because items_until stops on the item that satisfies its
    // predicate.
    EXPECT_EQ(std::get<OrderStatus>(fill.back()).order_id, filled);
    EXPECT_DOUBLE_EQ(std::get<OrderStatus>(fill.back()).avg_fill_price, 160.00);

    // The open orders: the demo order and the resting one.
    auto snapshot = client->all_open_orders();
    ASSERT_TRUE(snapshot.ok());
    int open_orders = 0;
    for (;;) {
        // The snapshot ends on its own; items of other kinds are skipped and only OpenOrder items
        // are counted, while silence past PATIENCE fails the assertion below.
        auto next = snapshot->next_for(PATIENCE);
        if (next.is_ended()) break;
        ASSERT_TRUE(next.has_item());
        open_orders += std::holds_alternative<OpenOrder>(next.item());
    }
    // The filled market order is no longer open, leaving the resting order and the demo book's
    // order.
    EXPECT_EQ(open_orders, 2);

    // Cancel: confirmed for the resting one, refused for the filled one.
    auto confirmed = client->cancel_order(resting);
    ASSERT_TRUE(confirmed.ok());
    EXPECT_EQ(std::get<OrderStatus>(next_item(*confirmed)).status, "Cancelled");
    auto refused = client->cancel_order(filled);
    ASSERT_TRUE(refused.ok());
    // For an order that has already filled, cancel_order still succeeds as a call, but its first
    // item is an ErrorMessage carrying this code.
    EXPECT_EQ(std::get<ErrorMessage>(next_item(*refused)).code, 10148);

    // Account data and contracts.
    auto positions = client->positions();
    ASSERT_TRUE(positions.ok());
    int rows = 0;
    while (std::holds_alternative<PositionRow>(next_item(*positions))) ++rows;
    // The resting BUY never filled, so it adds no row.
    EXPECT_EQ(rows, 3);  // AAPL and TSLA of the demo book, the AMD short
    auto summary = client->account_summary("All", CONNECTOR_TAGS);
    ASSERT_TRUE(summary.ok());
    // Only drains the rows; next_item itself reports a failure if the stream fails or stays
    // silent.
    while (std::holds_alternative<AccountSummaryRow>(next_item(*summary))) {
    }
    auto pnl = client->pnl("DU1000002", "");
    ASSERT_TRUE(pnl.ok());
    // PnL is asked for DU1000002, the account that sold, and its first update must carry an
    // unrealized value.
    EXPECT_TRUE(next_item(*pnl).unrealized_pnl.has_value());
    auto details = client->contract_details(stock_contract("AAPL"));
    ASSERT_TRUE(details.ok()) << details.error().message();
    EXPECT_EQ(details->front().contract.con_id, 1001);
    EXPECT_EQ(details->front().stock_type, "COMMON");
    auto symbols = client->matching_symbols("NV");
    ASSERT_TRUE(symbols.ok());
    EXPECT_EQ(symbols->front().contract.description, "NVIDIA CORPORATION");
    auto next_id = client->request_next_order_id();
    ASSERT_TRUE(next_id.ok());
    // Both ids handed out by next_order_id were used, so the server's next id is expected one past
    // the filled order's.
    EXPECT_EQ(*next_id, filled + 1);

    // read_problems gathers tws_in entries that carry text and error 320 replies; an empty list
    // means the simulator parsed everything sent at this version.
    EXPECT_EQ(read_problems(), std::vector<std::string>{});
    // What the simulator read shows the version's layout.
    const auto place = received("PLACE_ORDER").at(0);
    const auto cancel = received("CANCEL_ORDER").at(0);
    // Each line ties a field to a version range; at 187, for example, rfqPlaceholder1 is present,
    // faProfile is absent (187 is not below 177) and manualOrderIndicator is absent (187 is below
    // 192).
    EXPECT_EQ(place.field("rfqPlaceholder1").has_value(), v >= 187 && v <= 189);
    EXPECT_EQ(place.field("faProfile").has_value(), v < 177);
    EXPECT_EQ(place.field("manualOrderIndicator").has_value(), v >= 192);
    EXPECT_EQ(place.field("transmit"), "1");
    EXPECT_EQ(cancel.field("rfqPlaceholder3").has_value(), v >= 187 && v <= 189);
    // At 193 CANCEL_ORDER carries no version field, while at 176 and 187 it does.
    EXPECT_EQ(cancel.field("version").has_value(), v < 192);
}

// The name generator gives the cases readable names such as v176 instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Releases, SessionAtVersion, ::testing::Values(176, 187, 193),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// ---------------------------------------------------------------- clients

TEST_F(ClientAgainstSim, SeveralClientsAtOnceEachSeeTheirOwnOrders) {
    start();
    auto one = connect(1);
    auto two = connect(2);
    ASSERT_TRUE(one && two);
    // Each connection counts as its own session on the simulator.
    EXPECT_EQ(sim->tws_session_count(), 2u);
    auto one_updates = one->order_update_stream();
    auto two_updates = two->order_update_stream();
    ASSERT_TRUE(one_updates.ok() && two_updates.ok());
    const int id = one->next_order_id();
    ASSERT_TRUE(one->place_order(id, stock_contract("META"), stock_order("BUY", 1, 400.00, "DU1000001")).ok());
    const auto accepted = items_until(*one_updates, [](const OrderUpdate& u) { return is_status(u, "Submitted"); });
    // The OpenOrder's client_id shows that the order belongs to client 1.
    EXPECT_EQ(std::get<OpenOrder>(accepted.front()).order.client_id, 1);
    // Client 2 hears nothing of it, but both share the market: its
    // positions stream shows client 1's fill.
    auto positions = two->positions();
    ASSERT_TRUE(positions.ok());
    // The position snapshot is drained so the next item can only be a live update.
    while (std::holds_alternative<PositionRow>(next_item(*positions))) {
    }
    // The new prices are both under the BUY's 400.00 limit, which is what the test expects to fill
    // client 1's order.
    ASSERT_TRUE(sim->set_price("META", 399.00, 399.50, std::nullopt, 100));
    // The first item after the snapshot is client 1's new META position of 1, seen through client
    // 2's stream.
    const auto row = std::get<PositionRow>(next_item(*positions));
    EXPECT_EQ(row.contract.symbol, "META");
    EXPECT_EQ(row.position, 1.0);
    // try_next does not block; pending means client 2 has received no order update at all.
    EXPECT_TRUE(two_updates->try_next().is_pending());
    EXPECT_TRUE(items_until(*one_updates, [](const OrderUpdate& u) { return is_status(u, "Filled"); }).size() >= 1);
}

TEST_F(ClientAgainstSim, ADuplicateClientIdIsRefused) {
    start();
    auto first = connect(7);
    ASSERT_TRUE(first);
    // TwsClient::connect is called directly because the fixture's connect would record a test
    // failure on the refusal this test expects.
    auto second = TwsClient::connect(options_for(7));
    ASSERT_FALSE(second.ok());
    // The client prefixes its own text to TWS error 326's message.
    EXPECT_EQ(second.error().message(),
              "client id 7 is already in use: TWS error 326: Unable to connect as the client id is already in use. "
              "Retry with a unique client id.");
    EXPECT_TRUE(first->is_connected());
    EXPECT_TRUE(first->managed_accounts().ok());
    // The refused attempt leaves no session behind, and the first client keeps working.
    EXPECT_EQ(sim->tws_session_count(), 1u);
}

// ---------------------------------------------------------------- a dropped connection

TEST_F(ClientAgainstSim, ADroppedConnectionEndsEveryWaiter) {
    SimOptions options = sim_options();
    options.tws_pnl_interval = std::chrono::hours(1);  // the PnL stream waits after its first update
    start(options);
    auto client = connect();
    ASSERT_TRUE(client);
    auto updates = client->order_update_stream();
    auto positions = client->positions();
    auto summary = client->account_summary("All", "NetLiquidation");
    auto pnl = client->pnl("DU1000001", "");
    ASSERT_TRUE(updates.ok() && positions.ok() && summary.ok() && pnl.ok());
    // Snapshots and the first PnL update are consumed so that every stream is idle, waiting for
    // live data, when the connection drops.
    while (std::holds_alternative<PositionRow>(next_item(*positions))) {
    }
    while (std::holds_alternative<AccountSummaryRow>(next_item(*summary))) {
    }
    next_item(*pnl);
    ASSERT_TRUE(client->place_order(client->next_order_id(), stock_contract("AAPL"),
                                    stock_order("BUY", 1, 100.0, "DU1000001"))
                    .ok());
    items_until(*updates, [](const OrderUpdate& u) { return is_status(u, "Submitted"); });

    // A call blocked in another thread ends too.
    auto blocked = std::async(std::launch::async, [&] { return pnl->next(); });
    // The timeout shows the call really is blocked before the drop.
    ASSERT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
    sim->drop_tws_connections();

    ASSERT_EQ(blocked.wait_for(PATIENCE), std::future_status::ready);
    const auto ended = blocked.get();
    ASSERT_TRUE(ended.is_failed());
    // "closed by TWS" (or "lost: Connection reset by peer" should a reset
    // overtake the orderly end).
    EXPECT_EQ(ended.error().message().rfind("connection to TWS ", 0), 0u) << ended.error().message();
    EXPECT_TRUE(positions->next_for(PATIENCE).is_failed());
    EXPECT_TRUE(summary->next_for(PATIENCE).is_failed());
    const auto update = updates->next_for(PATIENCE);
    EXPECT_TRUE(update.is_failed());
    // After the drop, calls fail instead of waiting out their timeouts.
    EXPECT_FALSE(client->is_connected());
    EXPECT_FALSE(client->managed_accounts().ok());
    EXPECT_FALSE(client->contract_details(stock_contract("AAPL")).ok());
    EXPECT_FALSE(client->positions().ok());

    // The simulator takes a new connection with the same client id.
    auto again = connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->next_order_id(), 2);
}

TEST_F(ClientAgainstSim, ConnectionDroppedAfterSomeMessagesFailsTheRequestInFlight) {
    SimOptions options = sim_options();
    // Six messages in all, so the stream fails where its second row would have come.
    options.tws_faults.drop_after = 6;  // the five opening messages, then one position row
    start(options);
    auto client = connect();
    ASSERT_TRUE(client);
    auto positions = client->positions();
    ASSERT_TRUE(positions.ok());
    EXPECT_EQ(std::get<PositionRow>(next_item(*positions)).contract.symbol, "AAPL");
    const auto next = positions->next_for(PATIENCE);
    ASSERT_TRUE(next.is_failed());
    EXPECT_EQ(next.error().message().rfind("connection to TWS ", 0), 0u) << next.error().message();
}

// ---------------------------------------------------------------- fault modes

struct HandshakeFault {
    // name labels each case and is what PrintTo prints.
    const char* name;
    quorvane::sim::TwsFaults faults;
    // A substring that the connect error must contain.
    const char* message;
};

// Without this, gtest would print the struct as raw bytes in its failure output.
void PrintTo(const HandshakeFault& f, std::ostream* os) { *os << f.name; }

class HandshakeFaults : public ClientAgainstSim, public ::testing::WithParamInterface<HandshakeFault> {};

TEST_P(HandshakeFaults, ConnectFailsWithAClearMessage) {
    SimOptions options = sim_options();
    options.tws_faults = GetParam().faults;
    start(options);
    auto result = TwsClient::connect(options_for());
    ASSERT_FALSE(result.ok());
    // find allows text around the expected message, for example the client's prefix.
    EXPECT_NE(result.error().message().find(GetParam().message), std::string::npos) << result.error().message();
}

// Builds faults with only this flag set, leaving every other fault at its default.
quorvane::sim::TwsFaults refuse_handshake() {
    quorvane::sim::TwsFaults f;
    f.refuse_handshake = true;
    return f;
}

quorvane::sim::TwsFaults answer_version(int version) {
    quorvane::sim::TwsFaults f;
    f.answer_version = version;
    return f;
}

// 175 and 201 both fall outside the 176..193 range the client names, one on each side.
INSTANTIATE_TEST_SUITE_P(
    Connect, HandshakeFaults,
    ::testing::Values(HandshakeFault{"Refused", refuse_handshake(), "connection reset by TWS during the handshake"},
                      HandshakeFault{"TooOld", answer_version(175),
                                     "unsupported TWS server version 175: this client speaks 176..193"},
                      HandshakeFault{"TooNew", answer_version(201),
                                     "unsupported TWS server version 201: this client speaks 176..193"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientAgainstSim, MalformedMessagesAreDroppedOrFailTheirRequest) {
    SimOptions options = sim_options();
    options.tws_faults.malformed = true;
    start(options);
    auto client = connect();
    ASSERT_TRUE(client);
    // A truncated copy before every row: the rows are dropped, the real
    // ones arrive, the snapshot is whole.
    auto positions = client->positions();
    ASSERT_TRUE(positions.ok());
    EXPECT_EQ(std::get<PositionRow>(next_item(*positions)).contract.symbol, "AAPL");
    EXPECT_EQ(std::get<PositionRow>(next_item(*positions)).contract.symbol, "TSLA");
    // The position snapshot ends normally, with no failure.
    EXPECT_TRUE(std::holds_alternative<PositionEnd>(next_item(*positions)));
    // A one-shot answer fails on its truncated copy.
    auto details = client->contract_details(stock_contract("AAPL"));
    // Unlike a stream, a one-shot answer has no later copy to wait for, so the request fails.
    ASSERT_FALSE(details.ok());
    EXPECT_NE(details.error().message().find("TWS sent an unreadable answer"), std::string::npos)
        << details.error().message();
    // A malformed message fails only its request, not the connection.
    EXPECT_TRUE(client->is_connected());
}

TEST_F(ClientAgainstSim, NonAsciiTextArrivesDecoded) {
    SimOptions options = sim_options();
    options.tws_faults.non_ascii = true;
    start(options);
    auto client = connect();
    ASSERT_TRUE(client);
    auto found = client->matching_symbols("GME");
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    // The expected text is written as escaped bytes and compared byte for byte with what the
    // client returns.
    EXPECT_EQ(found->front().contract.description,
              "GAMESTOP CORP. CLASS A \xE2\x80\x94 Soci\xC3\xA9t\xC3\xA9 \xC3\x9Cnic\xC3\xB6" "de "
              "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE \xF0\x9F\x93\x88");
    auto details = client->contract_details(stock_contract("GME"));
    ASSERT_TRUE(details.ok());
    // Contract details must carry the same text as the symbol search, so both answers are read the
    // same way.
    EXPECT_EQ(details->front().long_name, found->front().contract.description);
}

}  // namespace
}  // namespace quorvane::tws_sim_test
