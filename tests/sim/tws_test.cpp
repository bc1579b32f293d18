// The simulated TWS seen from outside, through a TWS API client of the
// test's own: the handshake and version negotiation, the opening messages,
// every answer compared field for field with frames written out by hand
// from the protocol notes' tables (and, for the long messages, with the
// client tests' own hand-written samples), order and position updates as
// the market moves, what it reads from clients, and every fault mode.
#include <regex>
#include <set>

#include "sim/tws_frames.h"
#include "sim/tws_session.h"
#include "tws/sample_frames.h"

namespace quorvane::sim::test {
namespace {

// The demo book's TWS-entered order as the table builders expect it: order id -1 and client id 0,
// with the values the snapshots and cancel tests below compare against.
const ExpectedOrder DEMO_ORDER = {"-1",  "1002", "MSFT",      "MSFT",      "NMS", "BUY",       "100",
                                  "LMT", "410.0", "GTC",      "DU1000001", "0",   "1600000001", "Submitted"};

// ---------------------------------------------------------------- handshake

TEST_F(TwsSim, HandshakeAndOpeningMessages) {
    // The sim is started with the default options: server version 193, the P&L timer pushed an
    // hour out, and DXtrade off.
    start();
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    // The raw handshake is the API prefix plus a length-framed "v<min>..<max>" string; the server
    // answers with its chosen version and a connection time before any client id is sent.
    c.send_raw(tws_handshake("v100..193"));
    auto reply = c.read();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0], "193");
    // The time field is eight date digits, a clock and then a non-blank zone name, so only the
    // layout is checked, not the value.
    EXPECT_TRUE(std::regex_match((*reply)[1], std::regex(R"(\d{8} \d{2}:\d{2}:\d{2} \S.*)"))) << (*reply)[1];

    // START_API: message 71, version 2, client id 7, then an empty optional-capabilities field.
    c.send({"71", "2", "7", ""});
    // Five opening messages follow, in this order: managed accounts, the next valid id (1 for a
    // new client id) and three farm-status notices with the informational codes 2104, 2106 and
    // 2158.
    EXPECT_EQ(c.read(), (TwsFields{"15", "1", "DU1000001,DU1000002,U2000001"}));
    EXPECT_EQ(c.read(), (TwsFields{"9", "1", "1"}));
    EXPECT_EQ(c.read(), (TwsFields{"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}));
    EXPECT_EQ(c.read(), (TwsFields{"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""}));
    EXPECT_EQ(c.read(), (TwsFields{"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""}));
    EXPECT_EQ(sim->tws_session_count(), 1u);

    // What it read, by name.
    const auto handshake = logged("tws_in", "HANDSHAKE");
    // The log entries name the fields the reader took from each frame, so a field is looked up by
    // its protocol name rather than its position.
    ASSERT_EQ(handshake.size(), 1u);
    EXPECT_EQ(handshake[0].field("versions"), "v100..193");
    const auto start_api = logged("tws_in", "START_API");
    ASSERT_EQ(start_api.size(), 1u);
    EXPECT_EQ(start_api[0].field("clientId"), "7");
    EXPECT_EQ(start_api[0].field_values(), (std::vector<std::string>{"71", "2", "7", ""}));
    EXPECT_EQ(logged("tws_out", "VERSION").at(0).field("serverVersion"), "193");
    // Outgoing entries carry the listener they went out on, here "tws".
    EXPECT_EQ(logged("tws_out", "MANAGED_ACCTS").at(0).listener, "tws");
}

TEST_F(TwsSim, HandshakeInPiecesIsReadWhole) {
    start();
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    const std::string bytes = tws_handshake("v100..193") + tws_frame({"71", "2", "3", ""});
    // One byte per send proves that the reader buffers partial prefixes, lengths and bodies until
    // a frame is whole, rather than expecting each read to hold a whole message.
    for (char byte : bytes) c.send_raw(std::string(1, byte));
    EXPECT_EQ(c.read().value_or(TwsFields{}).at(0), "193");
    EXPECT_EQ(c.read(), (TwsFields{"15", "1", "DU1000001,DU1000002,U2000001"}));
}

// One row of the negotiation table: the server's configured version, the client's offered string
// and the expected answer.
struct Negotiation {
    const char* name;
    int configured;
    const char* offered;
    // With a null answer the server must close without writing a version, which the test checks
    // with an empty read and a closed socket.
    const char* answered;  // nullptr: closed without an answer
};

// Gives each parameterised case its own name in the test output instead of a byte dump of the
// struct.
void PrintTo(const Negotiation& n, std::ostream* os) { *os << n.name; }

class TwsNegotiation : public TwsSim, public ::testing::WithParamInterface<Negotiation> {};

// The answer is the highest version both sides accept: for example, "v100..180" against 193 gives
// 180, and "v185..193" against 180 has no overlap and is closed.
TEST_P(TwsNegotiation, AnswersTheHighestCommonVersion) {
    const Negotiation& n = GetParam();
    start(tws_options(n.configured));
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    c.send_raw(tws_handshake(n.offered));
    auto reply = c.read();
    if (n.answered) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->at(0), n.answered);
    } else {
        EXPECT_FALSE(reply);
        EXPECT_TRUE(c.wait_closed());
    }
}

// ClientTooOld offers at most 175 and is closed, while the lowest accepted answer in these cases
// is 176; a non-range string is treated like a failed negotiation.
INSTANTIATE_TEST_SUITE_P(
    Versions, TwsNegotiation,
    ::testing::Values(Negotiation{"Default", 193, "v100..193", "193"}, Negotiation{"Rfq", 187, "v100..193", "187"},
                      Negotiation{"Oldest", 176, "v100..193", "176"}, Negotiation{"ClientMaxLower", 193, "v100..180", "180"},
                      Negotiation{"SingleVersion", 193, "v176", "176"},
                      Negotiation{"WithConnectOptions", 190, "v100..193 +PACEAPI", "190"},
                      Negotiation{"ClientTooOld", 193, "v100..175", nullptr},
                      Negotiation{"ClientMinAbove", 180, "v185..193", nullptr},
                      Negotiation{"NotAVersionRange", 193, "hello", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwsSim, AConnectionNotStartingWithTheApiPrefixIsClosed) {
    start();
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    // Bytes that do not start with the API prefix are not buffered for later; the connection is
    // closed and a tws_close entry is logged.
    c.send_raw("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(c.wait_closed());
    EXPECT_FALSE(sim->log().entries("tws_close").empty());
}

TEST_F(TwsSim, DuplicateClientIdIsRefusedWith326ThenClosed) {
    start();
    // The first session keeps client id 7 open for the whole refusal check.
    auto first = client(7);
    TwsWireClient second;
    ASSERT_TRUE(second.connect(sim->tws_port()));
    second.send_raw(tws_handshake());
    ASSERT_TRUE(second.read());
    second.send({"71", "2", "7", ""});
    // Code 326 is sent with order id -1 before the close, and the refused socket never counts as a
    // session.
    EXPECT_EQ(second.read(), (TwsFields{"4", "2", "-1", "326",
                                        "Unable to connect as the client id is already in use. Retry with a unique "
                                        "client id.",
                                        ""}));
    EXPECT_TRUE(second.wait_closed());
    EXPECT_EQ(sim->tws_session_count(), 1u);

    // Once the first leaves, the id is free again.
    first->close();
    // Two tws_close entries are awaited: one for the refused second connection and one for the
    // first client's close, after which the id is released.
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            int closes = 0;
            for (const LogEntry& e : log) closes += e.kind == "tws_close";
            return closes >= 2;
        },
        WAIT));
    auto third = client(7);
    // A new session under the freed id gets the normal opening, starting with managed accounts.
    EXPECT_EQ(third->opening.at(0).at(0), "15");
}

// ---------------------------------------------------------------- snapshots

TEST_F(TwsSim, PositionsOfAllAccountsThenEndThenUpdates) {
    start();
    auto c = client();
    c->send({"61", "1"});
    // Message 61 version 3 rows run: account, conId, symbol, secType, expiry, strike, right,
    // multiplier, exchange, currency, local symbol, trading class, position, average cost; message
    // 62 ends the snapshot.
    EXPECT_EQ(c->read_until("62"),
              (std::vector<TwsFields>{
                  {"61", "3", "DU1000001", "1001", "AAPL", "STK", "", "0.0", "", "", "", "USD", "AAPL", "NMS", "100", "186.2"},
                  {"61", "3", "DU1000001", "1004", "TSLA", "STK", "", "0.0", "", "", "", "USD", "TSLA", "NMS", "-50", "252.4"},
                  {"62", "1"}}));

    // A fill that closes the short arrives as a row with size 0, one that
    // opens a position on the live account as a new row.
    sim->with_market([](Market& m) {
        // The market addresses accounts without the "DU" or "U" prefix, so this closes the TSLA
        // short shown on DU1000001.
        m.close_position("1000001", "TSLA");
        OrderRequest buy;
        buy.account = "2000001";
        buy.symbol = "GME";
        buy.type = OrderType::Market;
        buy.quantity = 10;
        m.place_order(buy);
    });
    // The GME quote is read once the order is placed, so the average cost can be checked against
    // the ask the market order took.
    const Quote gme = *sim->quote("GME");
    EXPECT_EQ(c->read(), (TwsFields{"61", "3", "DU1000001", "1004", "TSLA", "STK", "", "0.0", "", "", "", "USD", "TSLA",
                                    "NMS", "0", "0.0"}));
    // The GME row's average cost is taken from the frame itself and compared with a tolerance of
    // just over a cent, since its exact text depends on the quote.
    auto row = c->read();
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (TwsFields{"61", "3", "U2000001", "1009", "GME", "STK", "", "0.0", "", "", "", "USD", "GME", "GME",
                               "10", row->at(15)}));
    EXPECT_NEAR(std::stod(row->at(15)), gme.ask, 0.011);

    // Cancelled: no more rows.
    c->send({"64", "1"});
    // Message 49 is REQ_CURRENT_TIME; its reply coming back means the cancel sent before it was
    // already handled.
    c->send({"49", "1"});  // a marker: once the current time is back, the cancel was read
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "49");
    sim->with_market([](Market& m) { m.close_position("2000001", "GME"); });
    // After the cancel, closing the GME position must produce no position row within the wait.
    EXPECT_FALSE(c->read(std::chrono::milliseconds(300)));
}

// Parameterised by server version, so every layout-dependent message is checked at each version
// the sim serves.
class TwsAtVersion : public TwsSim, public ::testing::WithParamInterface<int> {};

TEST_P(TwsAtVersion, OpenOrdersMatchTheTable) {
    const int v = GetParam();
    start(tws_options(v));
    auto c = client();
    c->send({"16", "1"});
    // Three frames: the demo order's OPEN_ORDER, its ORDER_STATUS, and OPEN_ORDER_END (53).
    const auto answer = c->read_until("53");
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], open_order_fields(v, DEMO_ORDER));
    // ORDER_STATUS fields after the message id: order id, status, filled, remaining, average fill
    // price, perm id, parent id, last fill price, client id, why held, market cap price.
    EXPECT_EQ(answer[1], (TwsFields{"3", "-1", "Submitted", "0", "100", "0.0", "1600000001", "0", "0.0", "0", "", "0.0"}));
    EXPECT_EQ(answer[2], (TwsFields{"53", "1"}));

    // The same positions hold in the client tests' own hand-written sample.
    std::size_t size = 0;
    // The reader walks the frame by the version's layout and reports how many fields it consumed;
    // equality with the frame size means nothing was short or left over.
    const auto sim_fields = read_open_order(answer[0], v, size);
    EXPECT_EQ(answer[0].size(), size);
    EXPECT_EQ(sim_fields.at("account"), "DU1000001");
    EXPECT_EQ(sim_fields.at("status"), "Submitted");
    EXPECT_EQ(sim_fields.at("exemptCode"), "-1");
    EXPECT_EQ(sim_fields.at("conditionsCount"), "0");
    // The client tests' sample is parsed with the same reader, so both sides agree on the layout
    // at this version even though their values differ.
    const auto sample = quorvane::tws::testing_support::open_order_frame(v, false);
    std::size_t sample_size = 0;
    const auto sample_fields = read_open_order(sample, v, sample_size);
    EXPECT_EQ(sample.size(), sample_size);
    EXPECT_EQ(sample.size(), answer[0].size());
    EXPECT_EQ(sample_fields.at("account"), "DU123456");
    EXPECT_EQ(sample_fields.at("status"), "Submitted");
    EXPECT_EQ(sample_fields.at("exemptCode"), "-1");
    EXPECT_EQ(sample_fields.at("commissionCurrency"), "USD");
}

TEST_P(TwsAtVersion, ContractDetailsMatchTheTable) {
    const int v = GetParam();
    start(tws_options(v));
    auto c = client();
    c->send({"9", "8", "1000000001", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "", ""});
    const auto answer = c->read_until("52");
    ASSERT_EQ(answer.size(), 2u);
    std::size_t size = 0;
    // CONTRACT_DATA is checked through the same layout reader, which names the fields so that
    // offsets need not be counted by hand.
    const auto fields = read_contract_data(answer[0], v, size);
    EXPECT_EQ(answer[0].size(), size);
    EXPECT_EQ(fields.at("reqId"), "1000000001");
    EXPECT_EQ(fields.at("symbol"), "AAPL");
    EXPECT_EQ(fields.at("exchange"), "SMART");
    EXPECT_EQ(fields.at("conId"), "1001");
    EXPECT_EQ(fields.at("minTick"), "0.01");
    EXPECT_EQ(fields.at("longName"), "APPLE INC.");
    EXPECT_EQ(fields.at("primaryExchange"), "NASDAQ");
    EXPECT_EQ(fields.at("timeZoneId"), "US/Eastern");
    EXPECT_EQ(fields.at("secIdListCount"), "0");
    EXPECT_EQ(fields.at("stockType"), "COMMON");
    EXPECT_EQ(fields.at("minSize"), "0.0001");
    EXPECT_EQ(fields.at("suggestedSizeIncrement"), "100");
    // The ineligibility-reason count exists in the layout only from version 186.
    if (v >= 186) {
        EXPECT_EQ(fields.at("ineligibilityReasonCount"), "0");
    }
    EXPECT_EQ(answer[1], (TwsFields{"52", "1", "1000000001"}));

    // The client tests' sample (one secId entry) reads the same way.
    const auto sample = quorvane::tws::testing_support::contract_data_frame(v);
    std::size_t sample_size = 0;
    const auto sample_fields = read_contract_data(sample, v, sample_size);
    EXPECT_EQ(sample.size(), sample_size);
    // The sample lists one secId entry, a tag and a value, so it is two fields longer than the
    // sim's frame with a count of 0.
    EXPECT_EQ(sample.size(), answer[0].size() + 2);
    EXPECT_EQ(sample_fields.at("conId"), "265598");
    EXPECT_EQ(sample_fields.at("primaryExchange"), "NASDAQ");
    EXPECT_EQ(sample_fields.at("stockType"), "COMMON");
    EXPECT_EQ(sample_fields.at("marketRuleIds"), "26,26");
}

TEST_P(TwsAtVersion, PlaceOrderAsTheTablesWriteItThenCancel) {
    const int v = GetParam();
    start(tws_options(v));
    auto c = client();
    // The builder writes a full PLACE_ORDER for this version from the few values given and fills
    // the rest with the table's defaults.
    c->send(place_order_fields(v, {"1", "AAPL", "BUY", "10", "LMT", "150.25", "DAY", "DU1000002"}));
    // The expected order adds what the sim assigns: conId 1001, symbol and trading class NMS,
    // client id 7, perm id 1600000001 and status Submitted.
    const ExpectedOrder placed = {"1",   "1001",   "AAPL", "AAPL",      "NMS", "BUY",        "10",
                                  "LMT", "150.25", "DAY",  "DU1000002", "7",   "1600000001", "Submitted"};
    EXPECT_EQ(c->read(), open_order_fields(v, placed));
    EXPECT_EQ(c->read(), (TwsFields{"3", "1", "Submitted", "0", "10", "0.0", "1600000001", "0", "0.0", "7", "", "0.0"}));
    const auto in = logged("tws_in", "PLACE_ORDER");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].text, "");
    EXPECT_EQ(in[0].field("lmtPrice"), "150.25");
    EXPECT_EQ(in[0].field("account"), "DU1000002");
    // The logged field count equals the full layout length at this version, showing that every
    // field of the message was read.
    EXPECT_EQ(in[0].fields.size(), place_order_fields(v, {}).size());

    c->send(cancel_order_fields(v, "1"));
    // A confirmed cancel sends ORDER_STATUS Cancelled with remaining 0, then the informational
    // error 202 for the same order id.
    EXPECT_EQ(c->read(), (TwsFields{"3", "1", "Cancelled", "0", "0", "0.0", "1600000001", "0", "0.0", "7", "", "0.0"}));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "1", "202", "Order Canceled - reason:", ""}));
    EXPECT_EQ(logged("tws_in", "CANCEL_ORDER").at(0).text, "");
}

TEST_P(TwsAtVersion, EveryOptionalGroupOfPlaceOrderIsReadThenRefused) {
    const int v = GetParam();
    start(tws_options(v));
    auto c = client();
    // place_order_with_groups fills in every optional group, so the reader must step through all
    // of them before the order is refused as a whole.
    c->send(place_order_with_groups(v, "5"));
    // The refusal lists every unsupported feature the order carried, in one 201 message for order
    // id 5.
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "5", "201",
                                    "Order rejected - reason:The simulator does not trade combo orders, delta-neutral "
                                    "orders, scale orders, hedge orders, delta-neutral contracts, algo orders, "
                                    "conditional orders",
                                    ""}));
    EXPECT_EQ(logged("tws_in", "PLACE_ORDER").at(0).text, "");
}

// The versions that the table builders and layout readers cover; each instantiation is named "v"
// plus its number.
INSTANTIATE_TEST_SUITE_P(Versions, TwsAtVersion, ::testing::Values(176, 177, 182, 183, 184, 185, 186, 187, 189, 190, 192, 193),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_F(TwsSim, AMessageWithTheWrongLayoutIsAReadError) {
    // The session runs at 187, whose PLACE_ORDER has RFQ placeholder fields that the 190 layout
    // does not.
    start(tws_options(187));
    auto c = client();
    // A PLACE_ORDER written for 190 (no RFQ placeholders) at 187: a field short.
    c->send(place_order_fields(190, {"3", "AAPL", "BUY", "10", "LMT", "150.25", "DAY", "DU1000001"}));
    auto error = c->read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->at(2), "3");
    EXPECT_EQ(error->at(3), "320");
    // A read error is code 320 for the order id it could read, and its text names the field number
    // and name where the frame ran out.
    EXPECT_NE(error->at(4).find("ends before field 117 (rfqPlaceholder2)"), std::string::npos) << error->at(4);
    // A CANCEL_ORDER with a field left over.
    c->send({"4", "1", "3", "", "", "", "2147483647", "extra"});
    error = c->read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->at(3), "320");
    EXPECT_NE(error->at(4).find("left over"), std::string::npos) << error->at(4);
    // Neither broken message created or cancelled anything, so DU1000001 still holds only the demo
    // order.
    EXPECT_TRUE(sim->orders("1000001").size() == 1u);  // only the demo order
}

// ---------------------------------------------------------------- orders

TEST_F(TwsSim, OrderUpdatesFollowTheMarket) {
    start();
    auto c = client(3);
    // The ask 190.02 is above the 189.5 limit, so the buy rests unfilled once submitted.
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, std::nullopt, 100));
    c->send(place_order_fields(193, {"4", "AAPL", "BUY", "300", "LMT", "189.5", "GTC", "DU1000001"}));
    ASSERT_EQ(c->read().value_or(TwsFields{}).at(0), "5");
    ASSERT_EQ(c->read().value_or(TwsFields{}).at(2), "Submitted");

    // 100 shares shown at 189.40: a partial fill, then the rest.
    ASSERT_TRUE(sim->set_price("AAPL", 189.30, 189.40, std::nullopt, 100));
    auto open = c->read();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->at(0), "5");
    // At version 193 the order status sits at field 85 of OPEN_ORDER.
    EXPECT_EQ(open->at(85), "Submitted");
    EXPECT_EQ(c->read(), (TwsFields{"3", "4", "Submitted", "100", "200", "189.4", "1600000001", "0", "189.4", "3", "", "0.0"}));
    // Each fill also comes as an execution, with its commission report.
    auto execution = c->read().value_or(TwsFields{});
    // Field 19 of EXECUTION_DATA is the fill's shares, 20 its price and 24 the cumulative
    // quantity; the first fill gives 100, 189.4 and 100.
    ASSERT_EQ(execution.size(), 32u);
    EXPECT_EQ((TwsFields{execution[0], execution[1], execution[2], execution[19], execution[20], execution[24]}),
              (TwsFields{"11", "-1", "4", "100", "189.4", "100"}));
    // Message 59 is the commission report that follows each execution.
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "59");
    // Ask 189.30 with 500 shown covers the remaining 200, so the order fills completely.
    ASSERT_TRUE(sim->set_price("AAPL", 189.20, 189.30, std::nullopt, 500));
    open = c->read();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->at(85), "Filled");
    auto status = c->read();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at(2), "Filled");
    EXPECT_EQ(status->at(3), "300");
    EXPECT_EQ(status->at(4), "0");
    // Average fill price: (100 x 189.40 + 200 x 189.30) / 300 = 56800 / 300 = 189.333…
    EXPECT_NEAR(std::stod(status->at(5)), (100 * 189.40 + 200 * 189.30) / 300, 1e-9);
    EXPECT_EQ(status->at(8), "189.3");
    execution = c->read().value_or(TwsFields{});
    ASSERT_EQ(execution.size(), 32u);
    // The second execution has 200 shares at 189.3, and the cumulative quantity reaches 300.
    EXPECT_EQ((TwsFields{execution[0], execution[19], execution[20], execution[24]}), (TwsFields{"11", "200", "189.3", "300"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "59");

    // A filled order is no longer in the open-order snapshot.
    c->send({"16", "1"});
    const auto snapshot = c->read_until("53");
    ASSERT_EQ(snapshot.size(), 3u);
    // Only the demo order (id -1) is left, open order, status and end, so the filled order 4 is
    // gone.
    EXPECT_EQ(snapshot[0].at(1), "-1");
}

TEST_F(TwsSim, MarketAndImmediateOrCancelOrders) {
    start();
    auto c = client(3);
    ASSERT_TRUE(sim->set_price("MSFT", 420.00, 420.02, std::nullopt, 50));
    // A market sell of 20 meets the 420.00 bid, whose shown size of 50 covers it.
    c->send(place_order_fields(193, {"1", "MSFT", "SELL", "20", "MKT", "", "DAY", "DU1000002"}));
    auto open = c->read();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->at(15), "MKT");
    // With no limit price the field carries the protocol's "unset double" value.
    EXPECT_EQ(open->at(16), TWS_MAXDBL);  // no limit price
    EXPECT_EQ(open->at(85), "Submitted");
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(2), "Submitted");
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(85), "Filled");
    // Filled 20, remaining 0, average and last price 420.0, perm id 1600000001 as the first order
    // placed this session.
    EXPECT_EQ(c->read(), (TwsFields{"3", "1", "Filled", "20", "0", "420.0", "1600000001", "0", "420.0", "3", "", "0.0"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "11");  // the fill's execution
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "59");  // and its commission report

    // IOC: 50 shares shown, 80 asked: 50 fill, the rest is cancelled
    // without a cancel confirmation (nobody asked for one).
    c->send(place_order_fields(193, {"2", "MSFT", "BUY", "80", "LMT", "420.02", "IOC", "DU1000002"}));
    std::vector<TwsFields> got;
    // Frames are read until the Cancelled status so the test does not depend on how many fills and
    // reports come before it.
    while (auto f = c->read()) {
        got.push_back(*f);
        if (f->at(0) == "3" && f->at(2) == "Cancelled") break;
    }
    ASSERT_FALSE(got.empty());
    // The final status shows 50 filled and remaining 0, since the IOC cancel removes the unfilled
    // rest; perm id 1600000002 is the session's second order.
    EXPECT_EQ(got.back(), (TwsFields{"3", "2", "Cancelled", "50", "0", "420.02", "1600000002", "0", "420.02", "3", "", "0.0"}));
    EXPECT_EQ(got.front().at(18), "IOC");
    // No 202 cancel notice follows, since no cancel request was sent.
    EXPECT_FALSE(c->read(std::chrono::milliseconds(300)));
}

TEST_F(TwsSim, CancelRefusals) {
    start();
    auto c = client(3);
    ASSERT_TRUE(sim->set_price("MSFT", 420.00, 420.02, std::nullopt, 500));
    c->send(place_order_fields(193, {"1", "MSFT", "BUY", "5", "MKT", "", "DAY", "DU1000001"}));
    // Each read_until("3") takes an OPEN_ORDER and the ORDER_STATUS that ends it.
    EXPECT_EQ(c->read_until("3").size(), 2u);  // submitted
    EXPECT_EQ(c->read_until("3").size(), 2u);  // filled
    EXPECT_EQ(c->read_until("59").size(), 2u);  // its execution and commission report
    c->send(cancel_order_fields(193, "1"));
    // Code 10148 is for an order that exists but is already final; its text names the state.
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "1", "10148",
                                    "OrderId 1 that needs to be cancelled cannot be cancelled, state: Filled.", ""}));
    c->send(cancel_order_fields(193, "99"));
    // Code 10147 is for an order id the requesting client does not own or that does not exist.
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "99", "10147", "OrderId 99 that needs to be cancelled is not found.", ""}));
    // Another client's order, and a TWS-entered one, are unknown to client 3.
    c->send(cancel_order_fields(193, "-1"));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "10147");
}

TEST_F(TwsSim, ClientZeroCancelsATwsEnteredOrder) {
    start();
    // Client id 0 sees TWS-entered orders as its own, so it can cancel the demo order with id -1.
    auto c = client(0);
    c->send({"16", "1"});
    // The open-order snapshot is requested first; the cancel afterwards succeeds without any other
    // setup.
    EXPECT_EQ(c->read_until("53").size(), 3u);
    c->send(cancel_order_fields(193, "-1"));
    EXPECT_EQ(c->read(), (TwsFields{"3", "-1", "Cancelled", "0", "0", "0.0", "1600000001", "0", "0.0", "0", "", "0.0"}));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "-1", "202", "Order Canceled - reason:", ""}));
    // The demo order is the first order of account 1000001, and it is now final.
    EXPECT_TRUE(sim->orders("1000001").at(0).is_final());
}

// One rejected order: the order sent, then the error code and exact text expected for its order
// id.
struct Refusal {
    const char* name;
    OrderToSend order;
    const char* code;
    const char* text;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class TwsOrderRefusal : public TwsSim, public ::testing::WithParamInterface<Refusal> {};

// Each refusal is a single ERR_MSG carrying the order's own id, not -1.
TEST_P(TwsOrderRefusal, AnswersWithTwsErrorForTheOrderId) {
    const Refusal& r = GetParam();
    start();
    auto c = client(3);
    c->send(place_order_fields(193, r.order));
    auto error = c->read();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (TwsFields{"4", "2", r.order.order_id, r.code, r.text, ""}));
}

// Codes: 200 unknown contract, 110 off tick (150.255 against a 0.01 tick), 434 zero size, 435 no
// account, 201 for business refusals, and 103 for order id 0, which is below the first valid id of
// 1.
INSTANTIATE_TEST_SUITE_P(
    Orders, TwsOrderRefusal,
    ::testing::Values(
        Refusal{"UnknownSymbol", {"1", "ZZZZ", "BUY", "1", "LMT", "1.0", "DAY", "DU1000001"}, "200",
                "No security definition has been found for the request"},
        Refusal{"OffTick", {"1", "AAPL", "BUY", "1", "LMT", "150.255", "DAY", "DU1000001"}, "110",
                "The price does not conform to the minimum price variation for this contract."},
        Refusal{"ZeroSize", {"1", "AAPL", "BUY", "0", "LMT", "150.25", "DAY", "DU1000001"}, "434",
                "The order size cannot be zero."},
        Refusal{"NoAccount", {"1", "AAPL", "BUY", "1", "LMT", "150.25", "DAY", ""}, "435", "You must specify an account."},
        Refusal{"ForeignAccount", {"1", "AAPL", "BUY", "1", "LMT", "150.25", "DAY", "DU999"}, "201",
                "Order rejected - reason:Account DU999 is not managed by this login"},
        Refusal{"StopOrder", {"1", "AAPL", "BUY", "1", "STP", "", "DAY", "DU1000001"}, "201",
                "Order rejected - reason:The simulator takes LMT and MKT orders only, not STP"},
        Refusal{"GoodTillDate", {"1", "AAPL", "BUY", "1", "LMT", "150.25", "GTD", "DU1000001"}, "201",
                "Order rejected - reason:The simulator takes DAY, GTC and IOC orders only"},
        Refusal{"BuyingPower", {"1", "SPY", "BUY", "1000", "MKT", "", "DAY", "DU1000002"}, "201",
                "Order rejected - reason:Insufficient buying power"},
        Refusal{"ZeroOrderId", {"0", "AAPL", "BUY", "1", "LMT", "150.25", "DAY", "DU1000001"}, "103",
                "Duplicate order id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwsSim, ARejectedOrderAlsoShowsAsInactive) {
    start();
    auto c = client(3);
    c->send(place_order_fields(193, {"1", "SPY", "BUY", "1000", "MKT", "", "DAY", "DU1000002"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "201");
    // After the 201 error, the rejected order is still reported once through OPEN_ORDER and
    // ORDER_STATUS, both with the state Inactive.
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(85), "Inactive");
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(2), "Inactive");
}

TEST_F(TwsSim, OrderIdsRiseAndNextValidIdFollows) {
    start();
    auto c = client(3);
    // Order id 5 is accepted even though the next valid id was 1: ids may skip ahead.
    c->send(place_order_fields(193, {"5", "AAPL", "BUY", "1", "LMT", "100.0", "DAY", "DU1000001"}));
    EXPECT_EQ(c->read_until("3").size(), 2u);
    // Reusing 5, or going back to 4, both get 103, so each new id must be above the highest one
    // used.
    c->send(place_order_fields(193, {"5", "AAPL", "BUY", "1", "LMT", "100.0", "DAY", "DU1000001"}));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "5", "103", "Duplicate order id", ""}));
    c->send(place_order_fields(193, {"4", "AAPL", "BUY", "1", "LMT", "100.0", "DAY", "DU1000001"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "103");
    // REQ_IDS (message 8) answers with the highest used id plus one: 5 + 1 = 6.
    c->send({"8", "1", "1"});
    EXPECT_EQ(c->read(), (TwsFields{"9", "1", "6"}));
    // Another client id has its own ids; a reconnect keeps them.
    auto other = client(4);
    // Ids are kept per client id, so client 4, which has placed nothing, starts at 1.
    EXPECT_EQ(other->opening.at(1), (TwsFields{"9", "1", "1"}));
    c->close();
    // A single tws_close entry is enough to know client 3's session has ended before it
    // reconnects.
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) { return std::any_of(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == "tws_close"; }); },
        WAIT));
    auto again = client(3);
    // The reconnected client 3 gets 6 again, so the id counter outlives the connection.
    EXPECT_EQ(again->opening.at(1), (TwsFields{"9", "1", "6"}));
}

TEST_F(TwsSim, UpdatesGoToTheClientThatPlacedTheOrder) {
    start();
    auto one = client(1);
    auto two = client(2);
    one->send(place_order_fields(193, {"1", "AAPL", "BUY", "1", "LMT", "100.0", "DAY", "DU1000001"}));
    EXPECT_EQ(one->read_until("3").size(), 2u);
    two->send({"49", "1"});
    // The current-time reply arriving first shows that client 1's order updates were not copied to
    // client 2.
    EXPECT_EQ(two->read().value_or(TwsFields{}).at(0), "49");  // nothing of client 1's order came first
    // Its snapshot of all open orders has it, with client id 1.
    two->send({"16", "1"});
    const auto snapshot = two->read_until("53");
    // All open orders: the demo order and client 1's order, each as OPEN_ORDER plus ORDER_STATUS,
    // then the end: 5 frames.
    ASSERT_EQ(snapshot.size(), 5u);
    EXPECT_EQ(snapshot[2].at(1), "1");
    // Field 1 is the order id and field 24 the owning client id, both 1 here.
    EXPECT_EQ(snapshot[2].at(24), "1");
    // Its own open orders: none.
    two->send({"5", "1"});
    // REQ_OPEN_ORDERS (message 5) lists only the asking client's orders, so client 2 gets just the
    // end.
    EXPECT_EQ(two->read_until("53"), (std::vector<TwsFields>{{"53", "1"}}));
}

// ---------------------------------------------------------------- account data

TEST_F(TwsSim, AccountSummaryRowsEndAndChangedValues) {
    SimOptions options = tws_options();
    // A 100 ms summary interval makes the changed values come back within the reads' wait.
    options.tws_summary_interval = std::chrono::milliseconds(100);
    start(options);
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02));
    ASSERT_TRUE(sim->set_price("TSLA", 250.00, 250.02));
    auto c = client();
    // REQ_ACCOUNT_SUMMARY for group "All" with a tag list; PreviousEquityWithLoanValue is one the
    // sim does not serve, and $LEDGER:ALL asks for per-currency groups.
    c->send({"62", "1", "1000000001", "All",
             "AccountType,NetLiquidation,TotalCashValue,BuyingPower,UnrealizedPnL,PreviousEquityWithLoanValue,"
             "DayTradesRemaining,$LEDGER:ALL"});
    const auto rows = c->read_until("64");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), (TwsFields{"64", "1", "1000000001"}));
    // Cash after the demo book: 100000 - 100 x 186.20 + 50 x 252.40.
    const double cash = 100000.0 - 18620.0 + 12620.0;
    // Marked at the mid prices: 94000 + 19001 - 12500.50 = 100500.50.
    const double equity = cash + 100 * 190.01 - 50 * 250.01;
    // Money values go out with exactly two decimals, so expectations are printed the same way.
    const auto money = [](double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
        return std::string(buffer);
    };
    const std::string id = "1000000001";
    EXPECT_EQ(rows[0], (TwsFields{"63", "1", id, "DU1000001", "AccountType", "INDIVIDUAL", ""}));
    EXPECT_EQ(rows[1], (TwsFields{"63", "1", id, "DU1000001", "NetLiquidation", money(equity), "USD"}));
    EXPECT_EQ(rows[2], (TwsFields{"63", "1", id, "DU1000001", "TotalCashValue", money(cash), "USD"}));
    EXPECT_EQ(rows[4].at(4), "UnrealizedPnL");
    // Unrealized P&L: 100 x 3.81 + 50 x 2.39 = 381 + 119.50 = 500.50.
    EXPECT_EQ(rows[4].at(5), money(100 * (190.01 - 186.20) + 50 * (252.40 - 250.01)));
    EXPECT_EQ(rows[5], (TwsFields{"63", "1", id, "DU1000001", "DayTradesRemaining", "-1", ""}));  // no row for the unknown tag
    // The $LEDGER rows start after the six tag rows, with a Currency row for the BASE group.
    EXPECT_EQ(rows[6], (TwsFields{"63", "1", id, "DU1000001", "Currency", "BASE", "BASE"}));
    std::set<std::string> accounts;
    int ledger_unrealized = 0;
    for (const auto& row : rows)
        if (row.at(0) == "63") {
            accounts.insert(row.at(3));
            ledger_unrealized += row.at(3) == "DU1000001" && row.at(4) == "UnrealizedPnL";
        }
    EXPECT_EQ(accounts, (std::set<std::string>{"DU1000001", "DU1000002", "U2000001"}));
    // DU1000001 has UnrealizedPnL three times: once for the plain tag and once in each ledger
    // group.
    EXPECT_EQ(ledger_unrealized, 3);  // the tag, then $LEDGER's BASE and USD groups
    // One end row plus, for each of the three accounts, six tag rows and two ledger groups of 24
    // rows: 1 + 3 x 54 = 163.
    EXPECT_EQ(rows.size(), 1 + 3 * (6 + 2 * 24));

    // A price change: only the values that moved come again, without an end.
    ASSERT_TRUE(sim->set_price("AAPL", 191.00, 191.02));
    auto row = c->read();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at(3), "DU1000001");
    EXPECT_EQ(row->at(4), "NetLiquidation");
    EXPECT_EQ(row->at(5), money(equity + 100.0));

    // A third summary at once is refused; a cancel stops the updates.
    c->send({"62", "1", "1000000002", "All", "NetLiquidation"});
    EXPECT_EQ(c->read_until("64").back(), (TwsFields{"64", "1", "1000000002"}));
    c->send({"62", "1", "1000000003", "All", "NetLiquidation"});
    auto refused = c->read_until("4");
    EXPECT_EQ(refused.back().at(2), "1000000003");
    EXPECT_EQ(refused.back().at(3), "322");
    // CANCEL_ACCOUNT_SUMMARY for both open request ids, then the current-time marker to know they
    // were handled.
    c->send({"63", "1", "1000000001"});
    c->send({"63", "1", "1000000002"});
    c->send({"49", "1"});
    while (auto f = c->read()) {
        if (f->at(0) == "49") break;
    }
    ASSERT_TRUE(sim->set_price("AAPL", 192.00, 192.02));
    // With no summary open, a later price move sends nothing within 400 ms.
    EXPECT_FALSE(c->read(std::chrono::milliseconds(400)));
}

TEST_F(TwsSim, PnlUpdatesOnATimer) {
    SimOptions options = tws_options();
    // A 50 ms P&L interval gives several updates in quick succession.
    options.tws_pnl_interval = std::chrono::milliseconds(50);
    start(options);
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02));
    ASSERT_TRUE(sim->set_price("TSLA", 250.00, 250.02));
    auto c = client();
    // REQ_PNL: request id, account and an empty model code.
    c->send({"92", "1000000004", "DU1000001", ""});
    // 100 x (190.01 - 186.20) + 50 x (252.40 - 250.01) = 500.50, with no realized P&L yet.
    const double unrealized = 100 * (190.01 - 186.20) + 50 * (252.40 - 250.01);
    for (int i = 0; i < 3; ++i) {
        auto update = c->read();
        ASSERT_TRUE(update);
        ASSERT_EQ(update->size(), 5u);
        EXPECT_EQ(update->at(0), "94");
        EXPECT_EQ(update->at(1), "1000000004");
        // While realized P&L is 0, fields 2 and 3 both carry the 500.50 unrealized figure.
        EXPECT_NEAR(std::stod(update->at(2)), unrealized, 1e-6);
        EXPECT_NEAR(std::stod(update->at(3)), unrealized, 1e-6);
        EXPECT_EQ(update->at(4), "0.0");
    }
    // Realized P&L: 50 TSLA bought back at 250.02.
    sim->with_market([](Market& m) { m.close_position("1000001", "TSLA"); });
    // The short of 50 sold at 252.40 is bought back at the 250.02 ask: 50 x 2.38 = 119.00.
    const double realized = 50 * (252.40 - 250.02);
    bool seen = false;
    // Up to 20 timer updates are read, because updates already on the way may still show the old
    // values.
    for (int i = 0; i < 20 && !seen; ++i) {
        auto update = c->read();
        ASSERT_TRUE(update);
        seen = std::fabs(std::stod(update->at(4)) - realized) < 1e-6;
    }
    EXPECT_TRUE(seen);

    // CANCEL_PNL ends the timer for that request id; the marker confirms the cancel was read
    // first.
    c->send({"93", "1000000004"});
    c->send({"49", "1"});
    while (auto f = c->read()) {
        if (f->at(0) == "49") break;
    }
    EXPECT_FALSE(c->read(std::chrono::milliseconds(300)));

    c->send({"92", "1000000005", "DU42", ""});
    auto error = c->read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->at(2), "1000000005");
    // Code 321 is sent for a P&L request naming an account this login does not manage.
    EXPECT_EQ(error->at(3), "321");
}

// ---------------------------------------------------------------- contracts

TEST_F(TwsSim, MatchingSymbols) {
    start();
    auto c = client();
    // Symbols starting with the pattern first, then names containing it.
    c->send({"81", "1000000006", "am"});
    // Each match gives conId, symbol, type, primary exchange, currency, a count of 5 derivative
    // types and the types themselves, the description and an empty trailing field.
    EXPECT_EQ(c->read(), (TwsFields{"79", "1000000006", "3",
                                    "1005", "AMZN", "STK", "NASDAQ", "USD", "5", "BAG", "CFD", "IOPT", "OPT", "WAR", "AMAZON.COM, INC.", "",
                                    "1007", "AMD", "STK", "NASDAQ", "USD", "5", "BAG", "CFD", "IOPT", "OPT", "WAR", "ADVANCED MICRO DEVICES, INC.", "",
                                    "1009", "GME", "STK", "NYSE", "USD", "5", "BAG", "CFD", "IOPT", "OPT", "WAR", "GAMESTOP CORP. CLASS A", ""}));
    c->send({"81", "1000000007", "SPDR"});
    auto spy = c->read();
    ASSERT_TRUE(spy);
    // "SPDR" matches by name only, so the single result is SPY, listed on ARCA.
    EXPECT_EQ(spy->at(2), "1");
    EXPECT_EQ(spy->at(4), "SPY");
    EXPECT_EQ(spy->at(6), "ARCA");
    c->send({"81", "1000000008", "nothing like it"});
    EXPECT_EQ(c->read(), (TwsFields{"79", "1000000008", "0"}));
}

TEST_F(TwsSim, ContractDetailsForUnknownContractsIsError200) {
    start();
    auto c = client();
    const auto request = [](const std::string& req, const std::string& symbol, const std::string& sec_type,
                            const std::string& exchange) {
        return TwsFields{"9", "8", req, "0", symbol, sec_type, "", "", "", "", exchange, "", "USD", "", "", "0", "", "", ""};
    };
    c->send(request("1000000009", "ZZZZ", "STK", "SMART"));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "1000000009", "200", "No security definition has been found for the request", ""}));
    // Only stocks are served, so an option request for a known symbol is still 200.
    c->send(request("1000000010", "AAPL", "OPT", "SMART"));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "200");
    // An exchange other than SMART must be the stock's primary listing; AAPL is not listed on
    // NYSE.
    c->send(request("1000000011", "AAPL", "STK", "NYSE"));  // not where it is listed
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "200");
    c->send(request("1000000012", "SPY", "STK", "ARCA"));  // its primary exchange
    // Message 10 is CONTRACT_DATA, so SPY on ARCA is found.
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "10");
}

// ---------------------------------------------------------------- market data

// REQ_MKT_DATA for a streaming stock line on SMART in USD (section 11.1).
TEST_F(TwsSim, MarketDataLineStreamsTheMarketsQuotesUntilCancelled) {
    start();
    // Bid 190.00, ask 190.02, last 190.01, size 300 on every side.
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, 190.01, 300));
    auto c = client();
    c->send(market_data_request("8001", "AAPL"));
    // Parameters, the data type served, bid, ask, last with sizes, the close.
    EXPECT_EQ(c->read(), (TwsFields{"81", "8001", "0.01", "9c0001", "3"}));
    EXPECT_EQ(c->read(), (TwsFields{"58", "1", "8001", "1"}));
    // TICK_PRICE version 6 fields: request id, tick type (1 bid, 2 ask, 4 last, 9 close), price,
    // size and attribute mask.
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "1", "190.0", "300", "1"}));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "2", "190.02", "300", "1"}));
    const auto last = c->read().value_or(TwsFields{});
    ASSERT_EQ(last.size(), 7u);
    // The last trade's size and attributes are checked apart from the price; its attribute mask is
    // 0, unlike the bid and ask, which carry 1.
    EXPECT_EQ((TwsFields{last[0], last[2], last[3], last[4], last[6]}), (TwsFields{"1", "8001", "4", "190.01", "0"}));
    const auto close = c->read().value_or(TwsFields{});
    ASSERT_EQ(close.size(), 7u);
    EXPECT_EQ(close[3], "9");  // yesterday's close: the start price
    EXPECT_EQ(close[4], "189.5");

    // A new quote of the symbol goes out on the open line.
    ASSERT_TRUE(sim->set_price("AAPL", 191.00, 191.05, std::nullopt, 200));
    // A new quote resends bid and ask with the new size 200.
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "1", "191.0", "200", "1"}));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8001", "2", "191.05", "200", "1"}));
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "4");  // the last trade, unchanged

    // Cancelled: nothing more for it; a cancel of an id not open is 300.
    c->send({"2", "1", "8001"});
    // The second cancel finds no open line, so it is answered with code 300.
    c->send({"2", "1", "8001"});
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "8001", "300", "Can't find EId with tickerId:8001", ""}));
    ASSERT_TRUE(sim->set_price("AAPL", 192.00, 192.05, std::nullopt, 200));
    // The AAPL move after the cancel must stay silent on the closed line.
    EXPECT_FALSE(c->read(std::chrono::milliseconds(200)).has_value());
    EXPECT_EQ(logged("tws_in", "CANCEL_MKT_DATA").at(0).field("reqId"), "8001");
}

TEST_F(TwsSim, MarketDataForAnUnknownContractIs200) {
    start();
    auto c = client();
    c->send(market_data_request("8002", "ZZZZ"));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "8002", "200", "No security definition has been found for the request", ""}));
}

TEST_F(TwsSim, WithoutLiveDataALiveLineIsRefusedAndDelayedTicksAreServed) {
    SimOptions options = tws_options();
    // The no_live_data fault refuses live lines while still serving delayed ones.
    options.tws_faults.no_live_data = true;
    start(options);
    ASSERT_TRUE(sim->set_price("TSLA", 250.00, 250.10, std::nullopt, 100));
    auto c = client();
    c->send(market_data_request("8003", "TSLA"));
    EXPECT_EQ(c->read(), (TwsFields{"4", "2", "8003", "354",
                                    "Requested market data is not subscribed. Delayed market data is available.", ""}));
    // REQ_MARKET_DATA_TYPE 3 switches the client to delayed data, after which the same request is
    // served.
    c->send({"59", "1", "3"});
    c->send(market_data_request("8004", "TSLA"));
    EXPECT_EQ(c->read(), (TwsFields{"81", "8004", "0.01", "9c0001", "3"}));
    EXPECT_EQ(c->read(), (TwsFields{"58", "1", "8004", "3"}));
    // Delayed ticks use type 66 for the bid and 67 for the ask, and MARKET_DATA_TYPE reports 3.
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8004", "66", "250.0", "100", "1"}));
    EXPECT_EQ(c->read(), (TwsFields{"1", "6", "8004", "67", "250.1", "100", "1"}));
    EXPECT_EQ(logged("tws_in", "REQ_MARKET_DATA_TYPE").at(0).field("marketDataType"), "3");
}

TEST_F(TwsSim, ACancelThatIsNeverConfirmed) {
    SimOptions options = tws_options();
    options.tws_faults.cancel_never_confirms = true;
    start(options);
    auto c = client(3);
    c->send(place_order_fields(193, {"1", "MSFT", "BUY", "5", "LMT", "400.0", "DAY", "DU1000001"}));
    EXPECT_EQ(c->read_until("3").size(), 2u);  // submitted
    c->send(cancel_order_fields(193, "1"));
    // With cancel_never_confirms the cancel is logged but no status or 202 follows.
    EXPECT_FALSE(c->read(std::chrono::milliseconds(300)).has_value());
    EXPECT_EQ(logged("tws_in", "CANCEL_ORDER").size(), 1u);
    const auto still = sim->orders("1000001");
    // Both the demo order and order 1 remain open, since the cancel changed nothing.
    EXPECT_EQ(std::count_if(still.begin(), still.end(), [](const Order& o) { return !o.is_final(); }), 2);
}

// ---------------------------------------------------------------- fault modes

TEST_F(TwsSim, RefuseHandshakeClosesAfterThePrefix) {
    SimOptions options = tws_options();
    options.tws_faults.refuse_handshake = true;
    start(options);
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    c.send_raw(tws_handshake());
    EXPECT_FALSE(c.read());
    EXPECT_TRUE(c.wait_closed());
    // With refuse_handshake nothing at all is written back, so no bytes wait unread.
    EXPECT_TRUE(c.pending().empty());
    const auto closes = sim->log().entries("tws_close");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes[0].text, "refused the handshake (fault mode)");
}

TEST_F(TwsSim, AnswerVersionSendsThatVersionThenServesNothing) {
    start();
    TwsFaults faults;
    faults.answer_version = 175;
    // Faults can be changed on the running sim; the answer_version is sent even though the client
    // asked for at least 100 and the sim is configured for 193.
    sim->set_tws_faults(faults);
    EXPECT_EQ(sim->tws_faults().answer_version, 175);
    TwsWireClient c;
    ASSERT_TRUE(c.connect(sim->tws_port()));
    c.send_raw(tws_handshake());
    auto reply = c.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at(0), "175");
    c.send({"71", "2", "7", ""});
    // After answering the forced 175 the server closes instead of starting the API, so no session
    // remains.
    EXPECT_TRUE(c.wait_closed());
    EXPECT_EQ(sim->tws_session_count(), 0u);
}

TEST_F(TwsSim, DropAfterClosesAfterThatManyMessages) {
    SimOptions options = tws_options();
    options.tws_faults.drop_after = 7;  // the five opening messages, then two
    start(options);
    auto c = client();
    EXPECT_EQ(c->opening.size(), 5u);
    c->send({"61", "1"});
    // The sixth and seventh messages are the first two position rows; the connection is closed
    // before POSITION_END.
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(4), "AAPL");
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(4), "TSLA");
    EXPECT_TRUE(c->wait_closed());  // POSITION_END never came
    EXPECT_NE(sim->log().entries("tws_close").at(0).text.find("dropped after 7 messages"), std::string::npos);
}

TEST_F(TwsSim, DropConnectionsEndsEveryConnectionAtOnce) {
    start();
    auto one = client(1);
    auto two = client(2);
    EXPECT_EQ(sim->tws_session_count(), 2u);
    // The dropped sessions close, and the session count goes to zero while the listener stays
    // open.
    sim->drop_tws_connections();
    EXPECT_TRUE(one->wait_closed());
    EXPECT_TRUE(two->wait_closed());
    EXPECT_EQ(sim->tws_session_count(), 0u);
    // The listener still takes new connections.
    auto three = client(1);
    EXPECT_EQ(sim->tws_session_count(), 1u);
}

// A restart cuts everybody off and refuses connects while down; afterwards
// the same port serves again and a client that comes back with its client
// id finds its working order.
TEST_F(TwsSim, RestartCutsEveryConnectionRefusesThenServesTheSameBook) {
    start();
    auto one = client(1);
    auto two = client(2);
    one->send(place_order_fields(193, {"4", "AAPL", "BUY", "10", "LMT", "150.25", "DAY", "DU1000001"}));
    ASSERT_EQ(one->read().value_or(TwsFields{}).at(0), "5");

    // A one-hour down time keeps the port closed for the checks that follow.
    sim->restart_tws(std::chrono::hours(1));
    EXPECT_TRUE(one->wait_closed());
    EXPECT_TRUE(two->wait_closed());
    EXPECT_EQ(sim->tws_session_count(), 0u);
    EXPECT_FALSE(sim->tws_accepting());
    TwsWireClient refused;
    // While down, connects are refused at the socket, not closed after accepting.
    EXPECT_FALSE(refused.connect(sim->tws_port()));

    // A restart while down starts the wait anew: a short one ends it.
    sim->restart_tws(std::chrono::milliseconds(10));
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            return std::any_of(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == "tws_up"; });
        },
        WAIT));
    EXPECT_TRUE(sim->tws_accepting());
    EXPECT_EQ(sim->log().entries("tws_down").size(), 2u);
    EXPECT_EQ(sim->log().entries("tws_up").size(), 1u);

    auto back = client(1);
    EXPECT_EQ(back->opening.size(), 5u);
    back->send({"5", "1"});  // REQ_OPEN_ORDERS
    // The order placed before the restart is still open with id 4, so the book survives while
    // connections do not.
    const auto orders = back->read_until("53");
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].at(0), "5");
    EXPECT_EQ(orders[0].at(1), "4");
    EXPECT_EQ(orders[0].at(3), "AAPL");
}

// The timed restart comes once, after the first connection; the port is
// closed at least for the down time and then accepts again for good.
TEST_F(TwsSim, TimedRestartComesOnceAfterTheFirstConnection) {
    SimOptions options = tws_options();
    // The restart comes 100 ms after the first connection, and the port stays down 300 ms.
    options.tws_faults.restart_after = std::chrono::milliseconds(100);
    options.tws_faults.restart_down = std::chrono::milliseconds(300);
    start(options);
    auto first = client(1);
    EXPECT_TRUE(first->wait_closed());
    ASSERT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            return std::any_of(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == "tws_up"; });
        },
        WAIT));
    const auto down = sim->log().entries("tws_down");
    const auto up = sim->log().entries("tws_up");
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    // Log times are in milliseconds, so the gap from down to up is at least the 300 ms down time.
    EXPECT_GE(up[0].time_ms - down[0].time_ms, 300);
    EXPECT_EQ(sim->log().entries("tws_close").size(), 1u);

    // Served again; a new first connection does not arm another restart.
    auto second = client(1);
    EXPECT_EQ(second->opening.size(), 5u);
    second->send({"49", "1"});
    EXPECT_EQ(second->read().value_or(TwsFields{}).at(0), "49");
    // Still one tws_down: the connection after the restart does not arm the timed restart again.
    EXPECT_EQ(sim->log().entries("tws_down").size(), 1u);
}

TEST_F(TwsSim, MalformedSendsATruncatedCopyBeforeEachMessage) {
    SimOptions options = tws_options();
    options.tws_faults.malformed = true;
    start(options);
    auto c = client();
    // The opening messages that make the session usable come whole.
    EXPECT_EQ(c->opening.at(0), (TwsFields{"15", "1", "DU1000001,DU1000002,U2000001"}));
    EXPECT_EQ(c->opening.at(1), (TwsFields{"9", "1", "1"}));
    c->send({"61", "1"});
    const auto answer = c->read_until("62");
    ASSERT_EQ(answer.size(), 5u);
    // The truncated copy keeps the first eight fields of the full 16-field row that follows it.
    EXPECT_EQ(answer[0], (TwsFields{"61", "3", "DU1000001", "1001", "AAPL", "STK", "", "0.0"}));
    EXPECT_EQ(answer[1].size(), 16u);
    EXPECT_EQ(answer[2].size(), 8u);
    EXPECT_EQ(answer[3].size(), 16u);
    // read_until stops at the truncated end frame, since it also starts with "62"; the whole end
    // frame is read afterwards.
    EXPECT_EQ(answer[4], (TwsFields{"62"}));
    EXPECT_EQ(c->read(), (TwsFields{"62", "1"}));
    // The two truncated position copies are logged under the type prefixed with MALFORMED; the
    // truncated end frame is not counted here.
    EXPECT_EQ(logged("tws_out", "MALFORMED POSITION_DATA").size(), 2u);
}

TEST_F(TwsSim, NonAsciiNamesAreEscaped) {
    SimOptions options = tws_options();
    options.tws_faults.non_ascii = true;
    start(options);
    auto c = client();
    c->send({"81", "1000000001", "GME"});
    auto answer = c->read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at(14),
              "GAMESTOP CORP. CLASS A \\u2014 Soci\\u00e9t\\u00e9 \\u00dcnic\\u00f6de \\u682a\\u5f0f\\u4f1a\\u793e "
              "\\ud83d\\udcc8");
}

TEST_F(TwsSim, InjectedMessagesAndBytesReachEveryClient) {
    start();
    auto c = client();
    sim->send_tws_message({"4", "2", "-1", "1100", "Connectivity between IB and Trader Workstation has been lost.", ""});
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "1100");
    // A 4-byte big-endian length of 5, then "49" and "1", each ended by a NUL: a raw CURRENT_TIME
    // frame.
    sim->send_tws_bytes(std::string("\x00\x00\x00\x05" "49\0" "1\0", 9));
    EXPECT_EQ(c->read(), (TwsFields{"49", "1"}));
    EXPECT_EQ(logged("tws_out", "INJECTED").at(0).field("msgId"), "4");
}

TEST_F(TwsSim, UnreadableInputIsAnsweredWithReadErrors) {
    start();
    auto c = client();
    c->send({"62", "1", "not-a-number", "All", "NetLiquidation"});
    auto error = c->read();
    ASSERT_TRUE(error);
    // The request id itself could not be read, so the error carries -1 and names field 2.
    EXPECT_EQ(error->at(2), "-1");
    EXPECT_EQ(error->at(3), "320");
    EXPECT_NE(error->at(4).find("field 2 (reqId) is not an integer"), std::string::npos) << error->at(4);
    // A frame whose body lacks a closing NUL is still a whole frame by its length, and is answered
    // with 320 rather than waited on.
    c->send_raw(std::string("\x00\x00\x00\x02" "49", 6));  // no NUL at the end
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(3), "320");
    // An unknown message id gets no answer; the marker after it shows the session is still read.
    c->send({"999", "1", "x"});  // not served: logged, no answer
    c->send({"49", "1"});
    EXPECT_EQ(c->read().value_or(TwsFields{}).at(0), "49");
    EXPECT_EQ(logged("tws_in", "UNKNOWN").at(0).field_values(), (std::vector<std::string>{"999", "1", "x"}));
    // A frame too long to be one ends the connection.
    c->send_raw(std::string("\x7f\xff\xff\xff", 4));
    EXPECT_TRUE(c->wait_closed());
}

TEST_F(TwsSim, LogEntriesCarryTheFieldsAsJson) {
    start();
    auto c = client();
    const auto out = logged("tws_out", "NEXT_VALID_ID");
    ASSERT_EQ(out.size(), 1u);
    const auto j = nlohmann::json::parse(out[0].to_json());
    EXPECT_EQ(j["kind"], "tws_out");
    EXPECT_EQ(j["listener"], "tws");
    EXPECT_EQ(j["type"], "NEXT_VALID_ID");
    // Fields are written as an ordered array of [name, value] pairs, which keeps the message's
    // field order.
    EXPECT_EQ(j["fields"], nlohmann::json::parse(R"([["msgId","9"],["version","1"],["orderId","1"]])"));
}

}  // namespace
}  // namespace quorvane::sim::test
