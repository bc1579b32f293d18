// The stream thread against a real WebSocket server on loopback: a channel
// that goes quiet is found dead after two announced heartbeat intervals
// (plus the grace), pings keep it alive, and a server that closes (with a
// close frame or by dropping the connection) ends the stream at once; every
// end is said by a StreamLost, and then the event channel closes.
#include <sys/socket.h>

// Asio and Beast are compiled once, in quorvane_boost_net, which the test
// program links through the core library: this file must read their headers
// the same way (declarations only), or the program holds two versions.
#ifndef BOOST_ASIO_SEPARATE_COMPILATION
#define BOOST_ASIO_SEPARATE_COMPILATION
#endif
#ifndef BOOST_BEAST_SEPARATE_COMPILATION
#define BOOST_BEAST_SEPARATE_COMPILATION
#endif
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dxtrade/push_channel.h"
#include "dxtrade/streamer.h"

namespace quorvane::dxtrade {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string UUID = "a1b2c3d4-e5f6-4789-9abc-def012345678";
const std::string QUOTE = R"({"type":"QUOTE","body":[{"symbol":"AAPL","bid":1.5,"ask":1.6}]})";

std::string framed(const std::string& message) { return std::to_string(message.size()) + "|" + message; }

// How the server carries on after its frames.
enum class Then {
    Silent,      // sends nothing more; answers the client's close
    PingsFirst,  // pings every 100 ms for PING_PHASE, then silent
    Close,       // a close frame
    Drop,        // ends the TCP connection without a close frame
};
constexpr auto PING_PHASE = 1200ms;

// One push channel served on 127.0.0.1: accepts one connection, sends the
// frames given, then does what `then` says.
class LoopbackPush {
public:
    LoopbackPush(std::vector<std::string> frames, Then then)
        : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, frames = std::move(frames), then] { serve(frames, then); });
    }
    ~LoopbackPush() {
        // A test that failed before its stream ended must not hang here.
        if (!accepted_) {
            try {
                tcp::socket nudge(io_);
                nudge.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
            } catch (const std::exception&) {
                // The server has gone already.
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        }
        thread_.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve(const std::vector<std::string>& frames, Then then) {
        try {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            accepted_ = true;
            websocket::stream<tcp::socket> ws(std::move(socket));
            // The destructor may shut the connection down while it is open,
            // never after (the descriptor could be another one's by then).
            struct Forget {
                LoopbackPush& self;
                ~Forget() {
                    std::lock_guard lock(self.mutex_);
                    self.fd_ = -1;
                }
            } forget{*this};
            {
                std::lock_guard lock(mutex_);
                fd_ = beast::get_lowest_layer(ws).native_handle();
            }
            ws.accept();
            ws.text(true);
            for (const std::string& frame : frames) ws.write(net::buffer(frame));
            if (then == Then::Drop) {
                beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both);
                return;
            }
            if (then == Then::Close) {
                ws.close(websocket::close_code::normal);
                return;
            }
            if (then == Then::PingsFirst) {
                for (auto end = Clock::now() + PING_PHASE; Clock::now() < end;) {
                    ws.ping({});
                    std::this_thread::sleep_for(100ms);
                }
            }
            // Silent: reading only, so the client's close is answered.
            beast::flat_buffer buffer;
            for (;;) ws.read(buffer);
        } catch (const std::exception&) {
            // The client went away, or the test is over.
        }
    }

    net::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::atomic<bool> accepted_{false};
    std::mutex mutex_;
    int fd_ = -1;  // GUARDED_BY(mutex_)
    std::thread thread_;
};

struct Ended {
    std::vector<std::string> events;  // in order; a StreamLost as "lost: {reason}"
    Clock::duration after{};          // from start() to the StreamLost
    bool closed = false;              // the event channel closed after it
};

// Opens the channel, takes the handshake frame as connect would, starts the
// streamer and collects its events until the channel closes.
Ended run_stream(const LoopbackPush& server, LivenessTiming timing) {
    Ended ended;
    auto channel = open_push_channel(server.base_url(), "", TlsTrust{});
    EXPECT_TRUE(channel.ok()) << channel.error().message();
    if (!channel.ok()) return ended;
    PushRead handshake = read_push(*channel);
    EXPECT_EQ(handshake.frame.tracking_id, UUID);
    channel->heartbeat_interval = handshake.frame.heartbeat_interval;

    DxTradeStreamer streamer(std::move(channel).value(), nullptr, timing);
    const auto started_at = Clock::now();
    auto started = std::move(streamer).start();
    EXPECT_TRUE(started.ok());
    if (!started.ok()) return ended;
    started->thread.detach();
    BrokerEvent event;
    for (;;) {
        RecvStatus status = started->events.recv_for(event, 20s);
        if (status == RecvStatus::Closed) {
            ended.closed = true;
            break;
        }
        if (status == RecvStatus::Empty) break;  // the failure shows in the checks
        if (auto* lost = std::get_if<StreamLost>(&event)) {
            ended.after = Clock::now() - started_at;
            ended.events.push_back("lost: " + lost->reason);
        } else if (std::holds_alternative<QuoteUpdated>(event)) {
            ended.events.push_back("quote");
        } else if (!std::holds_alternative<Heartbeat>(event)) {
            ended.events.push_back("other");
        }
    }
    return ended;
}

TEST(PushLiveness, AQuietChannelIsDeadAfterTwoIntervalsAndTheGrace) {
    // 300 ms announced, 200 ms grace: dead after 800 ms without a frame.
    LoopbackPush server({framed(UUID + "|300|X|"), framed(QUOTE)}, Then::Silent);
    Ended ended = run_stream(server, LivenessTiming{60000ms, 200ms});
    EXPECT_THAT(ended.events, ::testing::ElementsAre("quote", "lost: no data from the platform for 1 s"));
    EXPECT_GE(ended.after, 800ms);
    EXPECT_TRUE(ended.closed);
}

TEST(PushLiveness, WithoutAnAnnouncedIntervalTheDefaultApplies) {
    // "0": no heartbeat announced; the (shortened) default of 400 ms holds.
    LoopbackPush server({framed(UUID + "|0|X|")}, Then::Silent);
    Ended ended = run_stream(server, LivenessTiming{400ms, 0ms});
    EXPECT_THAT(ended.events, ::testing::ElementsAre("lost: no data from the platform for 1 s"));
    EXPECT_GE(ended.after, 800ms);
    EXPECT_TRUE(ended.closed);
}

TEST(PushLiveness, PingsKeepTheChannelAlive) {
    // 200 ms announced, no grace: 400 ms without a frame would be dead, but
    // pings come every 100 ms for 1.2 s.
    LoopbackPush server({framed(UUID + "|200|X|")}, Then::PingsFirst);
    Ended ended = run_stream(server, LivenessTiming{60000ms, 0ms});
    EXPECT_THAT(ended.events, ::testing::ElementsAre("lost: no data from the platform for 1 s"));
    EXPECT_GE(ended.after, PING_PHASE);
    EXPECT_TRUE(ended.closed);
}

TEST(PushLiveness, AServerThatClosesEndsTheStreamAtOnce) {
    for (Then then : {Then::Close, Then::Drop}) {
        LoopbackPush server({framed(UUID + "|60000|X|"), framed(QUOTE)}, then);
        Ended ended = run_stream(server, LivenessTiming{});
        EXPECT_THAT(ended.events, ::testing::ElementsAre("quote", "lost: push channel closed by the platform"))
            << (then == Then::Close ? "close frame" : "dropped");
        EXPECT_TRUE(ended.closed);
    }
}

}  // namespace
}  // namespace quorvane::dxtrade
