/*
 * Computes the wait before each reconnect attempt: doubling per attempt, capped at the maximum,
 * with a ±20 % spread. It also decides which errors stop the retries and formats the header's
 * countdown mark. The two-argument reconnect_delay depends only on its inputs. The one-argument
 * form draws `unit` from a generator shared by the process.
 */
#include "reconnect.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

namespace quorvane::tui {

std::chrono::milliseconds reconnect_delay(unsigned attempt, double unit) {
    using std::chrono::milliseconds;
    const milliseconds cap = MAX_RECONNECT_DELAY;
    // 2^(attempt-1) s, without overflowing for a long outage.
    const unsigned doublings = attempt == 0 ? 0 : std::min(attempt - 1, 16u);
    // Attempt 3 gives 1000 << 2 = 4000 ms. From attempt 17 on the shift stays 16, and the cap
    // lowers that to 60000 ms.
    const milliseconds base = std::min<milliseconds>(milliseconds(1000LL << doublings), cap);
    // Unit 0 gives 0.8 and unit 1 gives 1.2. With base 4000 ms and unit 0.5 the wait is 4000 ms.
    const double spread = 0.8 + 0.4 * std::clamp(unit, 0.0, 1.0);
    const auto jittered = milliseconds(static_cast<long long>(std::llround(static_cast<double>(base.count()) * spread)));
    // A spread above 1 can lift a capped base past 60 s, so the cap is taken again.
    return std::min(jittered, cap);
}

std::chrono::milliseconds reconnect_delay(unsigned attempt) {
    // One generator for the main thread, seeded once from the system.
    static std::minstd_rand generator{std::random_device{}()};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return reconnect_delay(attempt, unit(generator));
}

bool ends_reconnecting(const Error& error) {
    return error.kind() == Error::Kind::Login || error.kind() == Error::Kind::LiveAccountGuard;
}

std::string reconnect_mark(const Reconnecting& reconnecting, ReconnectClock::time_point now) {
    if (reconnecting.result) return fmt::format(" RECONNECTING attempt {}… ", reconnecting.attempt);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reconnecting.next_attempt - now);
    // Rounds up: 1500 ms left shows 2, 1 ms shows 1, and a past instant shows 0.
    const long long seconds = left.count() <= 0 ? 0 : (left.count() + 999) / 1000;
    return fmt::format(" RECONNECTING attempt {} in {} s ", reconnecting.attempt, seconds);
}

}  // namespace quorvane::tui
