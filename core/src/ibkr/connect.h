// Connecting to TWS or IB Gateway: the API connection with a client id of
// our own making, the managed accounts and the current one, the live-account
// guard, the first snapshot (positions, open orders, metrics) and the two
// long-lived streams the session's threads read. Blocking; the terminal
// program runs it on its connection thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ibkr/streamer.h"
#include "ibkr/tws/client.h"
#include "quorvane/broker.h"
#include "quorvane/config.h"

namespace quorvane::ibkr {

// Where TWS / IB Gateway listens when the configuration names no address
// (IB Gateway's paper-trading port), and the client id base when it names
// none.
inline constexpr std::string_view DEFAULT_GATEWAY_ADDRESS = "127.0.0.1:4002";
inline constexpr int32_t DEFAULT_CLIENT_ID_BASE = 2001;

// Counts the connect attempts of this process, failed ones included. An
// attempt's client id is the base plus the count before it: 2001, 2002, ...
// so a new session never collides with the one before, whose id TWS may
// still hold. Never reset.
inline std::atomic<int32_t> CLIENT_ID_OFFSET{0};

// What tests tune: the TWS client's time limits (its address and client id
// are the connect's own) and the stream threads' pace.
struct ConnectTuning {
    tws::ConnectOptions client;
    StreamTiming streams;
};

// The session, or why not: Config errors with the texts the trader sees
// ("Failed to connect to TWS/Gateway at ...", "No managed accounts returned
// by TWS", ...) and the LiveAccountGuard error for a live account without
// allow_live. Writes its "[ibkr] " progress lines to standard error.
// `client_id`: the API client id to ask for; absent, the next one of this
// process (CLIENT_ID_OFFSET). The session names the id it got.
Result<BrokerSession> connect(const Config& config, const ConnectTuning& tuning = {},
                              std::optional<int32_t> client_id = std::nullopt);

// The advice appended to a failed connection's text: what the text says
// about TWS (rejected the handshake, or nothing listening), or nothing.
std::string_view connect_hint(std::string_view error_text);

}  // namespace quorvane::ibkr
