// The DXtrade connect: from a configuration to a live session. Logs in the
// way the platform's web page does, opens the push channel and reads its
// first burst, brings the session onto the configured account (a second
// push channel when the account changes), enforces the live-account guard,
// fails when the platform stays on another account than the configured one
// (Config "the platform refused the switch to account {id}: {details}"),
// makes sure the account has a default STOCK order route, and returns the
// handle, the streamer and the state built so far. Blocks for several
// seconds by design (the handshake window, the post-switch pause and drain,
// the pause after the settings write); runs on the connection thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dxtrade/http_client.h"
#include "dxtrade/tls_trust.h"
#include "quorvane/broker.h"
#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/result.h"
#include "quorvane/state.h"

namespace quorvane::dxtrade {

// What the program takes from its environment, replaceable for tests.
struct ConnectOptions {
    TlsTrust trust = TlsTrust::from_environment();
    EnvironmentLookup environment = process_environment;  // the proxy variables
};

// Pause after the account switch, the drain that follows it, and the pause
// after the settings write.
inline constexpr std::chrono::milliseconds SWITCH_PAUSE{2000};
inline constexpr std::chrono::milliseconds SWITCH_DRAIN{2000};
inline constexpr std::chrono::milliseconds SETTINGS_PAUSE{500};

// The login is read from `credentials` (the keyring in the program).
Result<BrokerSession> connect(const Config& config, const CredentialStore& credentials,
                              const ConnectOptions& options = {});

// The live-account guard: with allow_live false, an error unless the
// state's current account is a paper account ("unknown" when there is no
// current account). `order_account` is the account the handle will send
// orders for; when the platform kept the session on another account (a
// refused switch), that one must not be a known live account either.
std::optional<Error> live_account_guard(const AppState& state, bool allow_live,
                                        const std::optional<std::string>& order_account = std::nullopt);

// default_routes' "STOCK" route of the account, when it has one.
std::optional<std::string> stock_route(const AppState& state, const std::string& account_id);

// "DEFAULT_ORDER_ROUTE_{account} STOCK".
std::string stock_route_key(const std::string& account_id);

}  // namespace quorvane::dxtrade
