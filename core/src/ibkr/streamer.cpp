#include "ibkr/streamer.h"

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ibkr/order_tracker.h"
#include "ibkr/snapshot.h"
#include "quorvane/debug.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::ibkr {
namespace {

// Names as ps and debuggers show the threads.
constexpr const char* POLLER_THREAD = "ibkr-positions";
constexpr const char* ORDER_THREAD = "ibkr-orders";
constexpr const char* PNL_THREAD = "ibkr-pnl";

// An exception that escapes a thread's body ends that thread with a line.
void report_failure(const Error& error) { debug_line(fmt::format("[ibkr] {}", error.message())); }

void run_order_stream(tws::Subscription<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                      const std::atomic<bool>& shutdown, const Sender<BrokerEvent>& events,
                      std::chrono::milliseconds idle_pause) {
    OrderTracker tracker;
    while (!shutdown.load()) {
        auto next = updates.try_next();
        if (next.is_finished()) {
            // The stream ends only with the connection: nothing more can
            // come, and ending here lets the event channel close, which
            // the screen reports as a stream that ended.
            debug_line("[ibkr] order stream ended with the connection");
            break;
        }
        if (!next.has_item()) {
            std::this_thread::sleep_for(idle_pause);
            continue;
        }
        std::optional<Order> order = tracker.update(std::move(next.item()));
        if (!order) continue;
        handle.order_times().stamp(*order);
        // Tagged with the order's own account, so the state keeps only the
        // current account's orders.
        const std::string account = order->account.value_or(handle.account_id());
        if (!events.send(OrdersUpdated{account, {std::move(*order)}})) break;
    }
    debug_line("[ibkr] order stream thread exited");
}

// Follows the handle's current account: after a switch the subscription
// moves to the new account, whose metrics are read at once.
void run_pnl_stream(tws::Subscription<tws::PnL>& pnl, std::string account, const IbkrHandle& handle,
                    const Sender<BrokerEvent>& events, std::chrono::milliseconds idle_pause) {
    for (;;) {
        if (handle.shutdown_flag()->load()) break;
        if (const std::string current = handle.account_id(); current != account) {
            pnl.cancel();
            auto client = handle.client();
            if (!client) break;
            if (auto summary = fetch_account_summary(**client, current)) {
                if (!events.send(MetricsUpdated{std::move(*summary), current})) break;
            }
            auto moved = (*client)->pnl(current, "");
            if (!moved) {
                debug_line(fmt::format("[ibkr] P&L stream for {} not opened: {}", current, moved.error().message()));
                break;
            }
            pnl = std::move(*moved);
            account = current;
            continue;
        }
        auto next = pnl.next_for(idle_pause);
        if (next.is_pending()) continue;
        if (!next.has_item()) break;
        std::optional<AccountMetrics> summary;
        {
            auto client = handle.client();
            if (!client) break;
            summary = fetch_account_summary(**client, account);
        }
        if (!events.send(MetricsUpdated{metrics_with_pnl(summary, next.item()), account})) break;
    }
    debug_line("[ibkr] P&L stream thread exited");
}

// True when the handle still holds a client whose connection has closed
// (TWS or the network dropped it); false after a disconnect.
bool connection_closed(const IbkrHandle& handle) {
    auto client = handle.client();
    return client && !(*client)->is_connected();
}

void run_position_polling(IbkrHandle& handle, const std::atomic<bool>& shutdown,
                          const Sender<BrokerEvent>& events, const StreamTiming& timing) {
    int ticks = 0;
    std::string polled_account = handle.account_id();
    for (;;) {
        // A switch is polled at the next tick, so the new account's positions
        // do not wait for the rest of the ten seconds.
        if (ticks >= timing.ticks_per_poll || handle.account_id() != polled_account) {
            std::string account;
            std::vector<Position> positions;
            bool connection_lost = false;
            {
                // Held for the poll only, so a disconnect is not kept waiting.
                auto client = handle.client();
                if (!client) break;
                account = handle.account_id();
                positions = fetch_positions(**client, account);
                connection_lost = !(*client)->is_connected();
            }
            // The empty list of a poll that failed with the connection would
            // wipe the positions still on the screen.
            if (connection_lost) break;
            if (!events.send(PositionsUpdated{account, std::move(positions)})) break;
            polled_account = account;
            ticks = 0;
        } else {
            if (shutdown.load()) break;
            if (connection_closed(handle)) break;
            std::this_thread::sleep_for(timing.poll_tick);
            ++ticks;
        }
    }
    if (!shutdown.load() && connection_closed(handle)) {
        // TWS dropped the connection. Letting go of the switch reporter's
        // sender closes the event channel once the other threads have ended
        // too, so the screen says the stream ended instead of showing
        // data that no longer moves as live.
        debug_line("[ibkr] position polling ends: the connection to TWS is closed");
        handle.stop_reporting_switches();
    }
    debug_line("[ibkr] position polling thread exited");
}

// Starts a detached thread or says why it could not.
template <typename Body>
void start_detached(const char* name, Body body) {
    auto thread = start_guarded_thread(name, std::move(body), report_failure);
    if (thread) {
        thread->detach();
    } else {
        report_failure(thread.error());
    }
}

}  // namespace

IbkrStreamer::IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnL> pnl,
                           std::string pnl_account, std::shared_ptr<IbkrHandle> handle,
                           std::shared_ptr<std::atomic<bool>> shutdown, StreamTiming timing)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      pnl_account_(std::move(pnl_account)),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)),
      timing_(timing) {}

Result<StreamStarted> IbkrStreamer::start() && {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    handle_->report_switches_to(sender);
    auto poller = start_guarded_thread(
        POLLER_THREAD,
        [events = std::move(sender), order_updates = std::move(order_updates_), pnl = std::move(pnl_),
         pnl_account = std::move(pnl_account_), handle = std::move(handle_), shutdown = std::move(shutdown_),
         timing = timing_]() mutable {
            start_detached(ORDER_THREAD, [events, handle, shutdown, idle_pause = timing.idle_pause,
                                          updates = std::move(order_updates)]() mutable {
                run_order_stream(updates, *handle, *shutdown, events, idle_pause);
            });
            start_detached(PNL_THREAD, [events, handle, pnl = std::move(pnl), account = std::move(pnl_account),
                                        idle_pause = timing.idle_pause]() mutable {
                run_pnl_stream(pnl, std::move(account), *handle, events, idle_pause);
            });
            run_position_polling(*handle, *shutdown, events, timing);
        },
        report_failure);
    if (!poller) return poller.take_error();
    return StreamStarted{std::move(receiver), std::move(*poller)};
}

AccountMetrics metrics_with_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& pnl) {
    AccountMetrics metrics = summary.value_or(AccountMetrics{});
    metrics.openPl = pnl.unrealized_pnl;
    metrics.dayClosedPl = pnl.realized_pnl.value_or(0.0);
    metrics.dayNetPl = pnl.daily_pnl;
    metrics.settledFunds.reset();
    metrics.dayOpenPl.reset();
    return metrics;
}

}  // namespace quorvane::ibkr
