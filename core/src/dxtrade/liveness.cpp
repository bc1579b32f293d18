/*
 * Implements the silence rule of PushLiveness. The constructor settles the interval and grace
 * once, and frame_arrived only ever moves the last-frame time forward. deadline, next_wake and
 * silence_reason are all derived from those three fields.
 */
#include "dxtrade/liveness.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::dxtrade {

namespace {

bool usable(const std::optional<std::chrono::milliseconds>& announced) {
    return announced && announced->count() > 0 && *announced <= MAX_ANNOUNCED_INTERVAL;
}

}  // namespace

PushLiveness::PushLiveness(std::optional<std::chrono::milliseconds> announced, Clock::time_point now,
                           LivenessTiming timing)
    : interval_(usable(announced) ? *announced : timing.default_interval),
      grace_(std::max(timing.grace, std::chrono::milliseconds{0})),
      last_frame_(now) {}

void PushLiveness::frame_arrived(Clock::time_point at) { last_frame_ = std::max(last_frame_, at); }

PushLiveness::Clock::time_point PushLiveness::next_wake(Clock::time_point now,
                                                        std::chrono::milliseconds poll) const {
    return std::min(deadline(), now + poll);
}

std::string PushLiveness::silence_reason() const {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(window());
    return fmt::format("no data from the platform for {} s", seconds.count());
}

}  // namespace quorvane::dxtrade
