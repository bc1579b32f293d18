// Fuzz target for everything that reads what the DXtrade server sends: the
// frame reader (the input split into three frames at input-chosen points),
// the one-frame parser, message decoding, event mapping and the state
// reducer, and the record readers on the raw bytes. Nothing may throw or
// crash, whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dxtrade/frame.h"
#include "quorvane/json.h"
#include "quorvane/state.h"

using namespace quorvane;

namespace {

void apply_all(AppState& state, dxtrade::FrameParse parse) {
    for (auto& message : parse.messages) {
        for (auto& event : std::move(message).into_broker_events()) state.apply(std::move(event));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    AppState state = AppState::make_new();

    apply_all(state, dxtrade::parse_atmosphere_frame(input));

    // The same bytes as a stream of three frames.
    const size_t first = size > 0 ? data[0] % (size + 1) : 0;
    const size_t second = size > 1 ? first + data[1] % (size - first + 1) : first;
    dxtrade::PushFrameReader reader;
    apply_all(state, reader.read(input.substr(0, first)));
    apply_all(state, reader.read(input.substr(first, second - first)));
    apply_all(state, reader.read(input.substr(second)));

    if (auto json = parse_json(input); json.ok()) {
        (void)order_from_json(*json);
        (void)position_from_json(*json);
        (void)instrument_from_json(*json);
        (void)account_metrics_from_json(*json);
        (void)string_or_number(&*json);
        (void)nan_as_none(&*json);
    }
    return 0;
}
