// When the main loop builds a frame, and how long it may sleep in between.
//
// A frame is built only when something it shows may have changed: something
// arrived from another thread, a key was handled, the terminal was resized,
// or a text that depends on the clock (a countdown, an age) reached the
// instant it reads differently. Everything else that can change the screen
// wakes the loop through a descriptor, so with no clock-dependent text on
// screen the loop sleeps until one of them fires.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane::tui {

struct App;

using RedrawClock = std::chrono::steady_clock;
using RedrawTime = RedrawClock::time_point;

// The next instant after `now` at which a text on screen changes by itself,
// or nullopt when nothing shown depends on the clock. A new clock-dependent
// text adds one line here.
std::optional<RedrawTime> next_redraw_at(const App& app, RedrawTime now);

// The sooner of `next` (nothing yet when absent) and `candidate`: how
// next_redraw_at gathers the instants of its texts.
std::optional<RedrawTime> earliest(std::optional<RedrawTime> next, RedrawTime candidate);

// The first instant `origin` + k * `step` (k any whole number) strictly after
// `now`: where a text that changes every `step` counted from `origin` changes
// next (a countdown to `origin` in whole seconds: step 1 s). `step` must be
// positive.
RedrawTime next_step_after(RedrawTime origin, RedrawClock::duration step, RedrawTime now);

class FrameSchedule {
public:
    // `min_timed_interval`: timed frames (those no change but the clock asks
    // for) come at most this often, so a clock text that changes fast, or a
    // source that names an instant already past, cannot make the loop spin.
    explicit FrameSchedule(RedrawClock::duration min_timed_interval) : min_timed_interval_(min_timed_interval) {}

    // Something shown may have changed: the next pass builds a frame.
    void mark_dirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }

    // Whether the pass at `now` builds a frame: a change is pending, or the
    // clock-dependent instant named at the last frame has come (and the
    // shortest spacing of timed frames has passed).
    bool frame_due(RedrawTime now) const;

    // A frame was drawn at `now`; `next` is next_redraw_at for it.
    void frame_drawn(RedrawTime now, std::optional<RedrawTime> next);

    // How long the wait after the pass at `now` may last, in milliseconds
    // (rounded up, so the wait never ends before the instant): 0 when a frame
    // is due already, -1 (no limit) when nothing shown depends on the clock.
    int wait_ms(RedrawTime now) const;

    // When the last frame was drawn.
    RedrawTime last_frame() const { return last_frame_; }

private:
    // When the clock asks for the next frame, spacing included.
    std::optional<RedrawTime> timed_frame_at() const;

    RedrawClock::duration min_timed_interval_;
    bool dirty_ = true;  // the first pass draws
    std::optional<RedrawTime> timed_;
    RedrawTime last_frame_{};
};

}  // namespace quorvane::tui
