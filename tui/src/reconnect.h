// Reconnecting: the state of a connection whose stream ended by itself
// (dropped, found dead, the broker restarting) while the program connects
// again with the same configuration and account, and the rules it follows:
// when the next attempt starts and which failures end the retries.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "quorvane/broker.h"
#include "quorvane/channel.h"
#include "quorvane/config.h"
#include "order_logger.h"
#include "quorvane/error.h"

namespace quorvane::tui {

using ReconnectClock = std::chrono::steady_clock;

// What a connection thread sends: exactly one session or one error.
using ConnectResult = std::variant<BrokerSession, Error>;

struct Reconnecting {
    // The configuration the lost session was connected with, its account
    // pinned to the one on screen when the stream ended.
    Config config;
    // The lost session's broker, as the header named it.
    std::string broker_name;
    // Why the stream ended, as the status line said it.
    std::string reason;
    ReconnectClock::time_point lost_at;
    // The attempt running, or the one coming next.
    unsigned attempt = 1;
    // When that attempt starts; meaningless while one runs.
    ReconnectClock::time_point next_attempt;
    // The connection thread of the running attempt.
    std::optional<Receiver<ConnectResult>> result;
    // Why the previous attempt failed, if one did.
    std::string last_error;
    // The lost session's order log, told to stop: quitting meanwhile still
    // waits for what it has not written yet.
    std::optional<OrderLogger> order_logger;
};

// The longest wait between two attempts.
inline constexpr std::chrono::seconds MAX_RECONNECT_DELAY{60};

// The wait before attempt `attempt` (1-based): 1, 2, 4, … s, at most 60 s,
// spread by ±20 % so that many clients of one restarted server do not all
// come back in the same second. `unit`: a random number in [0, 1).
std::chrono::milliseconds reconnect_delay(unsigned attempt, double unit);

// The same, with a random spread of this process.
std::chrono::milliseconds reconnect_delay(unsigned attempt);

// True for a failure no retry can mend: the login refused, or a live
// account the configuration does not allow. The retries then stop.
bool ends_reconnecting(const Error& error);

// The header's mark: " RECONNECTING attempt 2 in 4 s " while waiting,
// " RECONNECTING attempt 2… " while an attempt runs. The seconds round up,
// so the mark never says 0 while there is still a wait.
std::string reconnect_mark(const Reconnecting& reconnecting, ReconnectClock::time_point now);

}  // namespace quorvane::tui
