// Cost of one terminal frame on a 200x60 screen: diffing the new buffer
// against the previous one and encoding the changes as terminal bytes.
#include <benchmark/benchmark.h>

#include "term/ansi_writer.h"
#include "term/buffer.h"

namespace {

using quorvane::term::Buffer;
using quorvane::term::Color;
using quorvane::term::Rect;
using quorvane::term::Style;

// A busy screen: every row full of text, alternating colours and bold.
Buffer busy_screen(char fill) {
    Buffer buf(Rect{0, 0, 200, 60});
    for (uint16_t y = 0; y < 60; ++y) {
        const Style style{.fg = (y % 2) ? Color::White : Color::Cyan,
                          .bg = (y % 5 == 0) ? Color::Blue : Color::Reset,
                          .bold = y % 3 == 0};
        buf.set_string(0, y, std::string(200, static_cast<char>(fill + y % 10)), style);
    }
    return buf;
}

void run(benchmark::State& state, const Buffer& previous, const Buffer& next) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        encode_updates(next.diff(previous), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_UnchangedFrame(benchmark::State& state) {
    const Buffer screen = busy_screen('a');
    run(state, screen, screen);
}

void BM_OneCellChanged(benchmark::State& state) {
    const Buffer previous = busy_screen('a');
    Buffer next = previous;
    next.set_string(100, 30, "#", Style{.fg = Color::Red});
    run(state, previous, next);
}

void BM_FullChange(benchmark::State& state) {
    run(state, busy_screen('a'), busy_screen('A'));
}

BENCHMARK(BM_UnchangedFrame);
BENCHMARK(BM_OneCellChanged);
BENCHMARK(BM_FullChange);

}  // namespace
