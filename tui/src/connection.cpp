#include "connection.h"

#include <fmt/format.h>

#include "debug_log.h"
#include "quorvane/connect.h"
#include "quorvane/guarded_thread.h"
#include "quorvane/trading_day.h"

namespace quorvane::tui {
namespace {

ConnectFunction& connect_function() {
    static ConnectFunction connect = connect_broker;
    return connect;
}

void report_order_log_failed(App& app, const std::string& reason) {
    app.order_log_failed = true;
    app.status = fmt::format(fmt::runtime(ORDER_LOG_FAILED_STATUS), reason);
    log_debug(fmt::format("order logger failed: {}\n", reason));
}

void start_order_logger(App& app) {
    app.order_log_failed = false;
    auto logger = OrderLogger::start();
    if (!logger.ok()) {
        report_order_log_failed(app, logger.error().message());
        return;
    }
    app.order_logger = std::move(logger).value();
}

// The order log's thread ends with an error when it cannot open or set up
// its database; from then on every order handed to it is dropped. Said once
// per logger, so the trader knows the log is not being kept.
bool check_order_log(App& app) {
    if (!app.order_logger || app.order_log_failed) return false;
    std::optional<Status> outcome = app.order_logger->outcome();
    if (!outcome || outcome->ok()) return false;
    report_order_log_failed(app, outcome->error().message());
    return true;
}

void install_session(App& app, BrokerSession session) {
    app.broker_name = session.handle->broker_name();
    app.state = std::move(session.state);
    auto started = std::move(*session.streamer).start();
    if (started.ok()) {
        // The thread runs on by itself; a connector that hands back no
        // thread of its own (an empty handle) is fine too.
        if (started->thread.joinable()) started->thread.detach();
        app.handle = std::move(session.handle);
        app.event_rx = std::move(started->events);
        app.status = fmt::format("Connected to {}", app.broker_name);
        log_debug(fmt::format("connected to {}\n", app.broker_name));
    } else {
        // The handle is released without disconnect; the initial state stays.
        app.status = fmt::format("Stream failed: {}", started.error().to_string());
        log_debug(fmt::format("stream failed: {}\n", started.error().to_string()));
    }
    app.connecting = false;
    app.connect_rx.reset();
    start_order_logger(app);
}

// Step 1 of the intake. True when a result (or the thread's end) arrived.
bool take_connection_result(App& app) {
    if (!app.connect_rx) return false;
    ConnectResult result{Error::config("")};
    switch (app.connect_rx->try_recv(result)) {
        case RecvStatus::Empty:
            return false;
        case RecvStatus::Closed:
            app.status = "Connection thread died";
            app.connecting = false;
            app.connect_rx.reset();
            return true;
        case RecvStatus::Value:
            break;
    }
    if (auto* error = std::get_if<Error>(&result)) {
        app.status = fmt::format("Connection failed: {}", error->to_string());
        app.connecting = false;
        app.connect_rx.reset();
        log_debug(fmt::format("connection failed: {}\n", error->to_string()));
    } else {
        install_session(app, std::move(std::get<BrokerSession>(result)));
    }
    return true;
}

// The streamer's thread ended (the push socket or the TWS connection died)
// while the session is still installed. Said once: the receiver is dropped,
// so the closed channel neither wakes the loop again nor repeats the line.
void report_stream_ended(App& app) {
    app.event_rx.reset();
    app.stream_ended = true;
    app.status = STREAM_ENDED_STATUS;
    log_debug("event stream ended\n");
}

// Step 2: every event that arrived, in arrival order.
bool drain_events(App& app) {
    if (!app.event_rx) return false;
    std::vector<BrokerEvent> events;
    BrokerEvent event;
    RecvStatus received;
    while ((received = app.event_rx->try_recv(event)) == RecvStatus::Value) events.push_back(std::move(event));
    for (BrokerEvent& e : events) {
        if (auto* orders = std::get_if<OrdersUpdated>(&e); orders && app.order_logger) {
            app.order_logger->log_orders(orders->account_id, orders->orders);
        }
        app.state.apply(std::move(e));
    }
    // The last events are applied first: they are the freshest data there is.
    if (received == RecvStatus::Closed && app.handle) {
        report_stream_ended(app);
        return true;
    }
    return !events.empty();
}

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
    if (app.handle) (void)app.handle->subscribe_quotes({*candidate});
    app.active_symbol = std::move(candidate);
}

}  // namespace

void set_connect_function(ConnectFunction connect) { connect_function() = std::move(connect); }

void start_connect(App& app) {
    app.connecting = true;
    app.stream_ended = false;
    app.status = fmt::format("Connecting to {}…",
                             app.config.broker.broker_type == BrokerType::DxTrade ? "dxTrade" : "IBKR");
    auto [sender, receiver] = make_channel<ConnectResult>();
    app.connect_rx = std::move(receiver);
    // The sender lives in the thread's body: however the body ends (a
    // result sent, an exception caught by the guard) the channel closes with
    // the thread, and a thread that never starts closes it at once. Either
    // way the loop never waits for nothing.
    auto thread = start_guarded_thread(
        CONNECTION_THREAD_NAME,
        [config = app.config, credentials = app.credentials, sender = std::move(sender),
         connect = connect_function()]() {
            Result<BrokerSession> result = connect(config, *credentials);
            if (result.ok()) sender.send(ConnectResult(std::move(result).value()));
            else sender.send(ConnectResult(result.take_error()));
        });
    if (thread.ok()) thread->detach();
}

void do_disconnect(App& app) {
    log_debug("disconnecting\n");
    if (auto handle = std::move(app.handle)) handle->disconnect();
    app.handle.reset();
    if (auto logger = std::move(app.order_logger)) logger->shutdown();
    app.order_logger.reset();
    app.event_rx.reset();
    app.connect_rx.reset();
    app.connecting = false;
    app.stream_ended = false;
    app.order_log_failed = false;
    app.broker_name.clear();
    app.state = AppState::make_new();
    app.session_orders.clear();
    app.positions_table = term::TableState{};
    app.orders_table = term::TableState{};
    app.order_entry = OrderEntry{};
    app.active_symbol.reset();
    app.mode = Mode::Normal;
    app.status = "Disconnected";
}

bool process_pending(App& app) {
    bool arrived = take_connection_result(app);
    arrived |= drain_events(app);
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

void switch_to_cursor_account(App& app) {
    if (!app.handle || app.account_cursor >= app.state.accounts.size()) return;
    const Account account = app.state.accounts[app.account_cursor];
    if (!app.config.account.allow_live && account.paperMoney != true) {
        app.status = fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
        return;
    }
    Status switched = app.handle->switch_account(account.id);
    if (!switched.ok()) {
        app.status = fmt::format("Switch error: {}", switched.error().to_string());
    } else {
        app.session_orders.clear();
        app.status = fmt::format("Switching to {}", account.id);
        auto [from, to] = today_order_range_ms();
        Status history = app.handle->request_order_history(from, to);
        if (!history.ok()) {
            log_debug(fmt::format("request_order_history after switch failed: {}\n", history.error().to_string()));
        }
    }
    app.mode = Mode::Normal;
}

}  // namespace quorvane::tui
