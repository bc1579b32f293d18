/*
 * Decides from time points the caller passes whether a TWS connection should wait, be probed or be
 * given up: heard() clears the silence, deadline() is the next moment due() can change its answer,
 * and due() goes from Probe to Dead over one idle window plus one answer window.
 */
#include "ibkr/tws/liveness.h"

#include <fmt/format.h>

namespace quorvane::tws {

Liveness::Liveness(Clock::duration idle, Clock::duration answer, Clock::time_point now)
    : idle_(idle), answer_(answer), last_heard_(now) {}

void Liveness::heard(Clock::time_point now) {
    last_heard_ = now;
    probed_ = false;
}

Liveness::Clock::time_point Liveness::deadline() const {
    return probed_ ? last_heard_ + idle_ + answer_ : last_heard_ + idle_;
}

Liveness::Action Liveness::due(Clock::time_point now) {
    if (now < deadline()) return Action::Wait;
    if (!probed_) {
        probed_ = true;
        // The answer window starts with the probe; a late probe (the reader
        // was busy) must not shorten it.
        if (now > last_heard_ + idle_) last_heard_ = now - idle_;
        return Action::Probe;
    }
    return Action::Dead;
}

std::string Liveness::dead_text() const {
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(idle_ + answer_);
    // Example: idle 30 s plus answer 10 s is 40000 ms, printed as "40 s"; 40500 ms has a remainder
    // and is printed as "40500 ms".
    if (total.count() % 1000 == 0) return fmt::format("no answer from TWS for {} s", total.count() / 1000);
    return fmt::format("no answer from TWS for {} ms", total.count());
}

}  // namespace quorvane::tws
