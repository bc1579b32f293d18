/*
 * Handles the main thread's side of broker commands. submit_command writes the in-flight text and
 * passes the command to the session's runner. When the worker sends the command back, reduce_reply
 * visits it and writes each outcome to app.status, to the order form's message, or, for refreshes,
 * into app.state. Most branches dereference the reply field without a check, so a reply must come
 * back from execute with that field filled in.
 */
#include "command_replies.h"

#include <fmt/format.h>

#include "debug_log.h"
#include "overloaded.h"

namespace quorvane::tui {
namespace {

void order_reply(App& app, const PlaceOrderCommand& c) {
    const Result<std::string>& placed = *c.reply;
    switch (c.origin) {
        case OrderOrigin::Hotkey:
            // Success reads like "Buy TSLA ×1 @ 248.40 → id"; failure names only the side and the
            // error.
            app.status = placed.ok() ? fmt::format("{} → {}", order_text(c), *placed)
                                     : fmt::format("{} error: {}", c.request.side == Side::Buy ? "Buy" : "Sell",
                                                   placed.error().to_string());
            return;
        case OrderOrigin::CloseHalf:
            app.status = placed.ok() ? fmt::format("{} → {}", order_text(c), *placed)
                                     : fmt::format("Close ½ error: {}", placed.error().to_string());
            return;
        case OrderOrigin::Form: {
            std::string message =
                placed.ok() ? fmt::format("Sent: {}", *placed) : fmt::format("Error: {}", placed.error().to_string());
            // The form may have been closed meanwhile: the status line keeps
            // the answer in sight either way.
            app.order_entry.message = message;
            app.status = std::move(message);
            return;
        }
    }
}

void refresh_reply(App& app, RefreshCommand& c) {
    // The steps apply in the order execute ran them and stop where it stopped: positions first,
    // then orders, and the "Refreshed" status only once both succeeded.
    if (!c.positions) return;
    if (!c.positions->ok()) {
        app.status = fmt::format("Refresh error: {}", c.positions->error().to_string());
        return;
    }
    // Positions are applied before the orders are checked, so a failed get_orders still leaves the
    // new positions on screen.
    app.state.apply(PositionsUpdated{c.account_id, std::move(*c.positions).value()});
    if (!c.orders) return;
    if (!c.orders->ok()) {
        app.status = fmt::format("Refresh error: {}", c.orders->error().to_string());
        return;
    }
    // Orders are logged only while a session exists and holds an order logger.
    if (const Session* session = app.session(); session && session->order_logger) {
        session->order_logger->log_orders(c.account_id, **c.orders);
    }
    app.state.apply(OrdersUpdated{c.account_id, std::move(*c.orders).value()});
    // session_orders is merged again after each new order snapshot, so the session's order list
    // follows state.orders.
    app.sync_session_orders();
    // A failed history request only goes to the debug log; the refresh still counts as done.
    if (c.history_reply && !c.history_reply->ok()) {
        log_debug(fmt::format("request_order_history failed: {}\n", c.history_reply->error().to_string()));
    }
    app.status = "Refreshed";
}

}  // namespace

void submit_command(App& app, Command command) {
    Session* session = app.session();
    // Without a session the command is dropped and the status does not change.
    if (!session) return;
    std::string text = in_flight_text(command);
    if (auto* order = std::get_if<PlaceOrderCommand>(&command); order && order->origin == OrderOrigin::Form) {
        app.order_entry.message = text;
    }
    // An empty in-flight text, as for quote subscriptions, leaves the current status untouched.
    if (!text.empty()) app.status = std::move(text);
    session->submit(std::move(command));
}

void reduce_reply(App& app, Command reply) {
    std::visit(Overloaded{
                   [&](PlaceOrderCommand& c) { order_reply(app, c); },
                   [&](CancelOrderCommand& c) {
                       app.status = c.reply->ok() ? fmt::format("Cancelling {}", c.order_key)
                                                  : fmt::format("Cancel error: {}", c.reply->error().to_string());
                   },
                   [&](ClosePositionCommand& c) {
                       app.status = c.reply->ok() ? c.success_text
                                                  : fmt::format("Close error: {}", c.reply->error().to_string());
                   },
                   [&](SwitchAccountCommand& c) {
                       if (!c.reply->ok()) {
                           app.status = fmt::format("Switch error: {}", c.reply->error().to_string());
                           return;
                       }
                       // A successful switch clears the orders gathered for the previous account.
                       app.session_orders.clear();
                       app.status = fmt::format("Switching to {}", c.account_id);
                       if (c.history_reply && !c.history_reply->ok()) {
                           log_debug(fmt::format("request_order_history after switch failed: {}\n",
                                                 c.history_reply->error().to_string()));
                       }
                   },
                   [&](RefreshCommand& c) { refresh_reply(app, c); },
                   [&](SubscribeQuotesCommand& c) {
                       if (c.reply->ok()) return;
                       // Said, not swallowed: otherwise the quote line shows
                       // "no quote" for good and nobody knows why (an
                       // unknown symbol, no market data).
                       app.status = c.reply->error().to_string();
                       log_debug(fmt::format("subscribe_quotes {} failed: {}\n", c.symbol,
                                             c.reply->error().to_string()));
                   },
               },
               reply);
}

}  // namespace quorvane::tui
