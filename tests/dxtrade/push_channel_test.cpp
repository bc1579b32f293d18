// The push channel above the WebSocket, with a scripted socket: the URL and
// upgrade headers, the first burst (tracking id rules, the accounts drain,
// an early close, the heartbeat interval), the stream thread's loop (events
// in order, heartbeats, a receiver that has gone, the closing frame, the
// StreamLost that ends it) and the settings message.
#include "dxtrade/push_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "dxtrade/streamer.h"

namespace quorvane::dxtrade {
namespace {

// Two distinct well-formed tracking ids, so a test can tell which handshake the first burst kept.
const std::string UUID_A = "a1b2c3d4-e5f6-4789-9abc-def012345678";
const std::string UUID_B = "00000000-1111-4222-8333-444444444444";

// Plays back a list of reads; when they run out it reports a closed
// connection, so a loop under test always ends.
class ScriptedSocket : public WsSocket {
public:
    // The log is shared through a shared_ptr, so a test can still read it after the channel (and
    // the socket inside it) has been moved into a streamer.
    struct Log {
        std::vector<std::string> writes;
        // Each set_read_timeout call is recorded in order: tests read front() for the handshake
        // timeout and back() for the stream timeout.
        std::vector<std::chrono::milliseconds> timeouts;
        int closes = 0;
        // Counts every read_before call, including the one that finds the script empty, so a test
        // can prove that nothing was read after an end.
        std::size_t reads = 0;
    };

    // The script is consumed front to back, one entry per read.
    ScriptedSocket(std::deque<WsRead> script, std::shared_ptr<Log> log)
        : script_(std::move(script)), log_(std::move(log)) {}

    void set_read_timeout(std::chrono::milliseconds timeout) override { log_->timeouts.push_back(timeout); }
    // The deadline is ignored and each call returns the next scripted read at once, so a TimedOut
    // entry stands for a read that reached its deadline.
    WsRead read_before(std::chrono::steady_clock::time_point) override {
        ++log_->reads;
        // An exhausted script reads as a close, so an empty script ends the loop on its first
        // read.
        if (script_.empty()) return {WsReadKind::Closed, {}};
        WsRead next = std::move(script_.front());
        script_.pop_front();
        return next;
    }
    // Every write is recorded and succeeds with a default Status.
    Status write_text(std::string_view text) override {
        log_->writes.emplace_back(text);
        return {};
    }
    void close() override { ++log_->closes; }
    // Returns a default time point unless throw_on_control was called; in that case the exception
    // leaves from inside the stream thread's reader.
    std::chrono::steady_clock::time_point last_control_frame() const override {
        if (throw_on_control_) throw std::runtime_error("control frame check failed");
        return {};
    }
    void throw_on_control() { throw_on_control_ = true; }

private:
    std::deque<WsRead> script_;
    std::shared_ptr<Log> log_;
    bool throw_on_control_ = false;
};

// A Text entry may hold one framed message, several framed messages joined together, or a bare
// handshake.
WsRead text(std::string message) { return {WsReadKind::Text, std::move(message)}; }
WsRead timed_out() { return {WsReadKind::TimedOut, {}}; }

// "<length>|<message>" for ASCII messages.
std::string framed(const std::string& message) { return std::to_string(message.size()) + "|" + message; }

// ACCOUNTS names 1000001 as current and lists it with 2000001, giving two accounts; POSITIONS and
// ORDERS belong to 1000001, which is the id the snapshot is queried by.
const std::string ACCOUNTS = framed(
    R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":1000001,"paperMoney":true},)"
    R"("availableAccounts":[{"id":1000001,"paperMoney":true},{"id":2000001,"paperMoney":false}]}})");
const std::string POSITIONS = framed(
    R"({"type":"POSITIONS","accountId":1000001,"body":[{"uid":"7","quantity":100.0,"symbol":"AAPL",)"
    R"("positionKey":{"instrumentId":"1","positionCode":"7"}}]})");
const std::string ORDERS = framed(R"({"type":"ORDERS","accountId":1000001,"body":[{"orderId":5,"status":"WORKING"}]})");
// One body element, so QUOTE yields exactly one quote event.
const std::string QUOTE = framed(R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1.5,"ask":1.6}]})");

// Puts a ScriptedSocket into a default PushChannel and keeps the log for the checks.
struct Fixture {
    std::shared_ptr<ScriptedSocket::Log> log = std::make_shared<ScriptedSocket::Log>();
    PushChannel channel;

    explicit Fixture(std::deque<WsRead> script) {
        channel.socket = std::make_unique<ScriptedSocket>(std::move(script), log);
    }
};

// push_url maps https to wss, keeps host, port and path, and appends the fixed Atmosphere query;
// push_host drops the scheme and path but keeps an explicit port.
TEST(PushUrl, SchemeHostAndOrigin) {
    EXPECT_EQ(push_url("https://dx.example:8443/base"),
              "wss://dx.example:8443/base/client/connector?X-Atmosphere-tracking-id=0"
              "&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
              "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"
              "&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false");
    // The first 38 characters are enough to show that http maps to ws and that an empty path
    // becomes /client/connector.
    EXPECT_EQ(push_url("http://127.0.0.1:8765").substr(0, 38), "ws://127.0.0.1:8765/client/connector?X");
    EXPECT_EQ(push_host("https://dx.example:8443/base"), "dx.example:8443");
    EXPECT_EQ(push_host("https://dx.example"), "dx.example");

    // Both the order and the values of the headers are checked, except Sec-WebSocket-Key, whose
    // value is not checked.
    HeaderList headers = upgrade_headers("https://dx.example:8443", "S=1");
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) names.push_back(name);
    EXPECT_THAT(names, ::testing::ElementsAre("Host", "Cookie", "Origin", "Connection", "Upgrade",
                                              "Sec-WebSocket-Version", "Sec-WebSocket-Key"));
    EXPECT_EQ(headers[0].second, "dx.example:8443");
    EXPECT_EQ(headers[1].second, "S=1");
    EXPECT_EQ(headers[2].second, "https://dx.example:8443");
    EXPECT_EQ(headers[3].second, "Upgrade");
    EXPECT_EQ(headers[4].second, "websocket");
    EXPECT_EQ(headers[5].second, "13");
}

TEST(PushUrl, WsAddresses) {
    // The fragment is dropped while the query stays in the target.
    auto a = parse_ws_url("wss://dx.example:8443/base/client/connector?x=1#frag");
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(a->tls);
    EXPECT_EQ(a->host, "dx.example");
    EXPECT_EQ(a->port, "8443");
    EXPECT_EQ(a->target, "/base/client/connector?x=1");
    // The brackets are stripped from the IPv6 host, ws without a port takes 80, and a bare query
    // gets "/" before it.
    auto b = parse_ws_url("ws://[::1]?q");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->host, "::1");
    EXPECT_EQ(b->port, "80");
    EXPECT_EQ(b->target, "/?q");
    // The rejected URLs are, in order: an unsupported scheme, an empty host, port 0, a port above
    // 65535, a port with a non-digit, and an unclosed bracket.
    for (const char* bad : {"ftp://h/", "ws:///x", "ws://h:0/", "ws://h:99999/", "ws://h:8a/", "wss://[::1/"}) {
        EXPECT_FALSE(parse_ws_url(bad).ok()) << bad;
    }
}

// Trace: the framed UUID_A handshake comes first; a timeout is skipped; ACCOUNTS and POSITIONS in
// one read start the drain; UUID_B's handshake is ignored; ORDERS is applied; the next read finds
// the script empty.
TEST(FirstBurst, ReadsUntilTheAccountsDrainEnds) {
    Fixture f({text(framed(UUID_A + "|0|X|")), timed_out(), text(ACCOUNTS + POSITIONS), text(UUID_B + "|0|X|"),
               text(ORDERS)});
    PushSnapshot snapshot;
    FirstBurst burst = read_first_burst(f.channel, &snapshot);
    EXPECT_EQ(burst.state.status, "Connected");
    EXPECT_EQ(burst.tracking_id, UUID_A);  // a second id during the drain is not taken
    ASSERT_EQ(burst.state.accounts.size(), 2u);
    EXPECT_EQ(burst.state.current_account_id(), "1000001");
    ASSERT_EQ(burst.state.positions.size(), 1u);
    ASSERT_EQ(burst.state.orders.size(), 1u);
    EXPECT_EQ(snapshot.positions(std::string("1000001")).size(), 1u);
    EXPECT_EQ(f.log->timeouts.front(), HANDSHAKE_READ_TIMEOUT);
    EXPECT_EQ(f.log->closes, 0);  // the channel is handed back open
    // The kept handshake said 0, which is stored as a zero interval rather than as absent.
    EXPECT_EQ(f.channel.heartbeat_interval, std::chrono::milliseconds{0});
}

TEST(FirstBurst, TrackingIdRules) {
    {
        // Before the accounts: the last one wins.
        // The heartbeat interval comes with the id taken.
        Fixture f({text(UUID_A + "|30000|X|"), text(UUID_B + "|45000|X|"), text(ACCOUNTS)});
        // UUID_B is the later of the two handshakes before ACCOUNTS.
        EXPECT_EQ(read_first_burst(f.channel, nullptr).tracking_id, UUID_B);
        EXPECT_EQ(f.channel.heartbeat_interval, std::chrono::milliseconds{45000});
    }
    {
        // None before the accounts: the drain's first one is taken.
        Fixture f({text(ACCOUNTS), text(UUID_B + "|45000|X|"), text(UUID_A + "|30000|X|")});
        // UUID_A arrives second in the drain, so both it and its 30000 are dropped.
        EXPECT_EQ(read_first_burst(f.channel, nullptr).tracking_id, UUID_B);
        EXPECT_EQ(f.channel.heartbeat_interval, std::chrono::milliseconds{45000});
    }
    {
        // A close before anything: an empty state, still "Connected".
        Fixture f({});
        // The first read finds the script empty and reads as Closed.
        FirstBurst burst = read_first_burst(f.channel, nullptr);
        EXPECT_EQ(burst.tracking_id, "");
        EXPECT_TRUE(burst.state.accounts.empty());
        EXPECT_EQ(burst.state.status, "Connected");
        // With no handshake read, the interval stays absent, unlike the explicit 0 in the first
        // test.
        EXPECT_EQ(f.channel.heartbeat_interval, std::nullopt);
    }
}

// The unframed handshake carries a non-zero interval, yet the burst must still go on to read
// ACCOUNTS and POSITIONS after it.
TEST(FirstBurst, HandshakeWithHeartbeatIntervalDoesNotHoldTheBurstBack) {
    // The handshake without a length prefix but with a heartbeat interval.
    Fixture f({text(UUID_A + "|60000|X|"), text(ACCOUNTS), text(POSITIONS)});
    FirstBurst burst = read_first_burst(f.channel, nullptr);
    EXPECT_EQ(burst.tracking_id, UUID_A);
    EXPECT_EQ(burst.state.accounts.size(), 2u);
    EXPECT_EQ(burst.state.positions.size(), 1u);
    EXPECT_EQ(f.channel.heartbeat_interval, std::chrono::milliseconds{60000});
}

// Drains every event already queued, without waiting, and names each one; a StreamLost carries its
// reason so tests compare the full text.
std::vector<std::string> kinds(Receiver<BrokerEvent>& receiver) {
    std::vector<std::string> out;
    BrokerEvent event;
    while (receiver.try_recv(event) == RecvStatus::Value) {
        if (std::holds_alternative<QuoteUpdated>(event)) out.push_back("quote");
        else if (std::holds_alternative<Heartbeat>(event)) out.push_back("heartbeat");
        else if (std::holds_alternative<OrdersUpdated>(event)) out.push_back("orders");
        else if (std::holds_alternative<PositionsUpdated>(event)) out.push_back("positions");
        else if (auto* lost = std::get_if<StreamLost>(&event)) out.push_back("lost: " + lost->reason);
        else out.push_back("other");
    }
    return out;
}

// Trace: QUOTE gives a quote; the timeout gives a heartbeat; the binary frame gives nothing;
// ORDERS and POSITIONS in one read give two events in message order; the empty script then reads
// as Closed.
TEST(Stream, EventsInOrderHeartbeatsAndACloseFrameAtTheEnd) {
    Fixture f({text(QUOTE), timed_out(), {WsReadKind::Binary, "x"}, text(ORDERS + POSITIONS)});
    PushSnapshot snapshot;
    auto [sender, receiver] = make_channel<BrokerEvent>();
    // The loop runs on this thread, so the call returns only after the stream has ended.
    stream_push_channel(f.channel, sender, &snapshot);
    EXPECT_THAT(kinds(receiver), ::testing::ElementsAre("quote", "heartbeat", "orders", "positions",
                                                        "lost: push channel closed by the platform"));
    EXPECT_EQ(f.log->closes, 1);
    EXPECT_EQ(snapshot.orders(std::string("1000001")).size(), 1u);
    EXPECT_EQ(snapshot.positions(std::string("1000001")).size(), 1u);
}

TEST(Stream, EveryEndIsSaidByAStreamLostAsTheLastEvent) {
    struct Case {
        WsRead end;
        std::string said;
    };
    // A Failed read's text is appended to "push channel error: ".
    std::vector<Case> cases = {
        {{WsReadKind::Closed, {}}, "lost: push channel closed by the platform"},
        {{WsReadKind::Failed, "Connection reset by peer"}, "lost: push channel error: Connection reset by peer"},
        {{WsReadKind::Failed, "message too big"}, "lost: push channel error: message too big"},
    };
    for (const Case& c : cases) {
        // The second QUOTE stays unread because the loop stops at the end read.
        Fixture f({text(QUOTE), c.end, text(QUOTE)});
        auto [sender, receiver] = make_channel<BrokerEvent>();
        stream_push_channel(f.channel, sender, nullptr);
        EXPECT_THAT(kinds(receiver), ::testing::ElementsAre("quote", c.said));
        EXPECT_EQ(f.log->reads, 2u) << c.said;  // nothing is read after the end
        EXPECT_EQ(f.log->closes, 1) << c.said;
    }
}

// The receiver is destroyed before the loop starts, so the first event the loop produces cannot be
// delivered.
TEST(Stream, EndsAtTheNextEventOrHeartbeatOnceTheReceiverIsGone) {
    for (bool heartbeat_first : {true, false}) {
        Fixture f({heartbeat_first ? timed_out() : text(QUOTE), text(QUOTE), text(QUOTE)});
        auto [sender, receiver] = make_channel<BrokerEvent>();
        { auto gone = std::move(receiver); }
        stream_push_channel(f.channel, sender, nullptr);
        // The one event from the first read cannot be delivered, which stops the loop before a
        // second read, and close() still runs once.
        EXPECT_EQ(f.log->reads, 1u) << heartbeat_first;
        EXPECT_EQ(f.log->closes, 1) << heartbeat_first;
    }
}

TEST(Stream, StartRunsTheLoopOnItsOwnThreadAndClosesTheChannel) {
    Fixture f({text(QUOTE), text(QUOTE)});
    // The log pointer is copied because the channel, socket included, is moved into the streamer
    // on the next line.
    auto log = f.log;
    DxTradeStreamer streamer(std::move(f.channel), nullptr);
    // start() consumes the streamer and hands back the thread and the event receiver; the stream
    // timeout is checked before the join.
    auto started = std::move(streamer).start();
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(log->timeouts.back(), STREAM_READ_TIMEOUT);
    started->thread.join();
    EXPECT_THAT(kinds(started->events),
                ::testing::ElementsAre("quote", "quote", "lost: push channel closed by the platform"));
    BrokerEvent event;
    // After the StreamLost, the sending side is gone, so try_recv reports Closed rather than
    // Empty.
    EXPECT_EQ(started->events.try_recv(event), RecvStatus::Closed);
    EXPECT_EQ(log->closes, 1);
}

// The exception from last_control_frame leaves the reader and is reported as a StreamLost prefixed
// "push-reader thread failed: "; the scripted QUOTE never becomes an event.
TEST(Stream, AFailureThatEscapesTheReaderIsSaidToo) {
    Fixture f({text(QUOTE)});
    // The cast holds because the Fixture put a ScriptedSocket there.
    static_cast<ScriptedSocket&>(*f.channel.socket).throw_on_control();
    DxTradeStreamer streamer(std::move(f.channel), nullptr);
    auto started = std::move(streamer).start();
    ASSERT_TRUE(started.ok());
    started->thread.join();
    EXPECT_THAT(kinds(started->events),
                ::testing::ElementsAre("lost: push channel error: push-reader thread failed: "
                                       "control frame check failed"));
    BrokerEvent event;
    EXPECT_EQ(started->events.try_recv(event), RecvStatus::Closed);
}

// The pairs go under body.settings, with type after body; the key passes through unchanged, space
// included.
TEST(Settings, MessageText) {
    EXPECT_EQ(settings_message({{"DEFAULT_ORDER_ROUTE_1000002 STOCK", "SMART"}}),
              R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_1000002 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
    Fixture f({});
    // Writing the settings sends exactly one text frame, matching what settings_message builds.
    ASSERT_TRUE(write_user_settings(f.channel, {{"K", "V"}}).ok());
    EXPECT_THAT(f.log->writes, ::testing::ElementsAre(R"({"body":{"settings":{"K":"V"}},"type":"SAVE_USER_SETTINGS"})"));
}

}  // namespace
}  // namespace quorvane::dxtrade
