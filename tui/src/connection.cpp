#include "connection.h"

#include <fmt/format.h>

#include "command_replies.h"
#include "config_editor.h"
#include "debug_log.h"
#include "quorvane/connect.h"
#include "quorvane/guarded_thread.h"
#include "quorvane/trading_day.h"

namespace quorvane::tui {
namespace {

ConnectFunction& connect_function() {
    static ConnectFunction connect = [](const Config& config, const CredentialStore& credentials) {
        return connect_broker(config, credentials);
    };
    return connect;
}

void report_order_log_failed(App& app, Session& session, const std::string& reason) {
    session.order_log_failed = true;
    app.status = fmt::format(fmt::runtime(ORDER_LOG_FAILED_STATUS), reason);
    log_debug(fmt::format("order logger failed: {}\n", reason));
}

void start_order_logger(App& app, Session& session) {
    auto logger = OrderLogger::start();
    if (!logger.ok()) {
        report_order_log_failed(app, session, logger.error().message());
        return;
    }
    session.order_logger = std::move(logger).value();
}

// The order log's thread ends with an error when it cannot open or set up
// its database, or when the database refused a row for too long; from then
// on every order handed to it is dropped. Said once
// per session, so the trader knows the log is not being kept.
bool check_order_log(App& app) {
    Session* session = app.session();
    if (!session || !session->order_logger || session->order_log_failed) return false;
    std::optional<Status> outcome = session->order_logger->outcome();
    if (!outcome || outcome->ok()) return false;
    report_order_log_failed(app, *session, outcome->error().message());
    return true;
}

SessionFactory& session_factory() {
    static SessionFactory factory = make_worker_session;
    return factory;
}

// Starts the stream and builds the session around it. On failure the
// status line's words for it ("Stream failed: …", "Connection failed: …").
std::variant<std::unique_ptr<Session>, std::string> open_session(BrokerSession& session) {
    auto started = std::move(*session.streamer).start();
    if (!started.ok()) {
        // The handle is released without disconnect.
        log_debug(fmt::format("stream failed: {}\n", started.error().to_string()));
        return fmt::format("Stream failed: {}", started.error().to_string());
    }
    // The thread runs on by itself; a connector that hands back no thread of
    // its own (an empty handle) is fine too.
    if (started->thread.joinable()) started->thread.detach();
    auto installed = session_factory()(std::move(session.handle), std::move(started->events));
    if (!installed.ok()) {
        log_debug(fmt::format("connection failed: {}\n", installed.error().to_string()));
        return fmt::format("Connection failed: {}", installed.error().to_string());
    }
    return std::move(installed).value();
}

void install_session(App& app, BrokerSession session) {
    const std::string broker_name = session.handle->broker_name();
    app.state = std::move(session.state);
    auto opened = open_session(session);
    if (auto* failed = std::get_if<std::string>(&opened)) {
        // The initial state stays on screen.
        app.connection = Disconnected{};
        app.status = std::move(*failed);
        return;
    }
    std::unique_ptr<Session> live = std::move(std::get<std::unique_ptr<Session>>(opened));
    app.status = fmt::format("Connected to {}", broker_name);
    log_debug(fmt::format("connected to {}\n", broker_name));
    start_order_logger(app, *live);
    app.connection = std::move(live);
}

// Starts a connection thread with its own copy of `config` and a share of
// the credential store (the keyring is read there, never here). The
// receiver closes with the thread, however it ends.
Receiver<ConnectResult> launch_connect(const Config& config, const std::shared_ptr<CredentialStore>& credentials) {
    auto [sender, receiver] = make_channel<ConnectResult>();
    auto thread = start_guarded_thread(
        CONNECTION_THREAD_NAME,
        [config, credentials, sender = std::move(sender), connect = connect_function()]() {
            Result<BrokerSession> result = connect(config, *credentials);
            if (result.ok()) sender.send(ConnectResult(std::move(result).value()));
            else sender.send(ConnectResult(result.take_error()));
        });
    if (thread.ok()) thread->detach();
    return std::move(receiver);
}

std::string whole_seconds(ReconnectClock::duration span) {
    return fmt::format("{}", std::chrono::duration_cast<std::chrono::seconds>(
                                 span + std::chrono::milliseconds(500)).count());
}

// A reconnect attempt failed: the next one is scheduled, or the retries
// stop when no retry can mend the failure.
void reconnect_failed(App& app, Reconnecting& reconnecting, const std::string& why, bool final) {
    log_debug(fmt::format("reconnect attempt {} failed: {}\n", reconnecting.attempt, why));
    reconnecting.result.reset();
    if (final) {
        app.connection = Disconnected{};
        app.reset_view();
        app.mode = Mode::Normal;
        app.status = fmt::format("Reconnect stopped: {}", why);
        return;
    }
    reconnecting.last_error = why;
    const auto wait = reconnect_delay(reconnecting.attempt + 1);
    app.status = fmt::format("Stream lost: {} — reconnecting (attempt {} failed: {})", reconnecting.reason,
                             reconnecting.attempt, why);
    ++reconnecting.attempt;
    reconnecting.next_attempt = ReconnectClock::now() + wait;
}

// The new session of a reconnect replaces the lost one. The screen keeps
// the session's orders (the new snapshot's states merge into them), the
// cursors and the active symbol, whose quotes are subscribed again; the
// state — quotes included — is the new snapshot's alone, so nothing is
// priced from a quote of the lost session.
void install_reconnected(App& app, Reconnecting& reconnecting, BrokerSession session) {
    auto opened = open_session(session);
    if (auto* failed = std::get_if<std::string>(&opened)) {
        reconnect_failed(app, reconnecting, *failed, false);
        return;
    }
    const std::string broker_name = session.handle ? session.handle->broker_name() : std::string();
    std::unique_ptr<Session> live = std::move(std::get<std::unique_ptr<Session>>(opened));
    const ReconnectClock::duration away = ReconnectClock::now() - reconnecting.lost_at;
    app.state = std::move(session.state);
    start_order_logger(app, *live);
    // Orders that changed while the stream was down reached the program
    // only in the snapshot: they go to the order log like any later list
    // (a state already logged is not written twice).
    if (live->order_logger && !app.state.orders.empty()) {
        live->order_logger->log_orders(app.state.current_account_id().value_or(""), app.state.orders);
    }
    const std::string status = fmt::format("Reconnected after {} s", whole_seconds(away));
    log_debug(fmt::format("reconnected after {} attempt(s)\n", reconnecting.attempt));
    if (app.active_symbol) live->submit(SubscribeQuotesCommand{*app.active_symbol, std::nullopt});
    app.connection = std::move(live);
    // The order log may already have said it failed; that stays in view.
    if (app.status.rfind("Order log failed", 0) != 0) app.status = status;
}

bool take_reconnect_result(App& app, Reconnecting& reconnecting) {
    if (!reconnecting.result) return false;
    ConnectResult result{Error::config("")};
    switch (reconnecting.result->try_recv(result)) {
        case RecvStatus::Empty:
            return false;
        case RecvStatus::Closed:
            reconnect_failed(app, reconnecting, "Connection thread died", false);
            return true;
        case RecvStatus::Value:
            break;
    }
    if (auto* error = std::get_if<Error>(&result)) {
        reconnect_failed(app, reconnecting, error->to_string(), ends_reconnecting(*error));
    } else {
        install_reconnected(app, reconnecting, std::move(std::get<BrokerSession>(result)));
    }
    return true;
}

// Step 1 of the intake. True when a result (or the thread's end) arrived.
bool take_connection_result(App& app) {
    if (Reconnecting* reconnecting = app.reconnect_state()) return take_reconnect_result(app, *reconnecting);
    auto* connecting = std::get_if<Connecting>(&app.connection);
    if (!connecting) return false;
    ConnectResult result{Error::config("")};
    switch (connecting->result.try_recv(result)) {
        case RecvStatus::Empty:
            return false;
        case RecvStatus::Closed:
            app.status = "Connection thread died";
            app.connection = Disconnected{};
            return true;
        case RecvStatus::Value:
            break;
    }
    if (auto* error = std::get_if<Error>(&result)) {
        app.status = fmt::format("Connection failed: {}", error->to_string());
        app.connection = Disconnected{};
        log_debug(fmt::format("connection failed: {}\n", error->to_string()));
    } else {
        install_session(app, std::move(std::get<BrokerSession>(result)));
    }
    return true;
}

// The streamer's thread ended (the push socket or the TWS connection died)
// while the session is still installed, and the trader keeps such a stream
// ended. Said once: the receiver is dropped, so the closed channel neither
// wakes the loop again nor repeats the line.
void report_stream_ended(App& app, Session& session) {
    session.events().reset();
    session.stream_ended = true;
    app.status = STREAM_ENDED_STATUS;
    log_debug(session.stream_lost_reason.empty()
                  ? std::string("event stream ended\n")
                  : fmt::format("event stream ended: {}\n", session.stream_lost_reason));
}

// The stream ended by itself: the session goes (its orders are already with
// the order log) and the program connects again with the same
// configuration, on the account on screen. The stale data stays in view
// under the RECONNECTING mark until the new snapshot replaces it.
void begin_reconnect(App& app, Session& session) {
    Reconnecting reconnecting;
    reconnecting.config = app.config;
    if (auto account = app.state.current_account_id()) reconnecting.config.account.id = std::move(*account);
    reconnecting.broker_name = session.broker_name();
    reconnecting.reason = session.stream_lost_reason.empty() ? "event stream ended" : session.stream_lost_reason;
    reconnecting.lost_at = ReconnectClock::now();
    reconnecting.attempt = 1;
    reconnecting.next_attempt = reconnecting.lost_at + reconnect_delay(1);
    if (session.order_logger) {
        session.order_logger->shutdown();
        reconnecting.order_logger = session.order_logger;
    }
    log_debug(fmt::format("event stream ended: {}; reconnecting\n", reconnecting.reason));
    app.status = fmt::format("Stream lost: {} — reconnecting", reconnecting.reason);
    // Switching accounts needs the broker: its popup closes.
    if (app.mode == Mode::AccountSwitcher) app.mode = Mode::Normal;
    app.connection = std::move(reconnecting);
}

// An order list goes to the order log before anything else is done with it.
void log_if_orders(Session& session, const BrokerEvent& event) {
    const auto* orders = std::get_if<OrdersUpdated>(&event);
    if (orders && session.order_logger) session.order_logger->log_orders(orders->account_id, orders->orders);
}

// What the program does with one event besides applying it: the order log
// first, and the connection marks. False when the event is not for the state.
bool take_connection_event(App& app, Session& session, BrokerEvent& event) {
    log_if_orders(session, event);
    if (auto* lost = std::get_if<StreamLost>(&event)) {
        session.stream_lost_reason = std::move(lost->reason);
        return false;
    }
    if (auto* link = std::get_if<BrokerLinkChanged>(&event)) {
        session.broker_link_down = !link->up;
        if (!link->up) app.status = fmt::format(fmt::runtime(BROKER_LINK_DOWN_STATUS), link->text);
        else app.status = link->data_lost ? BROKER_LINK_RESTORED_DATA_LOST_STATUS : BROKER_LINK_RESTORED_STATUS;
        log_debug(fmt::format("broker link {}: {}\n", link->up ? "up" : "down", link->text));
        return false;
    }
    return true;
}

// Whether an event can change what the screen shows. A quote shows only for
// the active symbol and the order form's: the quotes of other symbols (a
// busy feed) and heartbeats are taken in without a frame.
bool shows(const App& app, const BrokerEvent& event) {
    if (const auto* quote = std::get_if<QuoteUpdated>(&event)) {
        const std::string& symbol = quote->quote.symbol;
        return app.active_symbol == symbol || (app.mode == Mode::OrderEntry && app.order_entry.symbol == symbol);
    }
    return !std::holds_alternative<Heartbeat>(event);
}

// Step 2: every event that arrived, in arrival order. True when one of them
// may change the screen.
bool drain_events(App& app) {
    Session* session = app.session();
    if (!session || !session->events()) return false;
    std::vector<BrokerEvent> events;
    BrokerEvent event;
    RecvStatus received;
    while ((received = session->events()->try_recv(event)) == RecvStatus::Value) events.push_back(std::move(event));
    bool shown = false;
    for (BrokerEvent& e : events) {
        shown = shown || shows(app, e);
        if (take_connection_event(app, *session, e)) app.state.apply(std::move(e));
    }
    // The last events are applied first: they are the freshest data there is.
    if (received == RecvStatus::Closed) {
        if (app.config.broker.auto_reconnect) begin_reconnect(app, *session);
        else report_stream_ended(app, *session);
        return true;
    }
    return shown;
}

// Starts the next reconnect attempt once its time has come.
bool start_due_attempt(App& app) {
    Reconnecting* reconnecting = app.reconnect_state();
    if (!reconnecting || reconnecting->result || ReconnectClock::now() < reconnecting->next_attempt) return false;
    log_debug(fmt::format("reconnect attempt {}\n", reconnecting->attempt));
    reconnecting->result = launch_connect(reconnecting->config, app.credentials);
    return true;
}

}  // namespace

bool take_command_replies(App& app) {
    bool arrived = false;
    while (Session* session = app.session()) {
        QueuedCommand reply;
        if (session->take_reply(reply) != RecvStatus::Value) break;
        reduce_reply(app, std::move(reply.command));
        arrived = true;
    }
    return arrived;
}

namespace {

void clamp_table(term::TableState& table, size_t rows) {
    if (!table.selected || *table.selected < rows) return;
    if (rows == 0) {
        table.selected.reset();
        table.offset = 0;
    } else {
        table.selected = rows - 1;
    }
}

void update_active_symbol(App& app) {
    std::optional<std::string> candidate;
    if (app.focus_orders) {
        if (app.orders_table.selected) {
            const std::vector<const Order*> orders = sorted_order_refs(app.session_orders);
            if (*app.orders_table.selected < orders.size()) {
                candidate = orders[*app.orders_table.selected]->instrument;
            }
        }
    } else if (app.positions_table.selected && *app.positions_table.selected < app.state.positions.size()) {
        candidate = app.state.positions[*app.positions_table.selected].symbol;
    }
    if (!candidate || candidate == app.active_symbol) return;
    log_debug(fmt::format("active symbol → {}\n", *candidate));
    if (Session* session = app.session()) session->submit(SubscribeQuotesCommand{*candidate, std::nullopt});
    app.active_symbol = std::move(candidate);
}

}  // namespace

Result<std::unique_ptr<Session>> make_worker_session(std::shared_ptr<BrokerHandle> handle,
                                                     Receiver<BrokerEvent> events) {
    auto [replies_tx, replies_rx] = make_channel<QueuedCommand>();
    auto worker = CommandWorker::start(handle, replies_tx);
    if (!worker.ok()) return worker.take_error();
    auto quotes = CommandWorker::start(handle, std::move(replies_tx), QUOTE_THREAD_NAME);
    if (!quotes.ok()) return quotes.take_error();
    return std::make_unique<Session>(std::move(handle), std::move(events), std::move(worker).value(),
                                     std::move(replies_rx), std::move(quotes).value());
}

void set_connect_function(ConnectFunction connect) { connect_function() = std::move(connect); }
void set_session_factory(SessionFactory factory) { session_factory() = std::move(factory); }

void start_connect(App& app) {
    app.status = fmt::format("Connecting to {}…",
                             app.config.broker.broker_type == BrokerType::DxTrade ? "dxTrade" : "IBKR");
    // The sender lives in the thread's body: however the body ends (a
    // result sent, an exception caught by the guard) the channel closes with
    // the thread, and a thread that never starts closes it at once. Either
    // way the loop never waits for nothing. The keyring is read there too.
    app.connection = Connecting{launch_connect(app.config, app.credentials)};
}

void reconnect_now(App& app) {
    Reconnecting* reconnecting = app.reconnect_state();
    if (!reconnecting || reconnecting->result) return;
    reconnecting->next_attempt = ReconnectClock::now();
    start_due_attempt(app);
}

void pass_received_orders_to_log(Session& session) {
    if (!session.events() || !session.order_logger) return;
    BrokerEvent event;
    while (session.events()->try_recv(event) == RecvStatus::Value) log_if_orders(session, event);
}

void do_disconnect(App& app) {
    log_debug("disconnecting\n");
    // Order states that already reached the program are logged, even those
    // the screen never showed.
    if (Session* session = app.session()) pass_received_orders_to_log(*session);
    // Dropping the session abandons its queued commands, closes the order
    // log's channel and disconnects the broker on a thread of its own; a
    // connect in flight is left to finish into a channel nobody reads.
    app.connection = Disconnected{};
    app.reset_view();
    app.mode = Mode::Normal;
    app.status = "Disconnected";
}

bool process_pending(App& app) {
    bool arrived = take_connection_result(app);
    arrived |= start_due_attempt(app);
    arrived |= drain_events(app);
    arrived |= take_command_replies(app);
    arrived |= take_keyring_answer(app);
    arrived |= check_order_log(app);
    app.sync_session_orders();
    clamp_table(app.positions_table, app.state.positions.size());
    clamp_table(app.orders_table, app.session_orders.size());
    if (!app.state.accounts.empty() && app.account_cursor >= app.state.accounts.size()) {
        app.account_cursor = app.state.accounts.size() - 1;
    }
    update_active_symbol(app);
    return arrived;
}

std::vector<int> wake_fds(const App& app) {
    std::vector<int> fds;
    if (const auto* connecting = std::get_if<Connecting>(&app.connection)) fds.push_back(connecting->result.wake_fd());
    if (const Reconnecting* reconnecting = app.reconnect_state(); reconnecting && reconnecting->result) {
        fds.push_back(reconnecting->result->wake_fd());
    }
    if (const Session* session = app.session()) {
        if (const auto& events = session->events()) fds.push_back(events->wake_fd());
        fds.push_back(session->replies().wake_fd());
        if (session->order_logger) fds.push_back(session->order_logger->wake_fd());
    }
    if (app.keyring_task) fds.push_back(app.keyring_task->done.wake_fd());
    return fds;
}

void clear_wakes(App& app) {
    if (auto* connecting = std::get_if<Connecting>(&app.connection)) connecting->result.clear_wake();
    if (Reconnecting* reconnecting = app.reconnect_state(); reconnecting && reconnecting->result) {
        reconnecting->result->clear_wake();
    }
    if (Session* session = app.session()) {
        if (auto& events = session->events()) events->clear_wake();
        session->replies().clear_wake();
        if (session->order_logger) session->order_logger->clear_wake();
    }
    if (app.keyring_task) app.keyring_task->done.clear_wake();
}

void switch_to_cursor_account(App& app) {
    Session* session = app.session();
    if (!session || app.account_cursor >= app.state.accounts.size()) return;
    const Account account = app.state.accounts[app.account_cursor];
    // The popup closes either way, so the status line says what happened.
    app.mode = Mode::Normal;
    if (!app.config.account.allow_live && account.paperMoney != true) {
        app.status = fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
        return;
    }
    submit_command(app, SwitchAccountCommand{account.id, today_order_range_ms(), std::nullopt, std::nullopt});
}

}  // namespace quorvane::tui
