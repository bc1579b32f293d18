// The control listener seen from outside: a quote sent as a line reaches the
// push channel and the TWS market data line exactly as given, the symbol
// then stays out of the random walk, and lines that are no command change
// nothing.
#include "sim/sim_fixture.h"
#include "sim/tws_wire.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// A line client of the test's own on a loopback port.
class LineClient {
public:
    ~LineClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next line without its end; nothing when none comes within WAIT.
    std::optional<std::string> read_line() {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

SimOptions control_options() {
    SimOptions options = quiet_options();
    options.control = true;
    options.tws_pnl_interval = std::chrono::hours(1);
    return options;
}

// REQ_MKT_DATA for a streaming stock line on SMART in USD.
TwsFields market_data_request(const std::string& req, const std::string& symbol) {
    return {"1", "11", req, "0", symbol, "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""};
}

class ControlTest : public SimSession {
protected:
    std::vector<json> quotes_of(const std::string& symbol, std::size_t from = 0) const {
        std::vector<json> out;
        for (std::size_t i = from; i < push.envelopes.size(); ++i) {
            const json& e = push.envelopes[i];
            if (e.value("type", "") == "QUOTE" && e["body"][0]["symbol"] == symbol) out.push_back(e["body"][0]);
        }
        return out;
    }
};

TEST_F(ControlTest, AQuoteReachesThePushChannelAndTheTwsLineExactlyThenTheSymbolStaysPut) {
    start(control_options());
    ASSERT_NE(sim->control_port(), 0);
    EXPECT_EQ(sim->control_address(), "127.0.0.1:" + std::to_string(sim->control_port()));
    ASSERT_EQ(api("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL","TSLA"],"symbolsToRemove":[]})").status, 200);
    ASSERT_TRUE(push.read_type("SUMMARY"));

    TwsWireClient tws;
    ASSERT_TRUE(tws.connect(sim->tws_port()));
    ASSERT_FALSE(tws.start(7).empty());
    tws.send(market_data_request("8001", "AAPL"));
    // The line's opening: parameters, data type, bid, ask, last, close.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(tws.read().has_value());

    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    const std::size_t before = push.envelopes.size();
    control.send("quote AAPL 190.10 190.12\n");
    EXPECT_EQ(control.read_line(), "ok");

    ASSERT_TRUE(push.read_until([&] { return !quotes_of("AAPL", before).empty(); }));
    const auto pushed = quotes_of("AAPL", before);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["bid"], 190.10);
    EXPECT_EQ(pushed[0]["ask"], 190.12);
    const auto bid = tws.read().value_or(TwsFields{});
    const auto ask = tws.read().value_or(TwsFields{});
    ASSERT_EQ(bid.size(), 7u);
    ASSERT_EQ(ask.size(), 7u);
    EXPECT_EQ((TwsFields{bid[0], bid[2], bid[3], bid[4]}), (TwsFields{"1", "8001", "1", "190.1"}));
    EXPECT_EQ((TwsFields{ask[0], ask[2], ask[3], ask[4]}), (TwsFields{"1", "8001", "2", "190.12"}));
    EXPECT_EQ(tws.read().value_or(TwsFields{}).at(3), "4");  // the last trade, unchanged

    // The market moves on; the held symbol does not: TSLA streams, AAPL is silent.
    const std::size_t after = push.envelopes.size();
    sim->step_market(5);
    ASSERT_TRUE(push.read_until([&] { return quotes_of("TSLA", after).size() >= 5; }));
    EXPECT_TRUE(quotes_of("AAPL", after).empty());
    EXPECT_FALSE(tws.read(std::chrono::milliseconds(200)).has_value());
    EXPECT_EQ(sim->quote("AAPL")->bid, 190.10);
    EXPECT_EQ(sim->quote("AAPL")->ask, 190.12);

    // The next command quote goes out as well, answered in order.
    control.send("quote AAPL 190.20 190.21\r\nrate 0\n");
    EXPECT_EQ(control.read_line(), "ok");
    EXPECT_EQ(control.read_line(), "ok");
    ASSERT_TRUE(push.read_until([&] { return !quotes_of("AAPL", after).empty(); }));
    EXPECT_EQ(quotes_of("AAPL", after).at(0)["bid"], 190.20);
    EXPECT_EQ(tws.read().value_or(TwsFields{"", "", "", "", ""}).at(4), "190.2");
}

struct Refused {
    const char* line;
    const char* answer;
};

TEST_F(ControlTest, LinesThatAreNoCommandAreAnsweredAndChangeNothing) {
    start(control_options());
    const Refused cases[] = {
        {"", "error: Empty command"},
        {"buy AAPL 100", "error: Unknown command buy (quote, rate)"},
        {"quote AAPL 190.10", "error: Usage: quote SYMBOL BID ASK"},
        {"quote AAPL 190.10 x", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote AAPL 190.10 1e3", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote AAPL nan 190.12", "error: Usage: quote SYMBOL BID ASK (prices as decimals)"},
        {"quote ZZZZ 1.00 1.01", "error: Unknown symbol ZZZZ"},
        {"quote AAPL 190.12 190.10", "error: Need 0 < bid <= ask"},
        {"quote AAPL 0 190.10", "error: Need 0 < bid <= ask"},
        {"rate -1", "error: Usage: rate STEPS_PER_SECOND (0..100000)"},
        {"rate 1 2", "error: Usage: rate STEPS_PER_SECOND (0..100000)"},
    };
    const Quote before = *sim->quote("AAPL");
    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    for (const Refused& c : cases) {
        control.send(std::string(c.line) + "\n");
        EXPECT_EQ(control.read_line(), std::string(c.answer)) << c.line;
    }
    EXPECT_EQ(sim->quote("AAPL")->bid, before.bid);
    // A refused quote holds nothing: the walk still moves the symbol.
    sim->step_market(20);
    EXPECT_NE(sim->quote("AAPL")->bid, before.bid);
}

TEST_F(ControlTest, AnOverlongLineEndsTheConnection) {
    start(control_options());
    LineClient control;
    ASSERT_TRUE(control.connect(sim->control_port()));
    control.send(std::string(10000, 'x'));
    EXPECT_FALSE(control.read_line().has_value());
    // The listener itself goes on.
    LineClient next;
    ASSERT_TRUE(next.connect(sim->control_port()));
    next.send("rate 0\n");
    EXPECT_EQ(next.read_line(), "ok");
}

TEST(ControlOff, NoListenerUnlessAsked) {
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(sim.control_port(), 0);
    EXPECT_EQ(sim.control_address(), "");
    // The in-process form works all the same.
    EXPECT_EQ(sim.control("quote AAPL 190.10 190.12"), "ok");
    EXPECT_EQ(sim.quote("AAPL")->bid, 190.10);
}

}  // namespace
}  // namespace quorvane::sim::test
