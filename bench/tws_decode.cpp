// TWS decoding throughput on a recorded-style stream at server version 193:
// mostly ORDER_STATUS and PNL, with some ACCOUNT_SUMMARY rows and
// POSITION_DATA (the portfolio), framed as TWS sends them (4-byte big-endian
// length, NUL-terminated fields). The frames are written out here from the
// protocol's field tables, not by our encoder.
//
// - BM_TwsBareSplit: the reference. Walks the frames and splits each payload
//   into field views (one reused vector), nothing else.
// - BM_TwsDecode: what the reader thread does before routing: the bytes fed
//   to FrameReader in 64 KiB reads, each payload decoded into its typed
//   message by decode_message.
// - BM_TwsReaderPipeline: the same, plus Router::dispatch into open
//   subscriptions (order updates, PnL, account summary, positions), which
//   are drained after every read as their consumers would.
//
// Goal: decoding >= 0.5 x the bare split rate.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/frame.h"
#include "ibkr/tws/router.h"

namespace {

using namespace quorvane::tws;

constexpr int SERVER_VERSION = 193;
constexpr int MESSAGES = 20000;
constexpr std::size_t READ_SIZE = 64 * 1024;  // the reader thread's read buffer

// Request ids the stream uses; the router hands out the same ones in order.
constexpr int PNL_REQ = FIRST_REQUEST_ID;
constexpr int SUMMARY_REQ = FIRST_REQUEST_ID + 1;

std::string frame_of(const std::vector<std::string>& fields) {
    std::string payload;
    for (const std::string& field : fields) {
        payload += field;
        payload.push_back('\0');
    }
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.push_back(static_cast<char>(length >> 24));
    frame.push_back(static_cast<char>(length >> 16 & 0xFF));
    frame.push_back(static_cast<char>(length >> 8 & 0xFF));
    frame.push_back(static_cast<char>(length & 0xFF));
    return frame + payload;
}

// TWS writes doubles the Java way: "186.2", "0.0", "1.7976931348623157E308".
std::string price(double value) { return fmt::format("{:.2f}", value); }

struct Stream {
    std::string bytes;
    std::size_t messages = 0;
    std::size_t order_status = 0, pnl = 0, summary = 0, position = 0;
};

const Stream& stream() {
    static const Stream s = [] {
        Stream out;
        std::mt19937 rng(7);
        const char* symbols[] = {"AAPL", "MSFT", "NVDA", "TSLA", "AMZN", "META", "AMD", "SPY"};
        const char* statuses[] = {"PreSubmitted", "Submitted", "Submitted", "Filled", "Cancelled"};
        const char* tags[] = {"NetLiquidation", "TotalCashValue", "BuyingPower", "AvailableFunds",
                              "InitMarginReq", "MaintMarginReq", "ExcessLiquidity", "GrossPositionValue"};
        for (int i = 0; i < MESSAGES; ++i) {
            const int kind = static_cast<int>(rng() % 100);
            const double base = 100.0 + static_cast<double>(rng() % 40000) / 100.0;
            std::vector<std::string> fields;
            if (kind < 45) {
                // ORDER_STATUS (3): no version field at 193.
                const int order_id = 1 + static_cast<int>(rng() % 400);
                const char* status = statuses[rng() % 5];
                const bool filled = std::strcmp(status, "Filled") == 0;
                const int quantity = 100 * (1 + static_cast<int>(rng() % 9));
                const int done = filled ? quantity : static_cast<int>(rng() % 3) * 100 % quantity;
                fields = {"3", std::to_string(order_id), status, std::to_string(done), std::to_string(quantity - done),
                          done ? price(base) : "0.0", std::to_string(1900000000 + order_id), "0",
                          done ? price(base) : "0.0", "7", "", "0.0"};
                ++out.order_status;
            } else if (kind < 80) {
                // PNL (94): reqId, daily, unrealized, realized; MAXDBL = no value.
                const bool no_realized = rng() % 4 == 0;
                fields = {"94", std::to_string(PNL_REQ), price(base - 250.0), price(base * 3 - 700.0),
                          no_realized ? "1.7976931348623157E308" : price(base / 3)};
                ++out.pnl;
            } else if (kind < 90) {
                // ACCOUNT_SUMMARY (63): version, reqId, account, tag, value, currency.
                fields = {"63", "1", std::to_string(SUMMARY_REQ), "DU1000001", tags[rng() % 8],
                          price(base * 1000.0), "USD"};
                ++out.summary;
            } else {
                // POSITION_DATA (61), version 3.
                const char* symbol = symbols[rng() % 8];
                fields = {"61",  "3",   "DU1000001", std::to_string(1001 + rng() % 8), symbol, "STK", "", "0.0", "", "",
                          "",    "USD", symbol,      "NMS", std::to_string(100 * (1 + static_cast<int>(rng() % 20))),
                          price(base)};
                ++out.position;
            }
            out.bytes += frame_of(fields);
            ++out.messages;
        }
        return out;
    }();
    return s;
}

void set_counters(benchmark::State& st, const Stream& s) {
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * s.messages));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.bytes.size()));
}

void BM_TwsBareSplit(benchmark::State& st) {
    const Stream& s = stream();
    std::vector<std::string_view> fields;
    fields.reserve(64);
    std::size_t total_fields = 0;
    for (auto _ : st) {
        std::string_view rest = s.bytes;
        while (rest.size() >= 4) {
            const uint32_t length = read_length(rest);
            const std::string_view payload = rest.substr(4, length);
            fields.clear();
            std::size_t start = 0;
            while (start < payload.size()) {
                const std::size_t end = payload.find('\0', start);
                fields.push_back(payload.substr(start, end - start));
                start = end + 1;
            }
            total_fields += fields.size();
            benchmark::DoNotOptimize(fields.data());
            rest.remove_prefix(4 + length);
        }
    }
    benchmark::DoNotOptimize(total_fields);
    set_counters(st, s);
}

// The same split through split_fields, the protocol's own splitting, which
// hands back a fresh vector of field views for every payload.
void BM_TwsSplitFields(benchmark::State& st) {
    const Stream& s = stream();
    std::size_t total_fields = 0;
    for (auto _ : st) {
        std::string_view rest = s.bytes;
        while (rest.size() >= 4) {
            const uint32_t length = read_length(rest);
            const auto fields = split_fields(rest.substr(4, length));
            total_fields += fields ? fields->size() : 0;
            benchmark::DoNotOptimize(fields);
            rest.remove_prefix(4 + length);
        }
    }
    benchmark::DoNotOptimize(total_fields);
    set_counters(st, s);
}

// Feeds the stream in reads of READ_SIZE bytes, as the reader thread
// receives it, and hands every decoded message to `take`; `read_done` runs
// after each read.
template <typename Take, typename ReadDone>
void read_stream(const Stream& s, Take&& take, ReadDone&& read_done) {
    FrameReader frames;
    for (std::size_t at = 0; at < s.bytes.size(); at += READ_SIZE) {
        frames.append(std::string_view(s.bytes).substr(at, READ_SIZE));
        while (auto payload = frames.next_view()) {
            Decoded decoded = decode_message(*payload, SERVER_VERSION);
            take(decoded);
        }
        read_done();
    }
}

void BM_TwsDecode(benchmark::State& st) {
    const Stream& s = stream();
    std::size_t failures = 0;
    for (auto _ : st) {
        read_stream(
            s,
            [&](Decoded& decoded) {
                failures += std::holds_alternative<DecodeFailure>(decoded) ? 1 : 0;
                benchmark::DoNotOptimize(decoded);
            },
            [] {});
    }
    if (failures != 0) st.SkipWithError("a message of the stream did not decode");
    set_counters(st, s);
}

template <typename T>
std::size_t drain(const Router::Core<T>& core) {
    std::size_t n = 0;
    while (core->poll().has_item()) ++n;
    return n;
}

void BM_TwsReaderPipeline(benchmark::State& st) {
    const Stream& s = stream();
    Router router(1, {"DU1000001"});
    if (router.new_request_id() != PNL_REQ || router.new_request_id() != SUMMARY_REQ) {
        st.SkipWithError("request ids");
        return;
    }
    auto pnl = router.add_pnl(PNL_REQ);
    auto summary = router.add_account_summary(SUMMARY_REQ);
    auto positions = router.add_positions(std::chrono::seconds(1));
    auto orders = router.add_order_updates();
    if (!pnl.ok() || !summary.ok() || !positions.ok() || !orders.ok()) {
        st.SkipWithError("subscriptions");
        return;
    }
    std::size_t delivered = 0;
    for (auto _ : st) {
        read_stream(
            s,
            [&](Decoded& decoded) {
                if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
                    router.dispatch_failure(*failure);
                } else {
                    router.dispatch(std::move(std::get<IncomingMessage>(decoded)));
                }
            },
            [&] { delivered += drain(*pnl) + drain(*summary) + drain(*positions) + drain(*orders); });
    }
    if (delivered != static_cast<std::size_t>(st.iterations()) * s.messages) {
        st.SkipWithError("not every message reached its subscription");
    }
    set_counters(st, s);
}

BENCHMARK(BM_TwsBareSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwsSplitFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwsDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwsReaderPipeline)->Unit(benchmark::kMillisecond);

}  // namespace
