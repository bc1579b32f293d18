/*
 * Assembles and runs the simulator. start() builds the market, opens the log files, then starts
 * whichever DXtrade, TWS and control listeners the options ask for, and launches one thread that
 * runs the io_context. A 10 ms driver timer on that thread steps the market's random walk at the
 * chosen rate, advances the market and ticks the fronts. Each public accessor and mutator goes
 * through Impl::call, which runs the work on the simulator thread while it runs and waits for the
 * result. stop() posts the listeners' shutdown to that thread and joins it.
 */
#include "quorvane_sim/sim_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "dxtrade/platform.h"
#include "dxtrade/server.h"
#include "quorvane_sim/market/catalog.h"
#include "server/control_runner.h"
#include "server/control_server.h"
#include "tws/front.h"
#include "tws/protocol.h"
#include "tws/server.h"

namespace quorvane::sim {
namespace {

namespace net = boost::asio;

// How often the driver wakes: market steps due, locate timers, metrics
// refresh, heartbeats, batched frames.
constexpr auto DRIVER_PERIOD = std::chrono::milliseconds(10);
// A driver that fell behind (a stopped debugger, a loaded machine) catches
// up at most this many steps at once and lets the rest go.
constexpr std::uint64_t MAX_CATCH_UP_STEPS = 2000;

}  // namespace

// Members are destroyed in reverse order, so each server goes before the front or platform it
// serves, and those go before the market and log they were given.
struct SimServer::Impl {
    SimOptions options;
    net::io_context io;
    InspectionLog log;
    std::unique_ptr<Market> market;
    std::unique_ptr<DxtradePlatform> platform;
    std::unique_ptr<DxtradeServer> dxtrade;
    std::unique_ptr<tws::TwsFront> tws_front;
    std::unique_ptr<tws::TwsServer> tws_server;
    std::unique_ptr<ControlServer> control_server;
    net::steady_timer driver{io};
    // Keeps io.run() from returning while no handler is pending; stop() resets it.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::thread thread;
    // Stored by the thread itself; call() compares against it to run inline when it is already on
    // that thread.
    std::atomic<std::thread::id> thread_id{};
    std::atomic<bool> running{false};

    // Steps per second of the random walk; rate_start and steps_done count steps since the last
    // set_rate, so drive knows how many are due.
    double quote_rate = 0.0;
    std::chrono::steady_clock::time_point rate_start;
    std::uint64_t steps_done = 0;

    explicit Impl(SimOptions o) : options(std::move(o)), log(options.log_capacity), quote_rate(options.quote_rate) {}

    // Runs `f` on the simulator's thread (or right here when it is not
    // running, or when this is that thread) and returns its result.
    template <class F>
    auto call(F&& f) -> decltype(f()) {
        using Result = decltype(f());
        // Running inline on the simulator thread avoids posting to itself and then waiting
        // forever; before start or after stop there is no thread to post to.
        if (!running.load() || std::this_thread::get_id() == thread_id.load()) return f();
        // The task lives on this stack while result.get() blocks, which lasts until the posted
        // lambda has run it; an exception thrown by f comes back out of get().
        std::packaged_task<Result()> task(std::forward<F>(f));
        auto result = task.get_future();
        net::post(io, [&task] { task(); });
        return result.get();
    }

    void schedule_driver() {
        driver.expires_after(DRIVER_PERIOD);
        driver.async_wait([this](const boost::system::error_code& ec) {
            // Once stop() cancels the timer, the wait completes with an error and the loop ends
            // without re-arming.
            if (ec) return;
            drive();
            schedule_driver();
        });
    }

    void drive() {
        if (quote_rate > 0.0) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - rate_start).count();
            // Steps due since rate_start: at 50 per second, 2.5 s elapsed gives 125, each stepping
            // the market by 1/50 s.
            const auto due = static_cast<std::uint64_t>(elapsed * quote_rate);
            // Example at rate 100: after 30 s due is 3000; with steps_done at 500 the gap exceeds
            // 2000, so steps_done becomes 1000 and only 2000 steps run now.
            if (due > steps_done + MAX_CATCH_UP_STEPS) steps_done = due - MAX_CATCH_UP_STEPS;
            for (; steps_done < due; ++steps_done) market->step(1.0 / quote_rate);
        }
        // Runs on every wake, also at rate 0 when no random-walk step is taken.
        market->advance();
        if (platform) platform->tick();
        if (tws_front) tws_front->tick();
    }

    void set_rate(double rate) {
        // A negative rate is treated as 0, which stops the walk; the count restarts from now, so
        // steps missed at the old rate are not made up.
        quote_rate = std::max(0.0, rate);
        rate_start = std::chrono::steady_clock::now();
        steps_done = 0;
    }

    void after_change() {
        // Only the DXtrade platform has held-back output to push; TWS gets nothing here.
        if (platform) platform->flush();
    }

    // Built fresh for each control line; the pointers are borrowed from Impl and the callbacks
    // capture this, so a ControlTargets must not outlive the Impl.
    ControlTargets targets() {
        ControlTargets t;
        t.market = market.get();
        t.log = &log;
        t.platform = platform.get();
        t.dxtrade = dxtrade.get();
        t.tws_front = tws_front.get();
        t.tws_server = tws_server.get();
        t.set_rate = [this](double rate) { set_rate(rate); };
        t.after_change = [this] { after_change(); };
        return t;
    }

    // One control line, on the simulator's thread.
    std::string control(const std::string& line) { return run_control(targets(), line); }

    void run_thread() {
        thread_id.store(std::this_thread::get_id());
        // No exception leaves this thread: one that escapes a handler is
        // reported and the loop goes on with the next.
        for (;;) {
            try {
                // io.run() returns normally only after io.stop() or when no work is left; after a
                // caught exception it is entered again and carries on with the handlers still
                // queued.
                io.run();
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[sim] error on the simulator thread: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[sim] unknown error on the simulator thread\n");
            }
        }
    }
};

SimServer::SimServer(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimServer::~SimServer() { stop(); }

Status SimServer::start() {
    Impl& s = *impl_;
    // Refuses a second start, also one after stop(), because stop() keeps the market.
    if (s.running.load() || s.market) return Status::conflict("The simulator was already started");
    const SimOptions& o = s.options;

    MarketConfig config = standard_market(o.seed);
    config.locate_quote_delay_ms = o.locate_quote_delay.count();
    config.locate_offer_ttl_ms = o.locate_offer_ttl.count();
    s.market = std::make_unique<Market>(std::move(config));
    if (o.demo_book)
        if (Status seeded = seed_demo_book(*s.market); !seeded) return seeded;

    if (!o.log_file.empty())
        if (Status opened = s.log.open_file(o.log_file); !opened) return opened;
    if (!o.journal_file.empty())
        if (Status opened = s.log.open_journal(o.journal_file); !opened) return opened;

    // Checked before any listener opens, so a bad version leaves no socket bound.
    if (o.tws && (o.tws_version < tws::MIN_VERSION || o.tws_version > tws::MAX_VERSION)) {
        return Status::invalid("The simulated TWS speaks server versions " + std::to_string(tws::MIN_VERSION) + ".." +
                               std::to_string(tws::MAX_VERSION) + ", not " + std::to_string(o.tws_version));
    }

    if (o.dxtrade) {
        s.platform = std::make_unique<DxtradePlatform>(*s.market, s.log, o);
        s.dxtrade = std::make_unique<DxtradeServer>(s.io, *s.platform);
        if (Status listening = s.dxtrade->listen(o.dxtrade_port, o.tls_cert_file, o.tls_key_file); !listening) {
            // A failed listen tears down what this and the earlier listener steps built, so a
            // failed start leaves no listener bound.
            s.dxtrade.reset();
            s.platform.reset();
            return listening;
        }
    }

    if (o.tws) {
        s.tws_front = std::make_unique<tws::TwsFront>(*s.market, s.log, o);
        s.tws_server = std::make_unique<tws::TwsServer>(s.io, *s.tws_front, s.log);
        if (Status listening = s.tws_server->listen(o.tws_port); !listening) {
            s.tws_server.reset();
            s.tws_front.reset();
            s.dxtrade.reset();
            s.platform.reset();
            return listening;
        }
    }

    if (o.control) {
        // The handler holds the Impl by reference and runs on the io thread, where it calls
        // control directly without going through call().
        s.control_server = std::make_unique<ControlServer>(s.io, [&s](const std::string& line) { return s.control(line); });
        if (Status listening = s.control_server->listen(o.control_port); !listening) {
            s.control_server.reset();
            s.tws_server.reset();
            s.tws_front.reset();
            s.dxtrade.reset();
            s.platform.reset();
            return listening;
        }
    }

    // Resets the rate clock to now so the first drive does not count the time spent in start.
    s.set_rate(s.quote_rate);
    s.schedule_driver();
    // The driver and the work guard are in place before the thread starts, so io.run() has work
    // and does not return at once.
    s.work.emplace(s.io.get_executor());
    // Set before the thread exists; until thread_id is stored, calls from other threads are posted
    // and wait for the thread to run them.
    s.running = true;
    s.thread = std::thread([&s] { s.run_thread(); });
    return Status::ok();
}

void SimServer::stop() {
    Impl& s = *impl_;
    // exchange lets only the first stop proceed, so the destructor after an explicit stop does
    // nothing.
    if (!s.running.exchange(false)) return;
    // Posted because the listeners' stop must run on the io thread; io.stop then makes run()
    // return and the join below completes.
    net::post(s.io, [&s] {
        if (s.dxtrade) s.dxtrade->stop();
        if (s.tws_server) s.tws_server->stop();
        if (s.control_server) s.control_server->stop();
        s.driver.cancel();
        s.work.reset();
        s.io.stop();
    });
    if (s.thread.joinable()) s.thread.join();
}

bool SimServer::running() const { return impl_->running.load(); }

const SimOptions& SimServer::options() const { return impl_->options; }

std::uint16_t SimServer::dxtrade_port() const { return impl_->dxtrade ? impl_->dxtrade->port() : 0; }

std::string SimServer::dxtrade_url() const {
    // Empty when DXtrade was not asked for or its listen failed.
    if (!impl_->dxtrade) return "";
    return std::string(impl_->dxtrade->tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(dxtrade_port());
}

std::uint16_t SimServer::tws_port() const { return impl_->tws_server ? impl_->tws_server->port() : 0; }

std::string SimServer::tws_address() const {
    return impl_->tws_server ? "127.0.0.1:" + std::to_string(tws_port()) : std::string();
}

std::uint16_t SimServer::control_port() const { return impl_->control_server ? impl_->control_server->port() : 0; }

std::string SimServer::control_address() const {
    return impl_->control_server ? "127.0.0.1:" + std::to_string(control_port()) : std::string();
}

std::string SimServer::control(const std::string& line) {
    return impl_->call([&] { return impl_->control(line); });
}

SimCounts SimServer::counts() const {
    return impl_->call([&] { return collect_counts(impl_->targets()); });
}

InspectionLog& SimServer::log() { return impl_->log; }

DxtradeFaults SimServer::faults() const {
    // Without a platform the faults from the options are reported; set_faults then does nothing.
    return impl_->call([this] { return impl_->platform ? impl_->platform->faults() : impl_->options.faults; });
}

void SimServer::set_faults(const DxtradeFaults& faults) {
    impl_->call([&] {
        if (impl_->platform) impl_->platform->set_faults(faults);
    });
}

TwsFaults SimServer::tws_faults() const {
    return impl_->call([this] { return impl_->tws_front ? impl_->tws_front->faults() : impl_->options.tws_faults; });
}

void SimServer::set_tws_faults(const TwsFaults& faults) {
    impl_->call([&] {
        if (impl_->tws_front) impl_->tws_front->set_faults(faults);
    });
}

void SimServer::drop_tws_connections() {
    impl_->call([&] {
        if (impl_->tws_front) impl_->tws_front->drop_connections();
    });
}

void SimServer::restart_tws(std::chrono::milliseconds down) {
    TwsRestart plan;
    plan.down = down;
    restart_tws(plan);
}

void SimServer::restart_tws(const TwsRestart& plan) {
    impl_->call([&] {
        if (!impl_->tws_server) return;
        impl_->tws_server->restart(plan);
        // As with the market changes below, after_change then pushes what the platform held back.
        impl_->after_change();
    });
}

bool SimServer::tws_accepting() const {
    return impl_->call([&] { return impl_->tws_server && impl_->tws_server->accepting(); });
}

std::size_t SimServer::tws_session_count() const {
    return impl_->call([&] { return impl_->tws_front ? impl_->tws_front->session_count() : std::size_t{0}; });
}

void SimServer::send_tws_message(const std::vector<std::string>& fields) {
    impl_->call([&] {
        if (impl_->tws_front) impl_->tws_front->send_to_all(fields);
    });
}

void SimServer::send_tws_bytes(const std::string& bytes) {
    impl_->call([&] {
        if (impl_->tws_front) impl_->tws_front->send_bytes_to_all(bytes);
    });
}

std::optional<std::uint64_t> SimServer::tws_market_order_id(int client_id, int order_id) const {
    return impl_->call([&]() -> std::optional<std::uint64_t> {
        return impl_->tws_front ? impl_->tws_front->market_order_id(client_id, order_id) : std::nullopt;
    });
}

void SimServer::set_quote_rate(double steps_per_second) {
    impl_->call([&] { impl_->set_rate(steps_per_second); });
}

void SimServer::step_market(int steps, double seconds) {
    impl_->call([&] {
        if (!impl_->market) return;
        // Zero or fewer steps runs no step but still calls after_change.
        for (int i = 0; i < steps; ++i) impl_->market->step(seconds);
        impl_->after_change();
    });
}

Status SimServer::set_price(const std::string& symbol, double bid, double ask, std::optional<double> last,
                            std::int64_t size) {
    return impl_->call([&] {
        if (!impl_->market) return Status::unavailable("The simulator is not started");
        Status status = impl_->market->set_quote(symbol, bid, ask, last, size);
        // after_change runs even when set_quote refused the quote, and that status is still
        // returned.
        impl_->after_change();
        return status;
    });
}

Status SimServer::force_fill(std::uint64_t order_id, std::optional<double> quantity, std::optional<double> price) {
    return impl_->call([&] {
        if (!impl_->market) return Status::unavailable("The simulator is not started");
        Status status = impl_->market->force_fill(order_id, quantity, price);
        impl_->after_change();
        return status;
    });
}

void SimServer::with_market(const std::function<void(Market&)>& f) {
    impl_->call([&] {
        if (!impl_->market) return;
        f(*impl_->market);
        impl_->after_change();
    });
}

std::vector<Order> SimServer::orders(const std::string& account) const {
    return impl_->call([&] {
        std::vector<Order> out;
        if (impl_->market)
            for (const Order* order : impl_->market->orders(account)) out.push_back(*order);
        return out;
    });
}

std::vector<Position> SimServer::positions(const std::string& account) const {
    return impl_->call([&] { return impl_->market ? impl_->market->positions(account) : std::vector<Position>{}; });
}

AccountMetrics SimServer::metrics(const std::string& account) const {
    return impl_->call([&] { return impl_->market ? impl_->market->metrics(account) : AccountMetrics{}; });
}

std::optional<Quote> SimServer::quote(const std::string& symbol) const {
    return impl_->call([&]() -> std::optional<Quote> {
        if (!impl_->market) return std::nullopt;
        const Quote* q = impl_->market->quote(symbol);
        return q ? std::optional<Quote>(*q) : std::nullopt;
    });
}

void SimServer::push_message(const std::string& type, const std::string& body_json,
                             const std::optional<std::string>& account) {
    impl_->call([&] {
        if (impl_->platform) impl_->platform->push_message_to_all(type, body_json, account);
    });
}

void SimServer::push_text(const std::string& message) {
    impl_->call([&] {
        if (impl_->platform) impl_->platform->push_text_to_all(message);
    });
}

void SimServer::push_frame(const std::string& frame) {
    impl_->call([&] {
        if (impl_->platform) impl_->platform->push_frame_to_all(frame);
    });
}

void SimServer::close_push_channels() {
    impl_->call([&] {
        if (impl_->platform) impl_->platform->close_push_channels();
    });
}

std::size_t SimServer::push_channel_count() const {
    return impl_->call([&] { return impl_->platform ? impl_->platform->push_channel_count() : std::size_t{0}; });
}

}  // namespace quorvane::sim
