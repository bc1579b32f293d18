// Whether the push channel is still alive. The platform's Atmosphere server
// writes something at least once per heartbeat interval (a message, or the
// heartbeat padding when it has nothing to say); the interval is announced
// in the channel's handshake. A channel that brings no frame at all for two
// intervals plus a grace period is taken as dead: a half-open connection
// (a NAT or proxy that silently dropped it) or a platform that stopped
// sending looks exactly like that, and neither ever ends a read by itself.
//
// Pure: the caller passes the time, so the rule is tested without waiting.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quorvane::dxtrade {

struct LivenessTiming {
    // Used when the handshake announces no interval (or 0, which Atmosphere
    // uses for "no client heartbeat"): the platform's usual 60 s.
    std::chrono::milliseconds default_interval{60000};
    // Slack for a late heartbeat and a slow network on top of two intervals.
    std::chrono::milliseconds grace{10000};
};

// Announced intervals above this are not taken for one (the field holds
// something else, such as a server time): the default applies.
inline constexpr std::chrono::milliseconds MAX_ANNOUNCED_INTERVAL{3600000};

class PushLiveness {
public:
    using Clock = std::chrono::steady_clock;

    // `announced`: the handshake's heartbeat interval, if it gave one (0 or
    // above MAX_ANNOUNCED_INTERVAL count as none).
    // `now`: when watching starts; it counts as the last frame.
    PushLiveness(std::optional<std::chrono::milliseconds> announced, Clock::time_point now,
                 LivenessTiming timing = {});

    // A frame (of any kind) arrived at `at`. An earlier time than the last
    // one known changes nothing.
    void frame_arrived(Clock::time_point at);

    // The interval in force and the silence that makes the channel dead
    // (2 × interval + grace).
    std::chrono::milliseconds interval() const { return interval_; }
    std::chrono::milliseconds window() const { return 2 * interval_ + grace_; }

    // When the channel is dead unless a frame arrives first.
    Clock::time_point deadline() const { return last_frame_ + window(); }
    bool dead(Clock::time_point now) const { return now >= deadline(); }

    // Until when the next read may wait: the deadline, or `now + poll` when
    // that comes first (the caller wakes at least that often for work of its
    // own).
    Clock::time_point next_wake(Clock::time_point now, std::chrono::milliseconds poll) const;

    // "no data from the platform for {} s", the window in whole seconds
    // (rounded up).
    std::string silence_reason() const;

private:
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds grace_;
    Clock::time_point last_frame_;
};

}  // namespace quorvane::dxtrade
