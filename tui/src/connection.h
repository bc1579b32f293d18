// The connection lifecycle of the App: starting a connect on a background
// thread, installing the session it delivers, taking in broker events,
// disconnecting and switching accounts. Main thread only.
#pragma once

#include <functional>

#include "app.h"

namespace quorvane::tui {

// The blocking connect a connection thread runs; connect_broker by default,
// replaced by tests with a scripted broker. It may throw: the thread then
// ends without a result, which the loop reports as "Connection thread died".
using ConnectFunction = std::function<Result<BrokerSession>(const Config&, const CredentialStore&)>;
void set_connect_function(ConnectFunction connect);

// The thread's name, as ps and debuggers show it.
inline constexpr const char* CONNECTION_THREAD_NAME = "connect";

// What the status line says, once, when the broker's event stream ends while
// still connected; the header then marks the stale data with STREAM_ENDED_MARK.
inline constexpr const char* STREAM_ENDED_STATUS = "Stream ended — data may be stale; press d, then c to reconnect";
inline constexpr const char* STREAM_ENDED_MARK = " STREAM ENDED ";

// What the status line says, once, when the order log cannot write (its
// thread ended with an error); the header then carries ORDER_LOG_FAILED_MARK.
// Trading goes on: the orders stay on the screen, only the database misses them.
inline constexpr const char* ORDER_LOG_FAILED_STATUS = "Order log failed: {} — orders are not being recorded";
inline constexpr const char* ORDER_LOG_FAILED_MARK = " NO ORDER LOG ";

// The c key: starts a connection thread with a copy of the configuration
// and a share of the credential store. The thread owns everything it uses.
void start_connect(App& app);

// The d key and the first step of quitting: drops the session and every
// derived view, leaving the program disconnected.
void do_disconnect(App& app);

// One pass of the loop's intake, in order: the connection result, the
// broker events (orders to the order log first), the session order map,
// the cursor clamps and the active symbol. Returns true when anything
// arrived from another thread.
bool process_pending(App& app);

// Enter in the account switcher: switches to the account at the cursor,
// unless it is a live account and live trading is not allowed.
void switch_to_cursor_account(App& app);

}  // namespace quorvane::tui
