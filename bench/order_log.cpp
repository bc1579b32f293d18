// Order log costs: rows per second the logger thread sustains into a fresh
// database, and what log_orders costs the caller (the main loop) for a
// 1,000-order list. The caller's side never touches the disk: it only copies
// the orders into the channel.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "order_logger.h"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

// An order as the DXtrade connector reports it, with one leg.
Order sample_order(int i) {
    Order order;
    order.account = "default:D123456";
    order.orderId = std::to_string(500000000 + i);
    order.orderCode = "OC" + std::to_string(i);
    order.version = 1 + i % 4;
    order.clientOrderId = "cl-" + std::to_string(i);
    order.actionCode = "NEW";
    order.legCount = 1;
    order.type = "LIMIT";
    order.instrument = i % 2 ? "AAPL" : "MSFT";
    order.status = "WORKING";
    order.finalStatus = false;
    order.side = i % 3 ? "BUY" : "SELL";
    order.tif = "DAY";
    order.legs = std::vector<OrderLeg>{OrderLeg{order.instrument, "OPEN", 190.25, 1.0, 100.0, 0.0, 100.0, 0.0}};
    order.issueTime = "2026-12-15T14:30:00Z";
    order.transactionTime = "2026-12-15T14:30:01Z";
    order.orderChainId = std::to_string(700000000 + i);
    order.quantity = 100.0;
    order.limitPrice = 190.25;
    order.averagePrice = 0.0;
    order.filledQuantity = 0.0;
    order.remainingQuantity = 100.0;
    order.timeInForce = "DAY";
    order.createdTime = 1781533800000;
    return order;
}

std::vector<Order> sample_orders(int count, int offset = 0) {
    std::vector<Order> orders;
    orders.reserve(count);
    for (int i = 0; i < count; ++i) orders.push_back(sample_order(offset + i));
    return orders;
}

// Rows per second from queue to disk: messages of `range(0)` orders, each
// order its own commit (WAL, default synchronous setting), measured until the
// thread has written everything and closed the database.
void BM_SustainedRows(benchmark::State& state) {
    const int per_message = static_cast<int>(state.range(0));
    constexpr int TOTAL = 1000;
    std::vector<std::vector<Order>> messages;
    for (int offset = 0; offset < TOTAL; offset += per_message) messages.push_back(sample_orders(per_message, offset));

    char pattern[] = "/tmp/orderlog-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path dir = pattern;
    int run = 0;
    for (auto _ : state) {
        auto logger = OrderLogger::start(dir / ("orders-" + std::to_string(run++) + ".db"));
        if (!logger.ok()) {
            state.SkipWithError("logger did not start");
            break;
        }
        for (const auto& orders : messages) logger->log_orders("D123456", orders);
        if (!logger->shutdown_and_wait(std::chrono::minutes(5)) || !logger->outcome()->ok()) {
            state.SkipWithError("logger failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * TOTAL);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_SustainedRows)->Arg(1)->Arg(100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The caller's cost of handing a 1,000-order list to the logger. The channel
// is drained outside the timed region (that work belongs to the logger).
void BM_LogOrdersCallerCost(benchmark::State& state) {
    const std::vector<Order> orders = sample_orders(1000);
    auto [sender, receiver] = make_channel<LogEvent>();
    const OrderLogger logger = OrderLogger::attach(std::move(sender));
    LogEvent event;
    for (auto _ : state) {
        logger.log_orders("D123456", orders);
        state.PauseTiming();
        while (receiver.try_recv(event) == RecvStatus::Value) {
        }
        event = LogEvent{};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LogOrdersCallerCost)->Unit(benchmark::kMicrosecond);

}  // namespace
