// Throughput of AppState::apply for the two events that arrive most often:
// quote updates (many small events) and complete order lists (few, large).
// Events are built before timing and moved in, as the main loop moves them
// out of the broker-event channel.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "quorvane/state.h"

namespace quorvane {
namespace {

constexpr int SYMBOL_COUNT = 500;
constexpr int QUOTE_EVENTS = 1'000'000;

std::vector<std::string> make_symbols() {
    std::vector<std::string> symbols;
    for (int i = 0; i < SYMBOL_COUNT; ++i) symbols.push_back(fmt::format("SYM{:03}", i));
    return symbols;
}

// A realistic mix: most updates carry bid and ask, some only a last price.
std::vector<BrokerEvent> make_quote_events(const std::vector<std::string>& symbols) {
    std::vector<BrokerEvent> events;
    events.reserve(QUOTE_EVENTS);
    for (int i = 0; i < QUOTE_EVENTS; ++i) {
        PriceQuote q;
        q.symbol = symbols[(static_cast<size_t>(i) * 7919) % symbols.size()];
        const double price = 100.0 + (i % 1000) * 0.01;
        if (i % 4 == 3) {
            q.last = price;
            q.time = 1'700'000'000'000 + i;
        } else {
            q.bid = price;
            q.ask = price + 0.01;
        }
        events.emplace_back(QuoteUpdated{std::move(q)});
    }
    return events;
}

void BM_ApplyQuoteUpdates(benchmark::State& bench) {
    const auto symbols = make_symbols();
    AppState state = AppState::make_new();
    for (auto _ : bench) {
        bench.PauseTiming();
        auto events = make_quote_events(symbols);
        bench.ResumeTiming();
        for (auto& event : events) state.apply(std::move(event));
        benchmark::DoNotOptimize(state.quotes.size());
        bench.PauseTiming();
        events.clear();  // free outside the timed part
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * QUOTE_EVENTS);
    bench.counters["symbols"] = static_cast<double>(state.quotes.size());
}
BENCHMARK(BM_ApplyQuoteUpdates)->Unit(benchmark::kMillisecond);

Order make_order(int i) {
    Order o;
    o.account = "default:12345678";
    o.orderId = fmt::format("{}", 900'000'000 + i);
    o.orderCode = fmt::format("ORD-{:08}", i);
    o.version = 3;
    o.clientOrderId = fmt::format("client-{:016}", i);
    o.type = "LIMIT";
    o.instrument = fmt::format("SYM{:03}", i % SYMBOL_COUNT);
    o.status = (i % 3 == 0) ? "FILLED" : "WORKING";
    o.finalStatus = i % 3 == 0;
    o.side = (i % 2 == 0) ? "BUY" : "SELL";
    o.tif = "DAY";
    o.issueTime = "2026-12-15T14:30:00Z";
    o.orderChainId = fmt::format("chain-{:016}", i);
    o.quantity = 100.0;
    o.limitPrice = 100.0 + i * 0.01;
    o.filledQuantity = (i % 3 == 0) ? 100.0 : 0.0;
    o.remainingQuantity = (i % 3 == 0) ? 0.0 : 100.0;
    o.createdTime = 1'700'000'000'000 + i;
    return o;
}

// Each timed batch applies this many complete lists; the lists are built
// before timing so the figure is the reducer's (replace and free the old list).
constexpr int LISTS_PER_BATCH = 16;

void BM_ApplyOrderLists(benchmark::State& bench) {
    const int orders_per_list = static_cast<int>(bench.range(0));
    std::vector<Order> list;
    for (int i = 0; i < orders_per_list; ++i) list.push_back(make_order(i));

    AppState state = AppState::make_new();
    Account account;
    account.id = "12345678";
    state.apply(AccountsUpdated{{account}, account});

    for (auto _ : bench) {
        bench.PauseTiming();
        std::vector<BrokerEvent> events;
        for (int i = 0; i < LISTS_PER_BATCH; ++i) events.emplace_back(OrdersUpdated{"12345678", list});
        bench.ResumeTiming();
        for (auto& event : events) state.apply(std::move(event));
        benchmark::DoNotOptimize(state.orders.data());
    }
    const auto lists = bench.iterations() * LISTS_PER_BATCH;
    bench.SetItemsProcessed(lists);
    bench.counters["orders/s"] =
        benchmark::Counter(static_cast<double>(lists) * orders_per_list, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyOrderLists)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane
