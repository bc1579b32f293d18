#include "redraw.h"

#include <algorithm>
#include <limits>

#include "app.h"

namespace quorvane::tui {

std::optional<RedrawTime> next_redraw_at(const App& app, RedrawTime now) {
    std::optional<RedrawTime> next;
    // Each clock-dependent text on screen: next = earliest(next, <its next change>).
    // The reconnect countdown, in whole seconds to the next attempt, which
    // the pass at that instant starts.
    if (const Reconnecting* reconnecting = app.reconnect_state(); reconnecting && !reconnecting->result) {
        next = earliest(next, next_step_after(reconnecting->next_attempt, std::chrono::seconds(1), now));
    }
    return next;
}

std::optional<RedrawTime> earliest(std::optional<RedrawTime> next, RedrawTime candidate) {
    return next ? std::min(*next, candidate) : candidate;
}

RedrawTime next_step_after(RedrawTime origin, RedrawClock::duration step, RedrawTime now) {
    // Whole steps from origin to now, rounded down (also when now is before origin).
    const auto since = now - origin;
    auto k = since / step;
    if (since < RedrawClock::duration::zero() && since % step != RedrawClock::duration::zero()) --k;
    return origin + (k + 1) * step;
}

std::optional<RedrawTime> FrameSchedule::timed_frame_at() const {
    if (!timed_) return std::nullopt;
    return std::max(*timed_, last_frame_ + min_timed_interval_);
}

bool FrameSchedule::frame_due(RedrawTime now) const {
    if (dirty_) return true;
    const std::optional<RedrawTime> timed = timed_frame_at();
    return timed && now >= *timed;
}

void FrameSchedule::frame_drawn(RedrawTime now, std::optional<RedrawTime> next) {
    dirty_ = false;
    last_frame_ = now;
    timed_ = next;
}

int FrameSchedule::wait_ms(RedrawTime now) const {
    if (dirty_) return 0;
    const std::optional<RedrawTime> wake = timed_frame_at();
    if (!wake) return -1;
    if (*wake <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

}  // namespace quorvane::tui
