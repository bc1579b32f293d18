// Connecting to the simulated TWS: the client ids, the account choice, the
// live-account guard, the first snapshot, and the texts of a connection
// that fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "ibkr/ibkr_sim_fixture.h"
#include "ibkr/snapshot.h"
#include "ibkr/tws/client.h"
#include "ibkr/types.h"
#include "quorvane/connect.h"
#include "quorvane/memory_credential_store.h"

namespace quorvane::ibkr_test {
namespace {

class Connect : public IbkrAgainstSim {
protected:
    // Collects the clientId of each START_API the simulator read, in arrival order; a message
    // without the field gives an empty string.
    std::vector<std::string> client_ids_sent() {
        std::vector<std::string> ids;
        for (const auto& e : sim->log().entries("tws_in"))
            if (e.type == "START_API") ids.push_back(e.field("clientId").value_or(""));
        return ids;
    }
};

// A port on which nothing listens.
uint16_t closed_port() {
    // The zero-filled address asks for port 0, so the kernel picks a free loopback port, and
    // getsockname reads back which one it chose.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket is closed first, so nothing listens on the port that is returned.
    return ntohs(address.sin_port);
}

TEST_F(Connect, FirstManagedAccountAndItsSnapshot) {
    // Read before connecting, because each connect attempt takes the next id.
    const int32_t client_id = next_client_id();
    auto session = connect(config());
    ASSERT_TRUE(session);
    // Exactly one START_API went out, carrying that id.
    EXPECT_EQ(client_ids_sent(), std::vector<std::string>{std::to_string(client_id)});
    EXPECT_EQ(session->handle->broker_name(), "ibkr");

    const AppState& state = session->state;
    ASSERT_EQ(state.accounts.size(), 3u);
    // The first account is compared whole against the connector's own conversion of its id.
    EXPECT_EQ(state.accounts[0], ibkr::account_from_ibkr("DU1000001"));
    EXPECT_EQ(state.accounts[1].id, "DU1000002");
    EXPECT_EQ(state.accounts[2].id, "U2000001");
    EXPECT_EQ(state.accounts[2].paperMoney, std::optional<bool>(false));
    ASSERT_TRUE(state.current_account);
    // With no account configured, the first managed account becomes current.
    EXPECT_EQ(state.current_account->id, "DU1000001");

    // The demo book: AAPL long, TSLA short, a resting MSFT order entered in TWS.
    ASSERT_EQ(state.positions.size(), 2u);
    const Position& aapl = state.positions[0];
    // The uid joins the account and the position code with a dash, and positionKey holds the same
    // code and symbol.
    EXPECT_EQ(aapl.uid, std::optional<std::string>("DU1000001-1001"));
    EXPECT_EQ(aapl.symbol, std::optional<std::string>("AAPL"));
    EXPECT_EQ(aapl.quantity, std::optional<double>(100));
    EXPECT_EQ(aapl.positionKey, std::optional(PositionKey{"1001", "AAPL"}));
    const Position& tsla = state.positions[1];
    EXPECT_EQ(tsla.symbol, std::optional<std::string>("TSLA"));
    EXPECT_EQ(tsla.quantity, std::optional<double>(-50));
    ASSERT_TRUE(tsla.cost && tsla.costBasis);
    EXPECT_GT(*tsla.cost, 0.0);
    // Cost stays positive for the short position: with quantity -50 and a cost basis of 200, cost
    // is 50 × 200 = 10000.
    EXPECT_DOUBLE_EQ(*tsla.cost, 50 * *tsla.costBasis);

    ASSERT_EQ(state.orders.size(), 1u);
    const Order& msft = state.orders[0];
    // The order entered in TWS carries the id "-1".
    EXPECT_EQ(msft.orderId, std::optional<std::string>("-1"));
    EXPECT_EQ(msft.instrument, std::optional<std::string>("MSFT"));
    EXPECT_EQ(msft.account, std::optional<std::string>("DU1000001"));
    EXPECT_EQ(msft.tif, std::optional<std::string>("GTC"));
    // Its status record came after it: the order state's status, no fills.
    EXPECT_EQ(msft.status, std::optional<std::string>("WORKING"));
    // With no fills reported, remainingQuantity is left empty rather than set.
    EXPECT_FALSE(msft.remainingQuantity.has_value());

    ASSERT_TRUE(state.metrics);
    // Metrics are checked against the simulator's own figures, allowing 0.006 of rounding.
    const auto expected = sim->metrics("1000001");
    ASSERT_TRUE(state.metrics->netLiquidation && state.metrics->stockBuyingPower && state.metrics->openPl);
    EXPECT_NEAR(*state.metrics->netLiquidation, expected.equity, 0.006);
    // equity and netLiquidation both carry the simulator's equity figure.
    EXPECT_NEAR(*state.metrics->equity, expected.equity, 0.006);
    EXPECT_NEAR(*state.metrics->stockBuyingPower, expected.buying_power, 0.006);
    EXPECT_NEAR(*state.metrics->openPl, expected.open_pnl, 0.006);
    // The day's closed P&L is an explicit zero, while settled funds and the day's net P&L stay
    // unset.
    EXPECT_EQ(state.metrics->dayClosedPl, std::optional<double>(0.0));
    EXPECT_FALSE(state.metrics->settledFunds.has_value());
    EXPECT_FALSE(state.metrics->dayNetPl.has_value());

    const auto summary = sim->log().entries("tws_in");
    // The first account-summary request the simulator read must ask for group All with the
    // connector's tag list.
    const auto request = std::find_if(summary.begin(), summary.end(),
                                      [](const auto& e) { return e.type == "REQ_ACCOUNT_SUMMARY"; });
    ASSERT_NE(request, summary.end());
    EXPECT_EQ(request->field("group"), "All");
    EXPECT_EQ(request->field("tags"), std::string(ibkr::ACCOUNT_SUMMARY_TAGS));
    // The session is closed explicitly at the end of the test.
    session->handle->disconnect();
}

TEST_F(Connect, AccountChoice) {
    struct Case {
        std::optional<std::string> configured;
        const char* current;
        std::size_t positions;
        std::size_t orders;
    };
    // Each row pairs a configured account with the current account it should yield and that
    // account's position and order counts.
    const Case cases[] = {
        {"DU1000002", "DU1000002", 0, 0},  // managed: chosen (it holds no positions, no orders)
        {"U999", "DU1000001", 2, 1},       // not managed by this login: silently the first
        {"du1000002", "DU1000001", 2, 1},  // exact comparison
        {std::nullopt, "DU1000001", 2, 1},
    };
    for (const Case& c : cases) {
        // Each case is a fresh connection, so each takes a new client id.
        auto session = connect(config(c.configured));
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->state.current_account);
        EXPECT_EQ(session->state.current_account->id, c.current) << c.configured.value_or("none");
        EXPECT_EQ(session->state.accounts.size(), 3u);
        EXPECT_EQ(session->state.positions.size(), c.positions);
        // The current account's open orders only (the login's one order is DU1000001's).
        EXPECT_EQ(session->state.orders.size(), c.orders);
        session->handle->disconnect();
    }
    // The simulator logs a request when it has read it.
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            // One REQ_PNL per connect, four in all.
            return std::count_if(log.begin(), log.end(), [](const auto& e) { return e.type == "REQ_PNL"; }) == 4;
        },
        PATIENCE));
    const auto pnl = sim->log().entries("tws_in");
    std::vector<std::string> pnl_accounts;
    for (const auto& e : pnl)
        if (e.type == "REQ_PNL") pnl_accounts.push_back(e.field("account").value_or(""));
    // The P&L requests follow the chosen accounts in case order: the configured managed account
    // first, then the fallback to the first account three times.
    EXPECT_EQ(pnl_accounts, (std::vector<std::string>{"DU1000002", "DU1000001", "DU1000001", "DU1000001"}));
}

TEST_F(Connect, LiveAccountNeedsAllowLive) {
    // Calls ibkr::connect directly, since the fixture's connect would record a failure for the
    // refusal this test expects.
    auto refused = ibkr::connect(config("U2000001"), tuning());
    ASSERT_FALSE(refused);
    // The refusal is exactly the guard error for this account with allow_live false.
    EXPECT_EQ(refused.error(), Error::live_account_guard("U2000001", false));
    // The connection was closed again (only the guard's session was ever opened).
    EXPECT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            // The guard closed the connection after reading the accounts, so a tws_close appears
            // in the log.
            return std::any_of(log.begin(), log.end(), [](const auto& e) { return e.kind == "tws_close"; });
        },
        PATIENCE));

    auto allowed = connect(config("U2000001", true));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->state.current_account->id, "U2000001");
    EXPECT_EQ(allowed->state.current_account->paperMoney, std::optional<bool>(false));
    allowed->handle->disconnect();
}

TEST_F(Connect, EveryAttemptTakesTheNextClientIdFailedOnesToo) {
    Config c = config();
    c.broker.client_id = 7;
    // With base 7 this attempt takes `first`, the failed one `first + 1` and the third `first +
    // 2`.
    const int32_t first = next_client_id(7);

    auto one = connect(c);
    ASSERT_TRUE(one);
    Config unreachable = c;
    unreachable.broker.gateway_address = fmt::format("127.0.0.1:{}", closed_port());
    auto failed = ibkr::connect(unreachable, tuning());
    ASSERT_FALSE(failed);
    // The failed attempt still used up `first + 1`, which its message names.
    EXPECT_NE(failed.error().message().find(fmt::format("(client_id={})", first + 1)), std::string::npos)
        << failed.error().message();
    auto three = connect(c);
    ASSERT_TRUE(three);
    // Only two START_API messages reached the simulator, because the failed attempt never
    // connected, leaving a gap at `first + 1`.
    EXPECT_EQ(client_ids_sent(), (std::vector<std::string>{std::to_string(first), std::to_string(first + 2)}));
    one->handle->disconnect();
    three->handle->disconnect();
}

TEST_F(Connect, RefusedConnectionSaysWhatToCheck) {
    const uint16_t port = closed_port();
    Config c = config();
    c.broker.gateway_address = fmt::format("127.0.0.1:{}", port);
    const int32_t id = next_client_id();
    auto refused = ibkr::connect(c, tuning());
    ASSERT_FALSE(refused);
    // A refused connection is kind Config, and the message joins the address, the client id, the
    // system's error text and a hint.
    EXPECT_EQ(refused.error().kind(), Error::Kind::Config);
    EXPECT_EQ(refused.error().message(),
              fmt::format("Failed to connect to TWS/Gateway at 127.0.0.1:{0} (client_id={1}): cannot connect to "
                          "127.0.0.1:{0}: Connection refused — is TWS/Gateway running and accepting API connections?",
                          port, id));
}

TEST_F(Connect, HandshakeRefusedSaysTheConnectionWasRejected) {
    sim::TwsFaults faults;
    faults.refuse_handshake = true;
    sim->set_tws_faults(faults);
    auto refused = ibkr::connect(config(), tuning());
    ASSERT_FALSE(refused);
    const std::string& text = refused.error().message();
    // Only the prefix and the suffix are fixed, since the id and the text in the middle vary.
    EXPECT_TRUE(text.starts_with(fmt::format("Failed to connect to TWS/Gateway at {} (client_id=", sim->tws_address())))
        << text;
    EXPECT_TRUE(text.ends_with(" — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
                               "failed). Check that TWS is running and API connections are enabled."))
        << text;
}

TEST_F(Connect, ClientIdAlreadyInUse) {
    // Another program holds the id this attempt will take.
    tws::ConnectOptions other;
    other.address = sim->tws_address();
    // The holder takes the id the connector is about to use without going through ibkr::connect,
    // so the connector still picks that same id next.
    other.client_id = next_client_id();
    auto holder = tws::TwsClient::connect(other);
    ASSERT_TRUE(holder);

    auto refused = ibkr::connect(config(), tuning());
    ASSERT_FALSE(refused);
    // The simulator answers the second user of the id with TWS error 326, and the message repeats
    // the id twice.
    EXPECT_EQ(refused.error().message(),
              fmt::format("Failed to connect to TWS/Gateway at {0} (client_id={1}): client id {1} is already in use: "
                          "TWS error 326: Unable to connect as the client id is already in use. Retry with a unique "
                          "client id.",
                          sim->tws_address(), other.client_id));
    // The next attempt moves on to a free id.
    auto next = connect(config());
    ASSERT_TRUE(next);
    next->handle->disconnect();
}

TEST_F(Connect, EmptyAddressIsTriedAsItIs) {
    Config c = config();
    c.broker.gateway_address = "";
    auto failed = ibkr::connect(c, tuning());
    ASSERT_FALSE(failed);
    // The empty address shows up as two spaces between "at" and "(client_id=", with no default
    // filled in.
    EXPECT_TRUE(failed.error().message().starts_with("Failed to connect to TWS/Gateway at  (client_id="))
        << failed.error().message();
}

TEST_F(Connect, ThroughConnectBroker) {
    MemoryCredentialStore store;
    // connect_broker picks the IBKR connector from the config's broker type; the store is empty.
    auto session = connect_broker(config(), store);
    ASSERT_TRUE(session) << session.error().to_string();
    EXPECT_EQ(session->handle->broker_name(), "ibkr");
    session->handle->disconnect();
}

}  // namespace
}  // namespace quorvane::ibkr_test
