// Frame cost of the trading screen: building a 200x60 frame from the App,
// diffing it against the previous one and encoding the changes, with 100,
// 1,000 and 10,000 session orders; the bytes an unchanged frame and a
// one-quote change write; event-to-frame latency through the real loop
// on a terminal over pipes, also without the time spent waiting for a CPU;
// and key-to-frame latency while the broker holds an order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app.h"
#include "quorvane/memory_credential_store.h"
#include "connection.h"
#include "render.h"
#include "run_tui.h"
#include "term/terminal.h"

namespace quorvane::tui {
namespace {

Config bench_config() {
    Config config;
    config.broker.base_url = "https://broker.test";
    config.tui.refresh_ms = 1000;
    return config;
}

void fill_app(App& app, int orders) {
    Account account;
    account.id = "A1";
    account.accountCode = "A1";
    account.paperMoney = true;
    app.state.accounts = {account};
    app.state.current_account = account;
    AccountMetrics metrics;
    metrics.equity = 100000;
    metrics.stockBuyingPower = 400000;
    metrics.openPl = -12.5;
    metrics.dayClosedPl = 310;
    metrics.initialMargin = 2500;
    app.state.metrics = metrics;
    for (int i = 0; i < 20; ++i) {
        Position position;
        position.symbol = fmt::format("SYM{}", i);
        position.quantity = (i % 2 ? -1 : 1) * (i + 1) * 10.0;
        position.cost = 1000.0 + i;
        position.costBasis = 999.5 + i;
        app.state.positions.push_back(position);
    }
    for (int i = 0; i < orders; ++i) {
        Order order;
        order.orderChainId = fmt::format("C{}", i);
        order.orderId = fmt::format("O{}", i);
        order.instrument = fmt::format("SYM{}", i % 20);
        order.side = i % 2 ? "SELL" : "BUY";
        order.type = "LIMIT";
        order.status = i % 3 ? "FILLED" : "WORKING";
        order.quantity = 100;
        order.filledQuantity = i % 3 ? 100 : 0;
        order.limitPrice = 10.0 + i % 7;
        order.averagePrice = 10.0 + i % 5;
        order.transactionTime = fmt::format("2024-05-01T{:02}:{:02}:{:02}Z", i / 3600 % 24, i / 60 % 60, i % 60);
        OrderLeg leg;
        leg.positionEffect = i % 4 < 2 ? "OPENING" : "CLOSING";
        order.legs = std::vector<OrderLeg>{leg};
        app.session_orders.emplace(*order.orderChainId, order);
    }
    app.active_symbol = "SYM0";
    app.state.quotes["SYM0"] = PriceQuote{"SYM0", 10.01, 10.02, 10.015, std::nullopt};
    app.positions_table.selected = 0;
}

// A terminal whose output goes to /dev/null and whose input never arrives.
struct NullTerminal {
    NullTerminal() {
        output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        [[maybe_unused]] int rc = ::pipe2(input, O_CLOEXEC);
        term::TerminalOptions options;
        options.input_fd = input[0];
        options.output_fd = output;
        options.fallback_width = 200;
        options.fallback_height = 60;
        terminal.emplace(options);
    }
    ~NullTerminal() {
        terminal.reset();
        ::close(output);
        ::close(input[0]);
        ::close(input[1]);
    }
    int output = -1;
    int input[2] = {-1, -1};
    std::optional<term::Terminal> terminal;
};

// Render + diff + encode of a frame in which one quote changed.
void BM_FrameWithQuoteChange(benchmark::State& state) {
    App app(bench_config(), std::make_shared<MemoryCredentialStore>());
    fill_app(app, static_cast<int>(state.range(0)));
    NullTerminal null;
    (void)null.terminal->draw([&](term::Frame& frame) { render(frame, app); });
    double bid = 10.0;
    size_t bytes = 0;
    for (auto _ : state) {
        bid += 0.01;
        app.state.quotes["SYM0"].bid = bid;
        (void)null.terminal->draw([&](term::Frame& frame) { render(frame, app); });
        bytes = null.terminal->last_frame_bytes();
    }
    state.counters["bytes_one_quote"] = static_cast<double>(bytes);
    (void)null.terminal->draw([&](term::Frame& frame) { render(frame, app); });
    state.counters["bytes_unchanged"] = static_cast<double>(null.terminal->last_frame_bytes());
}
BENCHMARK(BM_FrameWithQuoteChange)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same frame drawn into a buffer only (no diff, no encoding).
void BM_FrameRenderOnly(benchmark::State& state) {
    App app(bench_config(), std::make_shared<MemoryCredentialStore>());
    fill_app(app, static_cast<int>(state.range(0)));
    term::Buffer buf(term::Rect{0, 0, 200, 60});
    for (auto _ : state) {
        buf.reset();
        term::Frame frame(buf);
        render(frame, app);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_FrameRenderOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Diff + encode alone between two 200x60 frames that differ in one quote.
void BM_FrameDiffOnly(benchmark::State& state) {
    App app(bench_config(), std::make_shared<MemoryCredentialStore>());
    fill_app(app, static_cast<int>(state.range(0)));
    term::Buffer before(term::Rect{0, 0, 200, 60});
    term::Buffer after(term::Rect{0, 0, 200, 60});
    {
        term::Frame frame(before);
        render(frame, app);
    }
    app.state.quotes["SYM0"].bid = 11.11;
    {
        term::Frame frame(after);
        render(frame, app);
    }
    for (auto _ : state) benchmark::DoNotOptimize(after.diff(before));
}
BENCHMARK(BM_FrameDiffOnly)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Nanoseconds a thread has spent runnable but waiting for a CPU (the second
// field of /proc/.../schedstat); 0 when the kernel does not keep it.
uint64_t run_queue_ns(const std::string& schedstat) {
    std::ifstream in(schedstat);
    uint64_t on_cpu = 0, waiting = 0;
    in >> on_cpu >> waiting;
    return in ? waiting : 0;
}

// A broker that is never asked anything here: the session only carries the
// event stream.
class IdleHandle : public BrokerHandle {
public:
    // A broker that never answers an order until released.
    void stall_orders() { stalled_ = true; }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    Result<std::string> cancel_order(const std::string&, const std::string&) override { return Error::config("idle"); }
    Result<std::string> close_position(const std::string&, const std::string&) override {
        return Error::config("idle");
    }
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override { return Error::config("idle"); }
    Result<Instrument> get_instrument_info(const std::string&) override { return Error::config("idle"); }
    Status switch_account(const std::string&) override { return Error::config("idle"); }
    std::string broker_name() const override { return "idle"; }

private:
    Result<std::string> submit_order(const OrderRequest&) override { return placed(); }

    Result<std::string> placed() {
        if (!stalled_) return Error::config("idle");
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return released_; });
        return std::string("late");
    }

    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// From sending a quote event to the first byte of the frame that shows it,
// through run_loop on a terminal over pipes.
void BM_EventToFrameLatency(benchmark::State& state) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    App app(bench_config(), std::make_shared<MemoryCredentialStore>());
    fill_app(app, 1000);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    auto session = make_worker_session(std::make_shared<IdleHandle>(), std::move(receiver));
    if (!session.ok()) {
        state.SkipWithError("session");
        return;
    }
    app.connection = std::move(session).value();
    term::TerminalOptions options;
    options.input_fd = input[0];
    options.output_fd = output[1];
    options.fallback_width = 200;
    options.fallback_height = 60;
    term::Terminal terminal(options);
    std::atomic<pid_t> loop_tid{0};
    std::thread loop([&] {
        loop_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        (void)run_loop(app, terminal);
    });

    auto drain = [&] {
        char chunk[65536];
        while (::read(output[0], chunk, sizeof chunk) > 0) {
        }
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (loop_tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
    const std::string loop_schedstat = fmt::format("/proc/self/task/{}/schedstat", loop_tid.load());
    const std::string own_schedstat = fmt::format("/proc/self/task/{}/schedstat", ::syscall(SYS_gettid));
    std::vector<double> samples;
    std::vector<double> waits;  // of those, microseconds both threads waited for a CPU
    double bid = 10.5;  // fill_app shows 10.01: every sample changes what the screen shows
    std::size_t lost = 0;
    for (auto _ : state) {
        bid += 0.01;
        const uint64_t waited_before = run_queue_ns(loop_schedstat) + run_queue_ns(own_schedstat);
        const auto sent = std::chrono::steady_clock::now();
        sender.send(QuoteUpdated{PriceQuote{"SYM0", bid, std::nullopt, std::nullopt, std::nullopt}});
        pollfd ready{output[0], POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) ++lost;
        const auto seen = std::chrono::steady_clock::now();
        const uint64_t waited_after = run_queue_ns(loop_schedstat) + run_queue_ns(own_schedstat);
        samples.push_back(std::chrono::duration<double, std::micro>(seen - sent).count());
        waits.push_back(static_cast<double>(waited_after - waited_before) / 1000.0);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));  // past the frame coalescing
        drain();
        state.ResumeTiming();
    }
    [[maybe_unused]] auto written = ::write(input[1], "q", 1);
    loop.join();
    if (lost > 0) state.SkipWithError("a frame did not come within 2 s");
    // The same samples without the time the loop thread and this one spent
    // runnable but waiting for a CPU (the machine is shared): what the
    // program itself takes.
    std::vector<double> own(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) own[i] = std::max(0.0, samples[i] - waits[i]);
    std::sort(samples.begin(), samples.end());
    std::sort(own.begin(), own.end());
    std::sort(waits.begin(), waits.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p95_us"] = samples[samples.size() * 95 / 100];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
        state.counters["cpu_wait_p99_us"] = waits[waits.size() * 99 / 100];
        state.counters["own_median_us"] = own[own.size() / 2];
        state.counters["own_p99_us"] = own[own.size() * 99 / 100];
    }
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}
BENCHMARK(BM_EventToFrameLatency)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From a key press to the first byte of the frame that answers it, while a
// hotkey order sits with a broker that does not answer: the screen must not
// wait for the broker.
void BM_KeyToFrameWithCommandInFlight(benchmark::State& state) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    Config config = bench_config();
    config.hotkeys = {{"!", "limit_buy", 1.0, std::nullopt}};
    App app(config, std::make_shared<MemoryCredentialStore>());
    fill_app(app, 1000);
    auto handle = std::make_shared<IdleHandle>();
    handle->stall_orders();
    auto [sender, receiver] = make_channel<BrokerEvent>();
    auto session = make_worker_session(handle, std::move(receiver));
    if (!session.ok()) {
        state.SkipWithError("session");
        return;
    }
    app.connection = std::move(session).value();
    term::TerminalOptions options;
    options.input_fd = input[0];
    options.output_fd = output[1];
    options.fallback_width = 200;
    options.fallback_height = 60;
    term::Terminal terminal(options);
    std::thread loop([&] { (void)run_loop(app, terminal); });

    auto drain = [&] {
        char chunk[65536];
        while (::read(output[0], chunk, sizeof chunk) > 0) {
        }
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();
    // The order goes to the worker, which now waits on the broker for good.
    [[maybe_unused]] auto pressed = ::write(input[1], "!", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();
    std::vector<double> samples;
    std::size_t lost = 0;
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        [[maybe_unused]] auto n = ::write(input[1], "j", 1);  // the selection moves: the screen changes
        pollfd ready{output[0], POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) ++lost;
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));  // past the frame coalescing
        drain();
        state.ResumeTiming();
    }
    [[maybe_unused]] auto quit = ::write(input[1], "q", 1);
    loop.join();
    handle->release();
    if (lost > 0) state.SkipWithError("a frame did not come within 2 s");
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
    }
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}
BENCHMARK(BM_KeyToFrameWithCommandInFlight)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace quorvane::tui
