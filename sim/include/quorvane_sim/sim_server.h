// The simulator in-process: starts the market and the listeners on
// 127.0.0.1 on a thread of its own (one io_context, one thread) and lets a
// test look at and steer everything while it runs. The quorvane-sim program
// is a command line around this class.
//
// Typical test:
//   SimServer sim(options);            // options.quote_rate = 0 freezes prices
//   ASSERT_TRUE(sim.start());
//   ... connect to sim.dxtrade_url() or sim.tws_address() ...
//   sim.set_price("AAPL", 190.00, 190.02);
//   EXPECT_TRUE(sim.log().wait_for(..., 10s));
//   sim.stop();                        // or let the destructor do it
//
// Every control call may be made from any thread; it runs on the
// simulator's thread and returns when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/market/market.h"
#include "quorvane_sim/sim_options.h"
#include "quorvane_sim/status.h"

namespace quorvane::sim {

// What the simulator served since it started, to tell a client that
// reconnects now and then from one that storms.
struct SimCounts {
    std::uint64_t dxtrade_connections = 0;  // TCP connections accepted (push channels included)
    std::uint64_t push_channels = 0;        // push channels opened
    std::uint64_t logins = 0;               // login POSTs read
    std::uint64_t logins_refused = 0;       // of those, answered without a session
    std::uint64_t dxtrade_orders = 0;       // order POSTs read
    std::uint64_t tws_connections = 0;      // TWS connections accepted
    std::uint64_t tws_sessions = 0;         // of those, past START_API
    std::uint64_t tws_client_id_refusals = 0;  // answered 326
    std::uint64_t tws_orders = 0;           // PLACE_ORDER messages read
};

class SimServer {
public:
    explicit SimServer(SimOptions options = {});
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Builds the market (and the demo book), opens the log file and the
    // listeners, then starts the thread. Fails without starting anything.
    Status start();
    // Closes every listener and connection and joins the thread. Idempotent.
    void stop();
    bool running() const;
    const SimOptions& options() const;

    // The DXtrade listener: its port and base URL ("http://127.0.0.1:PORT",
    // "https://..." with TLS). 0 and "" when it does not run.
    std::uint16_t dxtrade_port() const;
    std::string dxtrade_url() const;

    // The simulated TWS listener: its port and "127.0.0.1:PORT". 0 and ""
    // when it does not run.
    std::uint16_t tws_port() const;
    std::string tws_address() const;

    // The control listener: its port and "127.0.0.1:PORT"; 0 and "" when it
    // does not run (SimOptions::control).
    std::uint16_t control_port() const;
    std::string control_address() const;
    // Runs one line of the control listener's commands (see
    // sim/src/server/control_command.h, or "help") and returns its answer:
    // "ok" (quote, rate) or "ok: " and what was done, or "error: " and why.
    // "quote SYMBOL BID ASK" holds the symbol out of the random walk, sets
    // its quote and has it written to every push channel and TWS market data
    // line subscribed to it before answering; "rate STEPS_PER_SECOND" is
    // set_quote_rate; the others inject faults, each logged as a "fault"
    // entry with the line and the answer.
    std::string control(const std::string& line);
    SimCounts counts() const;

    // Everything received and sent; see inspection_log.h.
    InspectionLog& log();

    // --- Faults and wire variations, changed while running
    DxtradeFaults faults() const;
    void set_faults(const DxtradeFaults& faults);

    // --- The simulated TWS
    TwsFaults tws_faults() const;
    void set_tws_faults(const TwsFaults& faults);
    // Closes every TWS API connection at once, as a crashing TWS would.
    void drop_tws_connections();
    // A TWS restart: every connection is cut and connects are refused for
    // `down`, then the same port accepts again with the same orders,
    // positions and executions.
    void restart_tws(std::chrono::milliseconds down);
    // The same with orders ending while it is down (see TwsRestart).
    void restart_tws(const TwsRestart& plan);
    // False while a restart keeps the TWS port closed (and when no TWS runs).
    bool tws_accepting() const;
    // TWS API clients connected (past START_API).
    std::size_t tws_session_count() const;
    // To every connected TWS API client: one frame of these fields exactly
    // as given (the first is the message id), or raw bytes, unframed.
    void send_tws_message(const std::vector<std::string>& fields);
    void send_tws_bytes(const std::string& bytes);
    // The market's order id of the order a TWS API client placed under
    // (client id, order id), once the market has it.
    std::optional<std::uint64_t> tws_market_order_id(int client_id, int order_id) const;

    // --- The market
    // Random-walk steps per second (each moves every symbol); 0 freezes prices.
    void set_quote_rate(double steps_per_second);
    // `steps` random-walk steps now, each covering `seconds` of market time.
    void step_market(int steps = 1, double seconds = 0.5);
    // Puts the symbol's quote there (and prints a trade at `last`); `size` > 0
    // also sets the shares shown at bid and ask. Resting orders fill if they can.
    Status set_price(const std::string& symbol, double bid, double ask, std::optional<double> last = std::nullopt,
                     std::int64_t size = 0);
    Status force_fill(std::uint64_t order_id, std::optional<double> quantity = std::nullopt,
                      std::optional<double> price = std::nullopt);
    // Runs `f` on the simulator's thread with the market and waits for it;
    // whatever it changes is pushed to the clients before this returns.
    void with_market(const std::function<void(Market&)>& f);
    // Copies of what the market holds now.
    std::vector<Order> orders(const std::string& account) const;
    std::vector<Position> positions(const std::string& account) const;
    AccountMetrics metrics(const std::string& account) const;
    std::optional<Quote> quote(const std::string& symbol) const;

    // --- The push channels (every open one)
    // A message of `type` with `body_json` spliced in as it is (it need not be
    // valid JSON), framed with its length and sent through the fault modes.
    void push_message(const std::string& type, const std::string& body_json,
                      const std::optional<std::string>& account = std::nullopt);
    // A message text exactly as given, framed with its length.
    void push_text(const std::string& message);
    // One WebSocket frame exactly as given: no length, no fault modes.
    void push_frame(const std::string& frame);
    void close_push_channels();
    std::size_t push_channel_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim
