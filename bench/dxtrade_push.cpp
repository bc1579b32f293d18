// Push decoding throughput: a recorded-style stream (90 % QUOTE, the rest
// ORDERS / POSITIONS / ACCOUNT_METRICS), each message length-prefixed in
// its own frame, through parse_atmosphere_frame -> into_message ->
// into_broker_events -> AppState::apply; and, for scale, the bare JSON
// parse of the same message bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dxtrade/frame.h"
#include "quorvane/state.h"

namespace {

using namespace quorvane;
using namespace quorvane::dxtrade;

// Each message appears twice, at the same index: framed in frames and bare in messages. The
// pipeline and bare-parse benchmarks therefore work on identical message bytes.
struct Stream {
    std::vector<std::string> frames;    // "<length>|<message>"
    std::vector<std::string> messages;  // the same messages, bare
};

// Draws the symbol, price and kind from rng in that order, so a seed fixes the whole stream. Kind
// 0–89 gives QUOTE, 90–93 ORDERS, 94–96 POSITIONS and 97–99 ACCOUNT_METRICS. The price runs from
// 100.00 to 199.99; for example, rng() % 10000 == 2345 gives 123.45.
std::string make_message(std::mt19937& rng, int i) {
    const char* symbols[] = {"AAPL", "MSFT", "TSLA", "NVDA", "AMZN", "META", "GOOG", "AMD"};
    const char* symbol = symbols[rng() % 8];
    double price = 100.0 + static_cast<double>(rng() % 10000) / 100.0;
    int kind = static_cast<int>(rng() % 100);
    if (kind < 90) {
        // Doubled braces are literal braces for fmt. Adding i to the date gives every quote its
        // own timestamp.
        return fmt::format(
            R"({{"type":"QUOTE","body":[{{"symbol":"{}","bid":{:.2f},"ask":{:.2f},"markPrice":{:.2f},"date":{}}}],"accountId":null}})",
            symbol, price, price + 0.01, price + 0.005, 1734567890000LL + i);
    }
    if (kind < 94) {
        // orderId and orderChainId are both 1000 + i, so each order starts its own chain. The
        // version cycles through 0–4.
        return fmt::format(
            R"({{"type":"ORDERS","body":[{{"account":"ACC1","orderId":{},"orderCode":"C{}","version":{},"type":"LIMIT","instrument":"{}","status":"WORKING","finalStatus":false,"side":"BUY","legs":[{{"instrument":"{}","positionEffect":"OPENING","price":{:.2f},"quantity":100,"filledQuantity":0,"remainingQuantity":100}}],"orderChainId":{},"quantity":100,"limitPrice":{:.2f},"filledQuantity":0,"remainingQuantity":100,"timeInForce":"DAY","instruments":{{"{}":{{"id":1}}}},"createdTime":1734567890000,"modifiedTime":1734567891000}}],"accountId":"ACC1"}})",
            1000 + i, i, i % 5, symbol, symbol, price, 1000 + i, price, symbol);
    }
    if (kind < 97) {
        return fmt::format(
            R"({{"type":"POSITIONS","body":[{{"uid":"P{}","accountId":"ACC1","positionKey":{{"instrumentId":"{}","positionCode":"PC1"}},"quantity":100,"cost":{:.2f},"costBasis":{:.2f},"openCost":{:.2f},"marginRate":0.25,"time":1734567890000,"modifiedTime":1734567891000,"symbol":"{}"}}],"accountId":"ACC1"}})",
            i, symbol, price * 100, price, price * 100, symbol);
    }
    return fmt::format(
        R"({{"type":"ACCOUNT_METRICS","body":{{"allMetrics":{{"availableFunds":{:.2f},"openPl":12.5,"equity":100000.0,"initialMargin":2000.0,"maintenanceMargin":1500.0,"netLiquidation":100000.0,"cashWithoutLoan":50000.0,"stockBuyingPower":200000.0,"settledFunds":50000.0,"dayClosedPl":10.0,"dayNetPl":22.5,"dayOpenPl":12.5}}}},"accountId":"ACC1"}})",
        price * 1000);
}

// A function-local static, built on the first call and shared by all three benchmarks. Seed 42
// makes the 10,000 messages the same on every run.
const Stream& stream() {
    static const Stream s = [] {
        Stream out;
        std::mt19937 rng(42);
        for (int i = 0; i < 10000; ++i) {
            std::string message = make_message(rng, i);
            // The prefix is the byte count followed by '|'. For example, a 150-byte message
            // becomes "150|{...}".
            out.frames.push_back(fmt::format("{}|{}", message.size(), message));  // ASCII: bytes = units
            out.messages.push_back(std::move(message));
        }
        return out;
    }();
    return s;
}

// state lives across iterations, so after the first pass the updates land on quotes and orders
// that are already held. One iteration covers all 10,000 frames.
void BM_PushPipeline(benchmark::State& st) {
    const Stream& s = stream();
    AppState state = AppState::make_new();
    std::size_t bytes = 0;
    for (auto _ : st) {
        for (const std::string& frame : s.frames) {
            FrameParse parse = parse_atmosphere_frame(frame);
            for (DxTradeMessage& message : parse.messages) {
                // The message is consumed as an rvalue, and each resulting event is moved into
                // apply.
                for (BrokerEvent& event : std::move(message).into_broker_events()) state.apply(std::move(event));
            }
            bytes += frame.size();
        }
    }
    // Reading quotes.size() through DoNotOptimize keeps the applied work from being discarded.
    benchmark::DoNotOptimize(state.quotes.size());
    // Items count frames, not events: 3 iterations give 30,000.
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * s.frames.size()));
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Does the same work as BM_PushPipeline, but every frame goes through one PushFrameReader that is
// kept for the whole run. It reports no byte count.
void BM_PushReaderPipeline(benchmark::State& st) {
    const Stream& s = stream();
    AppState state = AppState::make_new();
    PushFrameReader reader;
    for (auto _ : st) {
        for (const std::string& frame : s.frames) {
            FrameParse parse = reader.read(frame);
            for (DxTradeMessage& message : parse.messages) {
                for (BrokerEvent& event : std::move(message).into_broker_events()) state.apply(std::move(event));
            }
        }
    }
    benchmark::DoNotOptimize(state.quotes.size());
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * s.frames.size()));
}

// Parses only the bare messages, with no framing, conversion or state update. It gives the JSON
// share of the pipeline's cost for comparison.
void BM_BareJsonParse(benchmark::State& st) {
    const Stream& s = stream();
    std::size_t bytes = 0;
    for (auto _ : st) {
        for (const std::string& message : s.messages) {
            // Parses the bytes between the begin and end pointers.
            Json value = Json::parse(message.data(), message.data() + message.size());
            benchmark::DoNotOptimize(value);
            bytes += message.size();
        }
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * s.messages.size()));
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// All three report their times in milliseconds.
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushReaderPipeline)->Unit(benchmark::kMillisecond);

}  // namespace
