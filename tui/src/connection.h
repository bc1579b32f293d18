// The connection lifecycle of the App: starting a connect on a background
// thread, installing the session it delivers, taking in broker events,
// disconnecting and switching accounts. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app.h"

namespace quorvane::tui {

// The blocking connect a connection thread runs; connect_broker by default,
// replaced by tests with a scripted broker. It may throw: the thread then
// ends without a result, which the loop reports as "Connection thread died".
using ConnectFunction = std::function<Result<BrokerSession>(const Config&, const CredentialStore&)>;
void set_connect_function(ConnectFunction connect);

// How a session is built around a started connection: make_worker_session
// by default (a CommandWorker thread runs the commands); tests put in a
// runner they drive themselves.
using SessionFactory =
    std::function<Result<std::unique_ptr<Session>>(std::shared_ptr<BrokerHandle>, Receiver<BrokerEvent>)>;
void set_session_factory(SessionFactory factory);
Result<std::unique_ptr<Session>> make_worker_session(std::shared_ptr<BrokerHandle> handle,
                                                     Receiver<BrokerEvent> events);

// The thread's name, as ps and debuggers show it.
inline constexpr const char* CONNECTION_THREAD_NAME = "connect";

// What the status line says, once, when the broker's event stream ends while
// still connected; the header then marks the stale data with STREAM_ENDED_MARK.
inline constexpr const char* STREAM_ENDED_STATUS = "Stream ended — data may be stale; press d, then c to reconnect";
inline constexpr const char* STREAM_ENDED_MARK = " STREAM ENDED ";

// What the status line says when the broker's own link to its servers goes
// down ({}: the broker's message) and comes back; the header carries
// BROKER_LINK_DOWN_MARK meanwhile. The connection to the broker stays.
inline constexpr const char* BROKER_LINK_DOWN_STATUS = "IB link down: {} — quotes and orders may not flow";
inline constexpr const char* BROKER_LINK_RESTORED_STATUS = "IB link restored";
inline constexpr const char* BROKER_LINK_RESTORED_DATA_LOST_STATUS = "IB link restored — positions and orders reloaded";
inline constexpr const char* BROKER_LINK_DOWN_MARK = " IB LINK DOWN ";

// What the status line says, once, when the order log cannot write (its
// thread ended with an error); the header then carries ORDER_LOG_FAILED_MARK.
// Trading goes on: the orders stay on the screen, only the database misses them.
inline constexpr const char* ORDER_LOG_FAILED_STATUS = "Order log failed: {} — orders are not being recorded";
inline constexpr const char* ORDER_LOG_FAILED_MARK = " NO ORDER LOG ";

// The c key: starts a connection thread with a copy of the configuration
// and a share of the credential store. The thread owns everything it uses.
void start_connect(App& app);

// The d key and the first step of quitting: passes every order list already
// received to the order log, then drops the session (or stops reconnecting)
// and every derived view, leaving the program disconnected. Never waits: a
// command in flight finishes (or is abandoned) on its own thread.
void do_disconnect(App& app);

// While reconnecting and waiting for the next attempt: starts it now.
void reconnect_now(App& app);

// One pass of the loop's intake, in order: the connection result (or a
// reconnect attempt's, or the start of one that is due), the broker events
// (orders to the order log first; a stream that ends starts reconnecting
// when the configuration asks for it), the command worker's
// replies, the editor's keyring answer, the session order map, the cursor
// clamps and the active symbol. Returns true when anything arrived from
// another thread.
bool process_pending(App& app);

// The command worker's replies that have arrived, each applied in the order
// the commands were given (the intake's third step). True when any arrived.
bool take_command_replies(App& app);

// The descriptors that become readable when something arrives for the
// intake, and the reset of their wake-ups (before draining, so nothing that
// arrives meanwhile is missed).
std::vector<int> wake_fds(const App& app);
void clear_wakes(App& app);

// Enter in the account switcher: closes the popup and asks the broker to
// switch to the account at the cursor, unless it is a live account and live
// trading is not allowed (the status line then says why).
void switch_to_cursor_account(App& app);

}  // namespace quorvane::tui
