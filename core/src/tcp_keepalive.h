// TCP keep-alive for the long-lived broker connections (the DXtrade HTTP
// connection and push channel, the TWS socket). A connection whose peer
// vanished without a word (a dropped NAT entry, a pulled cable) otherwise
// looks idle for ever; with keep-alive the kernel probes it after a quiet
// minute and fails it about KEEPALIVE_PROBES * KEEPALIVE_INTERVAL later, so
// the next read or write reports the loss.
#pragma once

#include <chrono>

namespace quorvane {

// Quiet time before the first probe: long enough that a normal quiet
// market costs next to nothing, short enough to notice a dead link soon.
inline constexpr std::chrono::seconds KEEPALIVE_IDLE{60};
// Time between unanswered probes, and how many fail the connection.
inline constexpr std::chrono::seconds KEEPALIVE_INTERVAL{10};
inline constexpr int KEEPALIVE_PROBES = 5;

// Turns keep-alive on for a connected TCP socket with the timing above.
// Returns 0, or the errno of the first option the system refused.
int enable_tcp_keepalive(int fd);

}  // namespace quorvane
