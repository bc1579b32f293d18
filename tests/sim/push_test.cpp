// The push channel seen from outside: the handshake, the first burst, the
// framing (read back with our own Atmosphere reader), what is pushed after
// orders, quotes, settings and switches, heartbeats, and the framing faults.
#include <regex>

#include "quorvane_sim/market/catalog.h"
#include "sim/sim_fixture.h"
#include "quorvane_sim/testing/test_certs.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// UTF-16 code units, counted independently of the simulator's own code.
std::size_t utf16_units(const std::string& s) {
    // Walks the string by lead byte: below 0x80 is one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. Only four-byte sequences count as two units, a surrogate pair; every shorter
    // sequence counts as one. For example, "é" (2 bytes) gives 1 unit and U+1F4C8 (4 bytes) gives
    // 2.
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// Returns the first element of `list` that has `key` equal to `value`, or nullptr if there is
// none. The pointer points into `list`, so it lives only as long as that JSON does.
const json* find_by(const json& list, const std::string& key, const json& value) {
    for (const auto& item : list)
        if (item.contains(key) && item[key] == value) return &item;
    return nullptr;
}

// Lists the types of every envelope read so far, in arrival order. It matches BURST only while
// nothing beyond the first burst has been read.
std::vector<std::string> burst_types(const Push& push) {
    std::vector<std::string> types;
    for (const auto& e : push.envelopes) types.push_back(e["type"]);
    return types;
}

// The expected order of the first burst. The handshake message "<uuid>|<ms>|X|" does not parse as
// a JSON object, so it is not an envelope and is not part of this list.
const std::vector<std::string> BURST = {"ACCOUNTS",  "ACCOUNT_METRICS", "ACCOUNT_METRICS",
                                        "ACCOUNT_METRICS", "POSITIONS", "ORDERS", "INSTRUMENTS",
                                        "CMEG_DEFAULT_BROKERAGE_ROUTING", "USER_SETTINGS", "SHORT_LOCATE_DESTINATIONS"};

// Adds nothing to SimSession. Tests that need the server set up differently, or the channel opened
// before the burst completes, build it themselves instead of calling start().
class PushTest : public SimSession {};

TEST_F(PushTest, HandshakeThenTheFirstBurstOneMessagePerFrame) {
    start();
    // With one message per frame, there is the handshake frame plus one frame for each burst
    // message.
    ASSERT_GE(push.frames.size(), 1u + BURST.size());
    // The handshake announces the heartbeat interval in milliseconds (an hour here).
    EXPECT_TRUE(std::regex_match(push.frames[0], std::regex("47\\|[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\|3600000\\|X\\|")))
        << push.frames[0];
    EXPECT_EQ(burst_types(push), BURST);
    EXPECT_EQ(push.reader.errors, 0);
    // Each frame after the handshake must be "N|message", where N is the UTF-16 length of
    // everything after the bar. This also shows that each frame holds exactly one message; for
    // example, the heartbeat frame "1|X" gives 1.
    for (std::size_t i = 1; i < push.frames.size(); ++i) {
        const std::string& frame = push.frames[i];
        const auto bar = frame.find('|');
        EXPECT_EQ(std::stoul(frame.substr(0, bar)), utf16_units(frame.substr(bar + 1))) << frame.substr(0, 80);
    }

    // Index 0 is ACCOUNTS because the handshake is not counted among the envelopes.
    const json& accounts = push.envelopes[0]["body"];
    EXPECT_EQ(accounts["currentAccount"]["id"], 1000001);
    ASSERT_EQ(accounts["availableAccounts"].size(), 3u);
    EXPECT_EQ(accounts["availableAccounts"][0]["paperMoney"], true);
    EXPECT_EQ(accounts["availableAccounts"][1]["paperMoney"], true);
    EXPECT_EQ(accounts["availableAccounts"][2]["paperMoney"], false);
    EXPECT_EQ(accounts["availableAccounts"][2]["accountCode"], "DEMO-LIVE");

    // The first of the three ACCOUNT_METRICS envelopes, which carries the account id at envelope
    // level.
    const json& metrics = push.envelopes[1];
    EXPECT_EQ(metrics["accountId"], 1000001);
    for (const char* key : {"availableFunds", "openPl", "equity", "initialMargin", "maintenanceMargin", "netLiquidation",
                            "cashWithoutLoan", "stockBuyingPower", "settledFunds", "dayClosedPl", "dayNetPl", "dayOpenPl"})
        EXPECT_TRUE(metrics["body"]["allMetrics"][key].is_number()) << key;

    // last() is dereferenced without a check; it relies on the burst having matched BURST above.
    const json& positions = *push.last("POSITIONS");
    EXPECT_EQ(positions["accountId"], 1000001);
    ASSERT_EQ(positions["body"].size(), 2u);
    const json& aapl = positions["body"][0];
    EXPECT_EQ(aapl["symbol"], "AAPL");
    EXPECT_EQ(aapl["quantity"], 100.0);
    EXPECT_EQ(aapl["accountId"], "1000001");
    EXPECT_EQ(aapl["positionKey"]["instrumentId"], 1001);
    EXPECT_EQ(aapl["positionKey"]["positionCode"], aapl["uid"]);
    EXPECT_EQ(aapl["costBasis"], 186.2);
    // The cost is the quantity times the cost basis: 100 × 186.2 = 18620.
    EXPECT_EQ(aapl["cost"], 18620.0);
    EXPECT_EQ(positions["body"][1]["quantity"], -50.0);

    const json& orders = *push.last("ORDERS");
    ASSERT_EQ(orders["body"].size(), 1u);
    const json& resting = orders["body"][0];
    EXPECT_EQ(resting["status"], "WORKING");
    EXPECT_EQ(resting["finalStatus"], false);
    EXPECT_EQ(resting["limitPrice"], 410.0);
    EXPECT_EQ(resting["averagePrice"], "NaN");  // nothing filled yet
    EXPECT_EQ(resting["quantity"], 100.0);
    EXPECT_TRUE(resting["orderChainId"].is_number_integer());
    // The chain id is its own number, not a copy of the order id.
    EXPECT_NE(resting["orderChainId"], resting["orderId"]);
    EXPECT_TRUE(resting["instruments"].contains("MSFT"));
    EXPECT_EQ(resting["legs"][0]["positionEffect"], "OPENING");
    // These fields must be absent from the pushed order.
    for (const char* derived : {"account", "instrument", "side", "tif", "issueTime", "transactionTime"})
        EXPECT_FALSE(resting.contains(derived)) << derived << " is the client's to derive";

    const json& instruments = *push.last("INSTRUMENTS");
    EXPECT_EQ(instruments["body"].size(), standard_symbols().size());
    EXPECT_EQ(instruments["body"][0]["symbol"], "AAPL");
    EXPECT_TRUE(instruments["body"][0]["additionalFields"].is_object());

    // Only account 1000001 has a default route at first; SavedSettingsComeBackInUserSettings saves
    // one for 1000002.
    const json& routes = *push.last("CMEG_DEFAULT_BROKERAGE_ROUTING");
    EXPECT_EQ(routes["body"]["defaultRoutes"]["1000001"]["STOCK"], "SMART");
    EXPECT_FALSE(routes["body"]["defaultRoutes"].contains("1000002"));
    EXPECT_TRUE(push.last("USER_SETTINGS")->at("body")["settings"].is_object());
    EXPECT_EQ(push.last("SHORT_LOCATE_DESTINATIONS")->at("body")["destinationCodes"], json({"GSCO", "MSCO"}));
}

TEST_F(PushTest, OrderLifecycleIsPushedWithRisingVersions) {
    start();
    // Counts the ORDERS pushes already seen, so that read_type waits for a new one rather than the
    // burst's.
    const std::size_t before = push.count("ORDERS");
    const auto placed = api("POST", "/api/orders/single",
                            R"({"accountId":"1000001","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
                            R"("limitPrice":200.0,"orderSide":"SELL","orderType":"LIMIT","quantity":-60,"requestId":"gwt-uid-4321-x","timeInForce":"DAY"})");
    ASSERT_EQ(placed.status, 200) << placed.body;
    const json answer = json::parse(placed.body);
    const json order_id = answer["orderId"];
    ASSERT_TRUE(push.read_type("ORDERS", before + 1));
    const json* working = find_by(push.last("ORDERS")->at("body"), "orderId", order_id);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ((*working)["version"], 1);
    EXPECT_EQ((*working)["status"], "WORKING");
    // The request sends -60 for a SELL, and the push keeps the sign.
    EXPECT_EQ((*working)["quantity"], -60.0);  // a sell is negative
    EXPECT_EQ((*working)["legs"][0]["positionEffect"], "CLOSING");  // it reduces the AAPL long
    EXPECT_EQ((*working)["clientOrderId"], "gwt-uid-4321-x");

    // A bid of 200.10 meets the sell limit of 200.0, so the order fills at the bid, as
    // averagePrice 200.1 shows.
    ASSERT_TRUE(sim->set_price("AAPL", 200.10, 200.12));
    ASSERT_TRUE(push.read_until([&] {
        // Looks the order up again on each check, because every new ORDERS push replaces what
        // last() returns.
        const json* o = push.last("ORDERS") ? find_by(push.last("ORDERS")->at("body"), "orderId", order_id) : nullptr;
        return o && (*o)["status"] == "FILLED";
    }));
    const json& filled = *find_by(push.last("ORDERS")->at("body"), "orderId", order_id);
    // The fill raises the version from 1 to 2.
    EXPECT_EQ(filled["version"], 2);
    EXPECT_EQ(filled["finalStatus"], true);
    EXPECT_EQ(filled["averagePrice"], 200.1);
    EXPECT_EQ(filled["filledQuantity"], 60.0);
    EXPECT_EQ(filled["remainingQuantity"], 0.0);
    EXPECT_TRUE(filled["lastFillTime"].is_number_integer());

    ASSERT_TRUE(push.read_until([&] {
        const json* p = push.last("POSITIONS");
        // The AAPL long of 100 less the 60 sold leaves 40.
        return p && !p->at("body").empty() && p->at("body")[0]["quantity"] == 40.0;
    }));
    ASSERT_TRUE(push.read_until([&] {
        const json* m = push.last("ACCOUNT_METRICS");
        // Waits for a metrics push that already includes the fill, since an earlier one may still
        // show zero.
        return m && m->at("body")["allMetrics"]["dayClosedPl"] != 0.0;
    }));
    const json& metrics = push.last("ACCOUNT_METRICS")->at("body")["allMetrics"];
    // The closed P&L is 60 × (200.10 − 186.20) = 834, within half a cent.
    EXPECT_NEAR(metrics["dayClosedPl"].get<double>(), 60 * (200.10 - 186.20), 0.005);
}

TEST_F(PushTest, QuotesAndTradesOnlyForSubscribedSymbols) {
    start();
    // Subscribes to AAPL only; the quiet options leave quote_rate at 0, so prices change only
    // through step_market and set_price.
    const auto answer = api("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_TRUE(push.read_type("SUMMARY"));
    ASSERT_TRUE(push.has("QUOTE"));
    sim->step_market(3);
    // The third price becomes both the trade's last and the quote's markPrice.
    ASSERT_TRUE(sim->set_price("AAPL", 190.00, 190.02, 190.01));
    ASSERT_TRUE(push.read_until([&] {
        const json* trade = push.last("TRADE");
        return trade && trade->at("body")[0]["last"] == 190.01 && push.count("QUOTE") >= 5;
    }));
    // Every QUOTE and TRADE envelope must carry exactly one entry, for AAPL, which shows that no
    // other symbol was pushed.
    for (const auto& e : push.envelopes) {
        if (e["type"] != "QUOTE" && e["type"] != "TRADE") continue;
        ASSERT_EQ(e["body"].size(), 1u);
        EXPECT_EQ(e["body"][0]["symbol"], "AAPL");
    }
    const json& quote = push.last("QUOTE")->at("body")[0];
    EXPECT_EQ(quote["bid"], 190.0);
    EXPECT_EQ(quote["ask"], 190.02);
    EXPECT_EQ(quote["markPrice"], 190.01);
    EXPECT_TRUE(quote["date"].is_number_integer());
    const json& trade = push.last("TRADE")->at("body")[0];
    EXPECT_EQ(trade["last"], 190.01);
    EXPECT_TRUE(trade["volume"].is_number_integer());
    EXPECT_TRUE(trade["quantity"].is_number_integer());
}

TEST_F(PushTest, SavedSettingsComeBackInUserSettings) {
    start();
    const std::size_t before = push.count("USER_SETTINGS");
    // Sends a client message over the push channel; an empty string means the send succeeded.
    ASSERT_EQ(push.client.send(R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_1000002 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})"), "");
    ASSERT_TRUE(push.read_type("USER_SETTINGS", before + 1));
    EXPECT_EQ(push.last("USER_SETTINGS")->at("body")["settings"]["DEFAULT_ORDER_ROUTE_1000002 STOCK"], "SMART");

    // A second channel on the same session cookie must get the saved setting in its own burst.
    Push second;
    ASSERT_EQ(second.open(sim->dxtrade_url(), http->cookie_header()), "");
    ASSERT_TRUE(second.read_type("USER_SETTINGS"));
    EXPECT_EQ(second.last("USER_SETTINGS")->at("body")["settings"]["DEFAULT_ORDER_ROUTE_1000002 STOCK"], "SMART");
    // Exactly one inbound push message was logged: the save. The second channel sent nothing.
    const auto received = sim->log().entries("push_in");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].text.find("SAVE_USER_SETTINGS"), std::string::npos);
}

TEST_F(PushTest, SwitchPushesAccountSwitchedAndTheAccountsData) {
    start();
    const std::size_t first = push.envelopes.size();
    const auto switched = api("POST", "/api/accounts/switch?accountId=1000002");
    ASSERT_EQ(switched.status, 200) << switched.body;
    ASSERT_FALSE(switched.headers_named("Set-Cookie").empty());
    // Waits for the four envelopes that the switch causes, then checks their order.
    ASSERT_TRUE(push.read_until([&] { return push.envelopes.size() >= first + 4; }));
    std::vector<std::string> types;
    for (std::size_t i = first; i < first + 4; ++i) types.push_back(push.envelopes[i]["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"ACCOUNT_SWITCHED", "ACCOUNT_METRICS", "POSITIONS", "ORDERS"}));
    EXPECT_EQ(push.envelopes[first]["body"]["accountId"], "1000002");  // a string, as the client expects
    // At envelope level the account id is a number, unlike the string in ACCOUNT_SWITCHED.
    EXPECT_EQ(push.envelopes[first + 2]["accountId"], 1000002);
    // An empty body: account 1000002 holds no positions.
    EXPECT_TRUE(push.envelopes[first + 2]["body"].empty());

    // A new channel of the same session starts on the new account.
    Push second;
    // Uses the cookie as it stands after the switch answer's Set-Cookie.
    ASSERT_EQ(second.open(sim->dxtrade_url(), http->cookie_header()), "");
    ASSERT_TRUE(second.read_type("ACCOUNTS"));
    EXPECT_EQ(second.envelopes[0]["body"]["currentAccount"]["id"], 1000002);

    // An account outside the login's list is refused with 403.
    EXPECT_EQ(api("POST", "/api/accounts/switch?accountId=9999999").status, 403);
    // Copies the current faults, changes one and sets them back, so the other fault settings stay
    // as they were.
    DxtradeFaults faults = sim->faults();
    faults.refuse_switch = true;
    sim->set_faults(faults);
    // With refuse_switch set, even an account that is in the list is refused.
    EXPECT_EQ(api("POST", "/api/accounts/switch?accountId=1000001").status, 403);
}

TEST_F(PushTest, HeartbeatAfterAQuietInterval) {
    SimOptions options = quiet_options();
    options.heartbeat = std::chrono::milliseconds(150);
    start(options);
    ASSERT_TRUE(push.read_until([&] {
        // Counts messages that are exactly "X"; the handshake ends in "|X|" and so does not count.
        return std::count(push.messages.begin(), push.messages.end(), "X") >= 2;
    }));
    // The heartbeat is its own frame, "1|X".
    EXPECT_NE(std::find(push.frames.begin(), push.frames.end(), "1|X"), push.frames.end());
}

TEST_F(PushTest, UpgradeWithoutTheSessionCookieIsRefused) {
    start();
    Push stranger;
    int status = 0;
    // A cookie that belongs to no session: connect reports an error and the HTTP status is 401.
    EXPECT_NE(stranger.open(sim->dxtrade_url(), "JSESSIONID=whatever", {}, &status), "");
    EXPECT_EQ(status, 401);
    // Only the fixture's own channel is open.
    EXPECT_EQ(sim->push_channel_count(), 1u);
}

// ------------------------------------------------------------- fault modes

SimOptions with_faults(const std::function<void(DxtradeFaults&)>& set) {
    // Starts from the quiet options, so the fault that `set` changes is the only difference.
    SimOptions options = quiet_options();
    set(options.faults);
    return options;
}

TEST_F(PushTest, BatchedFramesCarrySeveralMessages) {
    start(with_faults([](DxtradeFaults& f) { f.batch_frames = 4; }));
    EXPECT_EQ(burst_types(push), BURST);
    EXPECT_EQ(push.reader.errors, 0);
    // Fewer frames than messages shows that some frames carried more than one message.
    EXPECT_LT(push.frames.size(), push.messages.size());
    // A fresh reader replays the frames one at a time, and each feed returns the messages that
    // frame completed. The largest of these counts must equal batch_frames.
    AtmosphereReader again;
    std::size_t most = 0;
    for (const std::string& frame : push.frames) most = std::max(most, again.feed(frame).size());
    EXPECT_EQ(most, 4u);
}

TEST_F(PushTest, SplitFramesCutInsideTheLengthDigits) {
    start(with_faults([](DxtradeFaults& f) {
        f.split_frames = true;
        f.split_chunk = 7;
        f.non_ascii = true;
    }));
    EXPECT_EQ(burst_types(push), BURST);
    EXPECT_EQ(push.reader.errors, 0);
    // The first frame holds only the first digit of the handshake's length prefix, so the reader
    // must buffer until the bar arrives.
    EXPECT_EQ(push.frames[0], "4");  // the handshake's "41" is cut after its first digit
    EXPECT_GT(push.frames.size(), 3 * push.messages.size());
    // No message arrived whole in one frame.
    for (const std::string& frame : push.frames) EXPECT_LE(utf16_units(frame), 14u);
    // The four-byte emoji may be cut between frames; the reader waits for all of its bytes before
    // counting it.
    const json& instrument = push.last("INSTRUMENTS")->at("body")[0];
    EXPECT_NE(instrument["description"].get<std::string>().find("\U0001F4C8"), std::string::npos);
}

TEST_F(PushTest, NonAsciiDescriptionsCountUtf16Units) {
    start(with_faults([](DxtradeFaults& f) { f.non_ascii = true; }));
    const std::string* frame = nullptr;
    // Keeps the last frame that mentions INSTRUMENTS.
    for (const std::string& f : push.frames)
        if (f.find("\"INSTRUMENTS\"") != std::string::npos) frame = &f;
    ASSERT_NE(frame, nullptr);
    const auto bar = frame->find('|');
    const std::size_t prefix = std::stoul(frame->substr(0, bar));
    const std::string message = frame->substr(bar + 1);
    EXPECT_EQ(prefix, utf16_units(message));
    // Each "é" is two UTF-8 bytes but one UTF-16 unit, so the prefix is smaller than the byte
    // size.
    EXPECT_LT(prefix, message.size());  // fewer UTF-16 units than UTF-8 bytes
    const json& body = push.last("INSTRUMENTS")->at("body");
    EXPECT_NE(body[0]["description"].get<std::string>().find("Soci\u00e9t\u00e9"), std::string::npos);
}

TEST_F(PushTest, GarbageAndCutMessagesAmongTheRealOnes) {
    start(with_faults([](DxtradeFaults& f) { f.garbage_frames = true; }));
    EXPECT_EQ(burst_types(push), BURST);  // every real message still arrives, in order
    EXPECT_EQ(push.reader.errors, 0);     // and the length prefixes stay in step
    std::size_t garbage = 0, cut = 0;
    for (const std::string& m : push.messages) {
        // Garbage is a whole, correctly framed message. A cut message starts like JSON but does
        // not parse, so neither kind becomes an envelope.
        if (m == "garbage|this is not json") ++garbage;
        else if (m.front() == '{' && !json::accept(m)) ++cut;
    }
    // Both counts are BURST.size() / 3 = 10 / 3 = 3.
    EXPECT_EQ(garbage, BURST.size() / 3);
    EXPECT_EQ(cut, BURST.size() / 3);
}

TEST_F(PushTest, ChannelClosedAfterNMessages) {
    SimOptions options = with_faults([](DxtradeFaults& f) { f.close_push_after = 5; });
    // Builds the server by hand because start() waits for SHORT_LOCATE_DESTINATIONS, the tenth
    // burst message, and the channel closes before that.
    sim = std::make_unique<SimServer>(options);
    ASSERT_TRUE(sim->start());
    http = std::make_unique<TestHttpClient>(sim->dxtrade_url());
    login = log_in(*http);
    ASSERT_EQ(push.open(sim->dxtrade_url(), http->cookie_header()), "");
    ASSERT_TRUE(push.read_until([&] { return push.client.closed(); }));
    EXPECT_EQ(push.envelopes.size(), 5u);
    EXPECT_TRUE(sim->log().wait_for(
        [](const auto& log) {
            return std::any_of(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == "push_close"; });
        },
        WAIT));
}

// Counts messages that are exactly "X", so the handshake is excluded.
std::size_t heartbeats(const Push& push) {
    return static_cast<std::size_t>(std::count(push.messages.begin(), push.messages.end(), "X"));
}

// Waits up to WAIT for any log entry of `kind`.
bool logged(SimServer& sim, const std::string& kind) {
    return sim.log().wait_for(
        [&](const auto& log) {
            return std::any_of(log.begin(), log.end(), [&](const LogEntry& e) { return e.kind == kind; });
        },
        WAIT);
}

// The timed drop takes the first channel that lives long enough, once: one
// its client closed sooner is passed over, and a channel of a new login
// outlives the drop time.
TEST_F(PushTest, DropAfterSecondsClosesTheFirstLongLivedChannelOnce) {
    SimOptions options = quiet_options();
    options.heartbeat = std::chrono::milliseconds(100);
    options.faults.drop_push_after = std::chrono::milliseconds(300);
    sim = std::make_unique<SimServer>(options);
    ASSERT_TRUE(sim->start());
    http = std::make_unique<TestHttpClient>(sim->dxtrade_url());
    login = log_in(*http);

    Push early;
    ASSERT_EQ(early.open(sim->dxtrade_url(), http->cookie_header()), "");
    // The client closes this channel before the drop time. Waiting for its push_close ensures the
    // drop cannot choose it.
    early.client.close();
    ASSERT_TRUE(logged(*sim, "push_close"));

    ASSERT_EQ(push.open(sim->dxtrade_url(), http->cookie_header()), "");
    ASSERT_TRUE(push.read_until([&] { return push.client.closed(); }));
    // The burst arrived in full before the drop closed the channel.
    EXPECT_TRUE(push.has("SHORT_LOCATE_DESTINATIONS"));

    TestHttpClient again_http(sim->dxtrade_url());
    ASSERT_EQ(log_in(again_http).answer.status, 200);
    Push again;
    ASSERT_EQ(again.open(sim->dxtrade_url(), again_http.cookie_header()), "");
    // Five heartbeats 100 ms apart: well past the drop time.
    ASSERT_TRUE(again.read_until([&] { return heartbeats(again) >= 5; }));
    EXPECT_FALSE(again.client.closed());

    std::vector<std::string> why;
    // Keeps the first word of each push_close entry. The early channel's client-side close also
    // logs one, and exactly one of these entries may say "dropped".
    for (const LogEntry& e : sim->log().entries("push_close")) why.push_back(e.text.substr(0, e.text.find(' ')));
    EXPECT_EQ(std::count(why.begin(), why.end(), "dropped"), 1) << ::testing::PrintToString(why);
}

// The timed silence mutes the first channel for good, heartbeats included,
// and leaves its socket open; a later channel is served as usual.
TEST_F(PushTest, SilentAfterSecondsMutesTheFirstChannelOnceAndKeepsItOpen) {
    SimOptions options = quiet_options();
    options.heartbeat = std::chrono::milliseconds(100);
    options.faults.silent_push_after = std::chrono::milliseconds(300);
    start(options);
    // start() already opened the channel that will be silenced; this waits until the silence takes
    // hold.
    ASSERT_TRUE(logged(*sim, "push_silent"));
    const LogEntry silenced = sim->log().entries("push_silent").at(0);

    TestHttpClient second_http(sim->dxtrade_url());
    const WebLogin second_login = log_in(second_http);
    ASSERT_EQ(second_login.answer.status, 200);
    Push second;
    ASSERT_EQ(second.open(sim->dxtrade_url(), second_http.cookie_header()), "");
    ASSERT_TRUE(second.read_type("SHORT_LOCATE_DESTINATIONS"));
    // A later broadcast must reach the second channel and must log nothing for the silent one.
    sim->push_message("QUOTE", R"([{"symbol":"ZZZ","bid":1.5}])");
    ASSERT_TRUE(second.read_type("QUOTE"));
    ASSERT_TRUE(second.read_until([&] { return heartbeats(second) >= 5; }));
    EXPECT_FALSE(second.client.closed());

    // Nothing went to the silent channel, and it was not closed.
    for (const LogEntry& e : sim->log().since(silenced.seq)) {
        if (e.kind == "frame" || e.kind == "push" || e.kind == "push_close") {
            EXPECT_NE(e.connection, silenced.connection) << e.kind << " " << e.text;
        }
    }
    // Both channels are still open.
    EXPECT_EQ(sim->push_channel_count(), 2u);
    EXPECT_FALSE(push.client.closed());
    // One silence only: the second channel lived past 300 ms but was not muted.
    EXPECT_EQ(sim->log().entries("push_silent").size(), 1u);
}

TEST_F(PushTest, PushedRawFramesAndMessagesReachTheClient) {
    start();
    // "{oops}" is exactly six units, so the reader stays in step. The message is not JSON and so
    // does not become an envelope.
    sim->push_frame("6|{oops}");
    sim->push_message("QUOTE", R"([{"symbol":"ZZZ","bid":1.5}])");
    ASSERT_TRUE(push.read_until([&] { return push.has("QUOTE"); }));
    EXPECT_NE(std::find(push.frames.begin(), push.frames.end(), "6|{oops}"), push.frames.end());
    EXPECT_EQ(push.reader.errors, 0);
    // A symbol outside the catalog still reaches the client.
    EXPECT_EQ(push.last("QUOTE")->at("body")[0]["symbol"], "ZZZ");
}

TEST_F(PushTest, SecureChannelWithATestCertificateAuthority) {
    testing::TestCertificates certs;
    ASSERT_TRUE(testing::make_test_certificates(certs));
    SimOptions options = quiet_options();
    options.tls_cert_file = certs.cert_file;
    options.tls_key_file = certs.key_file;
    start(options, certs.ca_file);
    // The server listens for TLS on the loopback address.
    EXPECT_EQ(sim->dxtrade_url().rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(burst_types(push), BURST);
    // With TLS, each cookie the login set must be marked Secure.
    for (const std::string& cookie : login.answer.headers_named("Set-Cookie"))
        EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;

    // Without trusting the test CA the handshake fails: certificates are checked.
    TestHttpClient untrusting(sim->dxtrade_url());  // the system trust store only
    EXPECT_NE(untrusting.request("GET", "/").error, "");
    testing::remove_test_certificates(certs);
}

}  // namespace
}  // namespace quorvane::sim::test
