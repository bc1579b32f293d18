// Does the order log keep pace with the simulator's fastest order changes?
//
// quorvane-sim runs in process (the same server the binary runs). One
// client logs in, opens the push channel and places market orders back to
// back over REST (alternately buying and selling one AAPL, so buying power
// never runs out): every order changes twice (accepted, filled), and after
// each change the platform pushes the account's complete ORDERS list
// (working orders plus the latest 200 final ones). That is the fastest the
// simulator changes orders: it only changes them when a client trades, or
// when a price step fills a resting limit order, one change per order and
// step. The push frames go through our frame reader and message decoding
// into OrdersUpdated events, and each event's list is handed to a real
// OrderLogger (SQLite in a temporary directory on the same disk as /tmp),
// exactly as the main loop does. The queue length of the logger is sampled
// every 250 ms while the client trades and while the logger drains
// afterwards.
//
// Argument: seconds of trading. Counters: orders placed/s, order changes/s
// (ORDERS lists received while trading), orders per list, rows/s the logger
// would have to write if it wrote every list in full, the queue's largest
// length, its length when trading stopped, how long it took to drain, and
// the rows inserted and kept in the table. The queue-length series goes to stderr as CSV (time, queue,
// lists received, lists logged). To stay within memory on a shared machine,
// trading stops early when the queue passes 400 lists (each list is a copy
// of about 200 orders): the counter "stopped_early" says so.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "dxtrade/frame.h"
#include "order_logger.h"
#include "quorvane_sim/sim_server.h"
#include "quorvane_sim/testing/http_client.h"
#include "quorvane_sim/testing/push_client.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace simtest = quorvane::sim::testing;

constexpr std::size_t QUEUE_CAP = 400;
constexpr auto DRAIN_LIMIT = 60s;

const char* const CONNECTOR_TARGET =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_OrderLogPace(benchmark::State& state) {
    const auto trading = std::chrono::seconds(state.range(0));

    sim::SimOptions options;
    options.quote_rate = 0;  // prices still: only the client's orders change anything
    options.heartbeat = std::chrono::hours(1);
    options.log_capacity = 1000;
    sim::SimServer server(options);
    if (!server.start()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    simtest::TestHttpClient http(server.dxtrade_url());
    const std::string csrf = simtest::scrape_csrf(http.request("GET", "/", {{"Accept", "text/html"}}).body);
    const simtest::Fields json_headers = {{"Content-Type", "application/json; charset=UTF-8"},
                                          {"X-Requested-With", "XMLHttpRequest"}};
    if (http.request("POST", "/api/auth/login", json_headers, R"({"password":"demo","username":"demo"})").status !=
        200) {
        state.SkipWithError("login refused");
        return;
    }
    simtest::TestPushClient push;
    if (!push.connect(server.dxtrade_url(), CONNECTOR_TARGET, http.cookie_header()).empty()) {
        state.SkipWithError("push channel refused");
        return;
    }

    char pattern[] = "/tmp/orderlog-pace-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path dir = pattern;
    auto started = OrderLogger::start(dir / "orders.db");
    if (!started.ok()) {
        state.SkipWithError("logger did not start");
        return;
    }
    const OrderLogger logger = std::move(started).value();

    // The push side: frames -> messages -> OrdersUpdated -> log_orders.
    std::atomic<bool> stop_reading{false};
    std::atomic<std::size_t> lists{0}, orders_in_lists{0}, largest_list{0};
    std::thread reader([&] {
        dxtrade::PushFrameReader frames;
        while (!stop_reading.load()) {
            auto frame = push.read_frame(200ms);
            if (!frame) {
                if (push.closed()) break;
                continue;
            }
            for (dxtrade::DxTradeMessage& message : frames.read(*frame).messages) {
                for (BrokerEvent& event : std::move(message).into_broker_events()) {
                    if (auto* updated = std::get_if<OrdersUpdated>(&event)) {
                        logger.log_orders(updated->account_id, updated->orders);
                        ++lists;
                        orders_in_lists += updated->orders.size();
                        if (updated->orders.size() > largest_list) largest_list = updated->orders.size();
                    }
                }
            }
        }
    });

    // The trading side.
    std::atomic<bool> stop_trading{false};
    std::atomic<std::size_t> placed{0}, refused{0};
    const simtest::Fields api_headers = {{"Content-Type", "application/json; charset=UTF-8"},
                                         {"Accept", "*/*"},
                                         {"X-CSRF-Token", csrf}};
    std::thread trader([&] {
        for (std::size_t i = 0; !stop_trading.load(); ++i) {
            const std::string body = fmt::format(
                R"({{"accountId":"1000001","legs":[{{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}}],)"
                R"("orderSide":"{}","orderType":"MARKET","quantity":{},"requestId":"pace-{}","timeInForce":"DAY"}})",
                i % 2 ? "SELL" : "BUY", i % 2 ? -1 : 1, i);
            const auto answer = http.request("POST", "/api/orders/single", api_headers, body);
            if (answer.status == 200) {
                ++placed;
            } else {
                ++refused;
            }
        }
    });

    for (auto _ : state) {
        const auto start = Clock::now();
        std::fprintf(stderr, "seconds,queued_lists,lists_received,orders_placed\n");
        std::size_t max_queued = 0;
        bool stopped_early = false;
        auto sample = [&] {
            const std::size_t queued = logger.queued();
            max_queued = std::max(max_queued, queued);
            std::fprintf(stderr, "%.2f,%zu,%zu,%zu\n", seconds_since(start), queued, lists.load(), placed.load());
            return queued;
        };
        while (Clock::now() - start < trading) {
            std::this_thread::sleep_for(250ms);
            if (sample() > QUEUE_CAP) {
                stopped_early = true;
                break;
            }
        }
        stop_trading = true;
        trader.join();
        const double traded = seconds_since(start);
        const std::size_t lists_traded = lists.load();
        const std::size_t orders_traded = orders_in_lists.load();
        std::this_thread::sleep_for(500ms);  // the last pushes arrive
        const std::size_t queued_at_stop = logger.queued();
        const auto drain_start = Clock::now();
        while (logger.queued() > 0 && Clock::now() - drain_start < DRAIN_LIMIT) {
            std::this_thread::sleep_for(250ms);
            sample();
        }
        const std::size_t left = logger.queued();

        state.counters["seconds_traded"] = traded;
        state.counters["orders_placed_per_s"] = static_cast<double>(placed.load()) / traded;
        state.counters["order_changes_per_s"] = static_cast<double>(lists_traded) / traded;
        state.counters["orders_per_list_avg"] =
            lists_traded ? static_cast<double>(orders_traded) / static_cast<double>(lists_traded) : 0.0;
        state.counters["orders_per_list_max"] = static_cast<double>(largest_list.load());
        state.counters["rows_per_s_needed"] = static_cast<double>(orders_traded) / traded;
        state.counters["queue_max"] = static_cast<double>(max_queued);
        state.counters["queue_at_stop"] = static_cast<double>(queued_at_stop);
        state.counters["drain_s"] = left == 0 ? seconds_since(drain_start) : -1.0;
        state.counters["queue_left_after_drain_limit"] = static_cast<double>(left);
        state.counters["stopped_early"] = stopped_early ? 1 : 0;
        state.counters["refused_orders"] = static_cast<double>(refused.load());
    }

    stop_reading = true;
    reader.join();
    push.close();
    // Whatever is still queued is abandoned with the thread (it is detached).
    if (logger.shutdown_and_wait(5s)) {
        // Inserts made (the AUTOINCREMENT counter also counts replaced rows)
        // and distinct order states kept.
        SQLite::Database db((dir / "orders.db").string(), SQLite::OPEN_READONLY);
        state.counters["rows_inserted"] =
            static_cast<double>(db.execAndGet("SELECT seq FROM sqlite_sequence WHERE name = 'orders'").getInt64());
        state.counters["rows_in_table"] = static_cast<double>(db.execAndGet("SELECT count(*) FROM orders").getInt64());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_OrderLogPace)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
