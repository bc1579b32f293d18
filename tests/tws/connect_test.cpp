// Opening a session against a scripted fake TWS: the bytes of the handshake,
// the accepted and refused server versions, readiness whatever the order of
// the opening messages, and the errors of a refused, reset, silent or
// unwilling peer.
#include "ibkr/tws/client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake_tws.h"
#include "ibkr/tws/socket.h"

namespace quorvane::tws {
namespace {

using testing_support::connect_to;
using testing_support::eventually;
using testing_support::FakeTws;
using testing_support::Fields;
using testing_support::frame_of;
using testing_support::hex;
using testing_support::options_for;

// Runs `script` as the peer while the client connects.
template <typename Script>
Result<std::unique_ptr<TwsClient>> connect_with(FakeTws& tws, Script script, ConnectOptions options) {
    // The fake peer runs on its own thread because TwsClient::connect blocks until the opening
    // ends; the script runs only if accept succeeds, and join waits for it before returning, so
    // locals the script writes are complete when the test reads them.
    std::thread peer([&] {
        if (tws.accept()) script(tws);
    });
    auto result = TwsClient::connect(options);
    peer.join();
    return result;
}

// Same as above with the default options that point the client at the fake server.
template <typename Script>
Result<std::unique_ptr<TwsClient>> connect_with(FakeTws& tws, Script script) {
    return connect_with(tws, script, options_for(tws));
}

// Turns a result into text for comparisons and failure output; a success reads as "(connected)".
std::string error_text(const Result<std::unique_ptr<TwsClient>>& result) {
    return result.ok() ? std::string("(connected)") : result.error().message();
}

// Drives a complete opening: the client's handshake bytes, a two-field version reply of version
// and connection time, the start-API message the client sends, then next valid id and managed
// accounts. The start-API fields must carry client id 7 from options_for.
TEST(Connect, OffersTheVersionRangeAndStartsTheApiWithTheClientId) {
    FakeTws tws;
    std::string handshake;
    Fields start_api;
    auto client = connect_with(tws, [&](FakeTws& t) {
        handshake = t.read_handshake();
        t.send({"193", "20240102 09:30:00 China Standard Time"});
        start_api = t.read_message();
        t.send({"9", "1", "17"});
        t.send({"15", "1", "DU111,DU222,U333"});
    });
    ASSERT_TRUE(client.ok()) << error_text(client);
    EXPECT_EQ(hex(handshake), "41 50 49 00 00 00 00 09 76 31 30 30 2E 2E 31 39 33");
    EXPECT_EQ(start_api, (Fields{"71", "2", "7", ""}));
    TwsClient& c = **client;
    EXPECT_EQ(c.server_version(), 193);
    EXPECT_EQ(c.connection_time(), "20240102 09:30:00 China Standard Time");
    EXPECT_EQ(c.client_id(), 7);
    EXPECT_TRUE(c.is_connected());
    EXPECT_EQ(c.managed_accounts().value(), (std::vector<std::string>{"DU111", "DU222", "U333"}));
    // next_order_id hands out the server's id first and then one more per call: 17, then 18.
    EXPECT_EQ(c.next_order_id(), 17);
    EXPECT_EQ(c.next_order_id(), 18);
}

class AcceptedVersion : public ::testing::TestWithParam<int> {};

TEST_P(AcceptedVersion, Connects) {
    FakeTws tws;
    auto client = connect_to(tws, options_for(tws), GetParam());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), GetParam());
}

// 176 and 193 are the bounds of the supported range; 187 and 189 lie between them.
INSTANTIATE_TEST_SUITE_P(Versions, AcceptedVersion, ::testing::Values(176, 187, 189, 193),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

class RefusedVersion : public ::testing::TestWithParam<int> {};

TEST_P(RefusedVersion, FailsNamingTheVersion) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.send({std::to_string(GetParam()), "20240102 09:30:00 EST"});
        // Waiting for a message keeps the peer open until the client closes the socket after
        // refusing the version.
        t.read_message();  // nothing comes: the client closes
    });
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(error_text(client), "unsupported TWS server version " + std::to_string(GetParam()) +
                                      ": this client speaks 176..193");
}

// Versions on both sides of 176..193, including the neighbours 175 and 194.
INSTANTIATE_TEST_SUITE_P(Versions, RefusedVersion, ::testing::Values(100, 175, 194, 200, 201),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// Before the version reply, a frame that is not two fields is read past; after it, errors, order
// status and informational notices may come before and between the accounts and next-id messages,
// and the client must still become ready.
TEST(Connect, ReadyWhateverTheOrderOfTheOpeningMessages) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.send({"1", "2", "3"});  // not the two-field version reply: read past
        t.send({"187", "20240102 09:30:00 EST"});
        t.read_message();
        t.send({"15", "1", "DU111"});
        t.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
        t.send({"3", "5", "Submitted", "10", "90", "0", "1", "0", "0", "7", "", "0"});
        t.send({"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""});
        t.send({"9", "1", "1000"});
    });
    ASSERT_TRUE(client.ok()) << error_text(client);
    EXPECT_EQ((*client)->server_version(), 187);
    EXPECT_EQ((*client)->next_order_id(), 1000);
}

// The version reply arrives one byte per write, so the client must assemble frames across reads;
// the last write carries three frames, and the third, a second accounts list with two entries, is
// left for after connect returns.
TEST(Connect, HandshakeDeliveredOneByteAtATimeAndMessagesBehindIt) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        std::string bytes = frame_of({"193", "20240102 09:30:00 EST"});
        for (char c : bytes) t.send_raw(std::string_view(&c, 1));
        t.read_message();
        // The rest in one write, with a message after the two the client
        // waits for: the reader thread must pick that one up.
        t.send_raw(frame_of({"9", "1", "3"}) + frame_of({"15", "1", "DU111"}) + frame_of({"15", "1", "DU111,DU999"}));
    });
    ASSERT_TRUE(client.ok()) << error_text(client);
    // Polls because the third frame is taken up by the reader thread, not by connect itself.
    EXPECT_TRUE(eventually([&] { return (*client)->managed_accounts().value().size() == 2; }));
}

// Error 326 followed by a close must come back as a client-id conflict that names the id and keeps
// the TWS text.
TEST(Connect, ClientIdInUse) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.send({"193", "20240102 09:30:00 EST"});
        t.read_message();
        t.send({"4", "2", "-1", "326", "Unable to connect as the client id is already in use. Retry with a unique client id.", ""});
        t.close_connection();
    });
    EXPECT_EQ(error_text(client),
              "client id 7 is already in use: TWS error 326: Unable to connect as the client id is already in use. "
              "Retry with a unique client id.");
}

TEST(Connect, PeerClosingBeforeTheVersionReplyIsAConnectionReset) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.close_connection();
    });
    EXPECT_NE(error_text(client).find("connection reset"), std::string::npos) << error_text(client);
}

TEST(Connect, PeerClosingAfterStartApiIsAConnectionReset) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.send({"193", "20240102 09:30:00 EST"});
        t.read_message();
        t.send({"9", "1", "3"});
        t.close_connection();
    });
    EXPECT_NE(error_text(client).find("connection reset"), std::string::npos) << error_text(client);
    // The reset must also name what the client was still waiting for: the managed accounts, as the
    // next id had already arrived.
    EXPECT_NE(error_text(client).find("managed accounts"), std::string::npos) << error_text(client);
}

TEST(Connect, RefusedConnectionSaysConnectionRefused) {
    std::string address;
    {
        // Creating and destroying a fake server leaves an address with no listener, so connect
        // meets a refusal from the operating system.
        FakeTws closed;  // a port nobody listens on once this is gone
        address = closed.address();
    }
    ConnectOptions options;
    options.address = address;
    auto client = TwsClient::connect(options);
    EXPECT_EQ(error_text(client), "cannot connect to " + address + ": Connection refused");
}

TEST(Connect, SilentPeerTimesOut) {
    FakeTws tws;
    ConnectOptions options = options_for(tws);
    // A short timeout keeps the test quick; the peer reads the handshake and then sends nothing.
    options.handshake_timeout = std::chrono::milliseconds(200);
    auto client = connect_with(tws, [](FakeTws& t) { t.read_handshake(); }, options);
    EXPECT_NE(error_text(client).find("did not send the version reply in time"), std::string::npos)
        << error_text(client);
}

TEST(Connect, RedirectIsRefused) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        // A version reply whose first field is -1 is a redirect, which is refused with the target
        // quoted.
        t.send({"-1", "10.0.0.1:4001"});
    });
    EXPECT_NE(error_text(client).find("redirected the connection to \"10.0.0.1:4001\""), std::string::npos)
        << error_text(client);
}

TEST(Connect, OversizedFrameDuringTheHandshake) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        // Four 0xFF bytes as the length prefix announce a frame far beyond any limit; the error
        // must quote that length read as an unsigned 32-bit number.
        t.send_raw("\xFF\xFF\xFF\xFF");
    });
    EXPECT_NE(error_text(client).find("frame of 4294967295 bytes"), std::string::npos) << error_text(client);
}

TEST(Connect, UnreadableVersionReply) {
    FakeTws tws;
    auto client = connect_with(tws, [](FakeTws& t) {
        t.read_handshake();
        t.send({"v193", "20240102 09:30:00 EST"});
    });
    EXPECT_NE(error_text(client).find("unreadable version reply"), std::string::npos) << error_text(client);
}

TEST(Connect, InvalidAddresses) {
    // Each text fails for its own reason: empty, no colon, empty port, empty host, port 0, port
    // above 65535, a letter in the port, unbracketed IPv6. All share one message.
    for (const char* address : {"", "localhost", "localhost:", ":4002", "host:0", "host:65536", "host:40o2", "::1:4002"}) {
        ConnectOptions options;
        options.address = address;
        auto client = TwsClient::connect(options);
        EXPECT_EQ(error_text(client), std::string("invalid TWS address \"") + address + "\": expected host:port");
    }
}

TEST(Connect, BracketedIpv6Address) {
    // An IPv6 host must be bracketed; the brackets are stripped from the host.
    const auto endpoint = parse_address("[::1]:4002");
    ASSERT_TRUE(endpoint.ok());
    EXPECT_EQ(endpoint->host, "::1");
    EXPECT_EQ(endpoint->port, 4002);
}

}  // namespace
}  // namespace quorvane::tws
