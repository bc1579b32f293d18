// The IBKR connector against the simulated TWS in-process: a simulator with
// frozen prices and a fast P&L timer, configurations pointing at it, waits
// on the session's events with generous deadlines, and a capture of the
// connector's standard-error lines as they are written.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ibkr/connect.h"
#include "quorvane/broker.h"
#include "quorvane/config.h"
#include "quorvane_sim/sim_server.h"

namespace quorvane::ibkr_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: only reached when something is broken.
inline constexpr auto PATIENCE = 20s;

inline sim::SimOptions sim_options() {
    sim::SimOptions options;
    options.quote_rate = 0;  // prices move only when a test moves them
    options.dxtrade = false;
    options.tws_pnl_interval = 50ms;
    return options;
}

// The client's time limits made generous, the streams' pace as given.
inline ibkr::ConnectTuning tuning(ibkr::StreamTiming streams = {}) {
    ibkr::ConnectTuning t;
    t.client.handshake_timeout = PATIENCE;
    t.client.request_timeout = PATIENCE;
    t.client.cancel_reply_timeout = PATIENCE;
    t.client.symbol_search_spacing = 0ms;
    t.streams = streams;
    return t;
}

// The streams wait on TWS, not on a timer: only the safety refresh is
// timed, and at its usual pace it stays out of the tests' way.
inline ibkr::StreamTiming fast_streams() { return ibkr::StreamTiming{}; }

// The client id the next connect will use with that base.
inline int32_t next_client_id(int32_t base = ibkr::DEFAULT_CLIENT_ID_BASE) {
    return base + ibkr::CLIENT_ID_OFFSET.load();
}

// Standard error sent through a pipe while it lives: every line with the
// time it was read. Restores the original descriptor at the end.
class StderrLines {
public:
    StderrLines() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        saved_ = ::dup(2);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        read_fd_ = fds[0];
        reader_ = std::thread([this] { read_lines(); });
    }
    ~StderrLines() {
        ::dup2(saved_, 2);  // the pipe's last writer goes: the reader sees the end
        ::close(saved_);
        reader_.join();
        ::close(read_fd_);
    }

    // When `line` was first read at or after `since`, waiting at most
    // `timeout` for it. (Threads of an earlier session may still write.)
    std::optional<Clock::time_point> wait_for(const std::string& line, Clock::duration timeout,
                                              Clock::time_point since = {}) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> seen;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& [text, at] : lines_)
                if (text == line && at >= since) return (seen = at).has_value();
            return false;
        });
        return seen;
    }

    // The lines read at or after `since`.
    std::vector<std::string> lines(Clock::time_point since = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [text, at] : lines_)
            if (at >= since) out.push_back(text);
        return out;
    }

private:
    void read_lines() {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            const auto now = Clock::now();
            partial.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                lines_.emplace_back(partial.substr(0, end), now);
                partial.erase(0, end + 1);
            }
            changed_.notify_all();
        }
    }

    int saved_ = -1;
    int read_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Clock::time_point>> lines_;
};

class IbkrAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<sim::SimServer>(sim_options());
        ASSERT_TRUE(sim->start());
    }

    Config config(std::optional<std::string> account = std::nullopt, bool allow_live = false) const {
        Config c;
        c.broker.broker_type = BrokerType::Ibkr;
        c.broker.gateway_address = sim->tws_address();
        c.account.id = std::move(account);
        c.account.allow_live = allow_live;
        return c;
    }

    // A session, or a test failure and nothing.
    std::optional<BrokerSession> connect(const Config& c, ibkr::StreamTiming streams = fast_streams()) {
        auto session = ibkr::connect(c, tuning(streams));
        if (!session) {
            ADD_FAILURE() << "connect failed: " << session.error().to_string();
            return std::nullopt;
        }
        return std::move(session).value();
    }

    // Waits for the first event satisfying `wanted`, dropping those before
    // it; nothing when the deadline passes or the channel closes first.
    template <typename Event>
    std::optional<Event> wait_event(Receiver<BrokerEvent>& events, std::function<bool(const Event&)> wanted,
                                    Clock::duration timeout = PATIENCE) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return std::nullopt;
            BrokerEvent event;
            const RecvStatus status = events.recv_for(event, left);
            if (status == RecvStatus::Closed) return std::nullopt;
            if (status != RecvStatus::Value) continue;
            if (auto* e = std::get_if<Event>(&event); e && wanted(*e)) return std::move(*e);
        }
    }

    // True when every sender of the channel is gone within `timeout`.
    static bool wait_closed(Receiver<BrokerEvent>& events, Clock::duration timeout = PATIENCE) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            BrokerEvent event;
            if (events.recv_for(event, 100ms) == RecvStatus::Closed) return true;
        }
        return false;
    }

    // The engine id of the order a client placed, once the market has it.
    std::uint64_t market_order_id(int client_id, int order_id) {
        const auto deadline = Clock::now() + PATIENCE;
        while (Clock::now() < deadline) {
            if (auto id = sim->tws_market_order_id(client_id, order_id)) return *id;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the simulator never had order " << order_id;
        return 0;
    }

    std::unique_ptr<sim::SimServer> sim;
};

// "Order 12 submitted" → 12.
inline int submitted_id(const std::string& reply) {
    return std::stoi(reply.substr(reply.find(' ') + 1));
}

}  // namespace quorvane::ibkr_test
