#include "ibkr/streamer.h"

#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ibkr/order_tracker.h"
#include "ibkr/snapshot.h"
#include "ibkr/tws/doorbell.h"
#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::ibkr {
namespace {

using Clock = std::chrono::steady_clock;

// Names as ps and debuggers show the threads.
constexpr const char* POSITIONS_THREAD = "ibkr-positions";
constexpr const char* ORDER_THREAD = "ibkr-orders";
constexpr const char* PNL_THREAD = "ibkr-pnl";
constexpr int THREAD_COUNT = 3;

// An exception that escapes a thread's body ends that thread with a line.
void report_failure(const Error& error) { debug_line(fmt::format("[ibkr] {}", error.message())); }

// What the three threads share: the figures they lay over each other and
// how many of them still run.
struct Shared {
    AccountFigures figures;
    std::atomic<int> running{THREAD_COUNT};
};

// Every thread's last step. The last one to end, unless the session was
// disconnected, lets go of the handle's sender and says why the stream
// ended, so StreamLost is the channel's last event before it closes.
void thread_ends(Shared& shared, IbkrHandle& handle, const Sender<BrokerEvent>& events) {
    if (shared.running.fetch_sub(1) != 1) return;
    if (handle.shutdown_flag()->load()) return;
    std::optional<std::string> reason;
    if (auto client = handle.client()) reason = (*client)->lost_reason();
    handle.stop_reporting_switches();
    events.send(StreamLost{reason.value_or("the IBKR streams ended")});
}

bool connection_closed(const IbkrHandle& handle) {
    auto client = handle.client();
    return client && !(*client)->is_connected();
}

// Sends the current account's open orders read afresh (after TWS's link
// came back with its data lost).
bool send_open_orders(const IbkrHandle& handle, const Sender<BrokerEvent>& events) {
    auto client = handle.client();
    if (!client) return true;
    std::vector<Order> orders = fetch_open_orders(**client);
    if (!(*client)->is_connected()) return true;
    const std::string account = handle.account_id();
    orders = orders_of_account(std::move(orders), account);
    for (Order& order : orders) handle.order_times().stamp(order);
    return events.send(OrdersUpdated{account, std::move(orders)});
}

void run_order_stream(tws::Subscription<tws::OrderUpdate>& updates, IbkrHandle& handle,
                      const Sender<BrokerEvent>& events) {
    auto bell = std::make_shared<tws::Doorbell>();
    handle.wake_on_change(bell);
    updates.ring_on(bell);
    OrderTracker tracker;
    bool running = true;
    while (running) {
        const auto seen = bell->rings();
        if (handle.shutdown_flag()->load()) break;
        for (;;) {
            auto next = updates.try_next();
            if (next.is_pending()) break;
            if (next.is_finished()) {
                // The stream ends only with the connection: nothing more can
                // come.
                debug_line("[ibkr] order stream ended with the connection");
                running = false;
                break;
            }
            if (const auto* notice = std::get_if<tws::ErrorMessage>(&next.item())) {
                if (auto change = link_change(*notice)) {
                    const bool data_lost = change->data_lost;
                    debug_line(fmt::format("[ibkr] TWS link: {}", notice->to_string()));
                    if (!events.send(std::move(*change))) running = false;
                    if (data_lost) {
                        handle.request_resync();
                        if (running && !send_open_orders(handle, events)) running = false;
                    }
                    if (!running) break;
                    continue;
                }
            }
            std::optional<Order> order = tracker.update(std::move(next.item()));
            if (!order) continue;
            handle.order_times().stamp(*order);
            // Tagged with the order's own account, so the state keeps only
            // the current account's orders.
            const std::string account = order->account.value_or(handle.account_id());
            if (!events.send(OrdersUpdated{account, {std::move(*order)}})) {
                running = false;
                break;
            }
        }
        if (running) bell->wait_after(seen, std::nullopt);
    }
    debug_line("[ibkr] order stream thread exited");
}

// Sends the account's metrics with its summary read afresh.
bool send_fresh_metrics(tws::TwsClient& client, const std::string& account, AccountFigures& figures,
                        const Sender<BrokerEvent>& events) {
    auto summary = fetch_account_summary(client, account);
    if (!client.is_connected()) return true;  // a failed read is not the account's
    if (summary) figures.set_summary(account, std::move(*summary));
    return events.send(MetricsUpdated{figures.metrics(account), account});
}

void run_pnl_stream(tws::Subscription<tws::PnL>& pnl, std::string account, IbkrHandle& handle,
                    AccountFigures& figures, const Sender<BrokerEvent>& events) {
    auto bell = std::make_shared<tws::Doorbell>();
    handle.wake_on_change(bell);
    pnl.ring_on(bell);
    std::uint64_t resyncs = handle.resync_count();
    std::optional<tws::PnL> last;  // the account's previous figures
    for (;;) {
        const auto seen = bell->rings();
        if (handle.shutdown_flag()->load()) break;
        if (const std::string current = handle.account_id();
            current != account || handle.resync_count() != resyncs) {
            resyncs = handle.resync_count();
            pnl.cancel();
            auto client = handle.client();
            if (!client) break;
            auto moved = (*client)->pnl(current, "");
            if (!moved) {
                debug_line(fmt::format("[ibkr] P&L stream for {} not opened: {}", current, moved.error().message()));
                break;
            }
            pnl = std::move(*moved);
            pnl.ring_on(bell);
            debug_line(fmt::format("[ibkr] P&L stream opened for {}", current));
            account = current;
            last.reset();
            continue;
        }
        // A burst of updates is sent as its latest.
        std::optional<tws::PnL> latest;
        bool ended = false;
        for (;;) {
            auto next = pnl.try_next();
            if (next.is_pending()) break;
            if (!next.has_item()) {
                ended = true;
                break;
            }
            latest = next.item();
        }
        if (latest) {
            // Moving P&L means moving prices, which move the summary's
            // figures (equity, margin) too: read it again then, and only
            // then, so a quiet account costs no summary reads.
            const bool moved = !last || *last != *latest;
            last = latest;
            figures.set_pnl(account, *latest);
            if (moved || !figures.has_summary(account)) {
                auto client = handle.client();
                if (!client) break;
                if (auto summary = fetch_account_summary(**client, account)) {
                    figures.set_summary(account, std::move(*summary));
                }
            }
            if (!events.send(MetricsUpdated{figures.metrics(account), account})) break;
        }
        if (ended) break;
        bell->wait_after(seen, std::nullopt);
    }
    debug_line("[ibkr] P&L stream thread exited");
}

// The positions TWS has pushed, every account's, in the order first seen.
class PositionBook {
public:
    void clear() { rows_.clear(); }

    void update(tws::PositionRow row) {
        for (auto& known : rows_) {
            if (known.account == row.account && known.contract.con_id == row.contract.con_id) {
                known = std::move(row);
                return;
            }
        }
        rows_.push_back(std::move(row));
    }

    // The account's open positions (size 0 left out; a size that is not a
    // number, TWS's unset value, kept).
    std::vector<Position> of(const std::string& account) const {
        std::vector<Position> out;
        for (const auto& row : rows_) {
            if (row.account == account && row.position != 0.0) out.push_back(position_from_ibkr(row));
        }
        return out;
    }

private:
    std::vector<tws::PositionRow> rows_;
};

void run_positions(IbkrHandle& handle, AccountFigures& figures, const Sender<BrokerEvent>& events,
                   const StreamTiming& timing) {
    auto bell = std::make_shared<tws::Doorbell>();
    handle.wake_on_change(bell);
    PositionBook book;
    tws::Subscription<tws::PositionItem> positions;
    bool complete = false;        // the current round has reached its end marker
    bool changed = false;         // something to send
    std::string sent_account;     // whose positions were sent last
    std::uint64_t resyncs = handle.resync_count();
    Clock::time_point refresh_at;

    // (Re)opens TWS's positions subscription: a full round of rows, then
    // a row per change.
    const auto open = [&]() -> bool {
        positions.cancel();
        auto client = handle.client();
        if (!client) return false;
        auto opened = (*client)->positions();
        if (!opened) {
            debug_line(fmt::format("[ibkr] failed to fetch positions: {}", opened.error().message()));
            return false;
        }
        positions = std::move(*opened);
        positions.ring_on(bell);
        book.clear();
        complete = false;
        refresh_at = Clock::now() + timing.safety_refresh;
        return true;
    };

    bool running = open();
    while (running) {
        const auto seen = bell->rings();
        if (handle.shutdown_flag()->load()) break;
        if (handle.resync_count() != resyncs || Clock::now() >= refresh_at) {
            resyncs = handle.resync_count();
            if (!open()) break;
            changed = true;
        }
        for (;;) {
            auto next = positions.try_next();
            if (next.is_pending()) break;
            if (!next.has_item()) {
                // A round TWS never finished (the request timed out) is
                // asked for again; a closed connection ends the thread.
                auto client = handle.client();
                running = client && (*client)->is_connected() && open();
                if (running) debug_line("[ibkr] positions answer incomplete; asking again");
                break;
            }
            if (auto* row = std::get_if<tws::PositionRow>(&next.item())) {
                book.update(std::move(*row));
            } else {
                complete = true;
            }
            changed = true;
        }
        if (!running) break;
        const std::string account = handle.account_id();
        if (complete && (changed || account != sent_account)) {
            // The empty list of a connection that just closed would wipe
            // the positions still on the screen.
            auto client = handle.client();
            if (!client || !(*client)->is_connected()) break;
            if (!events.send(PositionsUpdated{account, book.of(account)})) break;
            if (!send_fresh_metrics(**client, account, figures, events)) break;
            sent_account = account;
            changed = false;
        }
        bell->wait_after(seen, refresh_at);
    }
    if (!handle.shutdown_flag()->load() && connection_closed(handle)) {
        debug_line("[ibkr] position polling ends: the connection to TWS is closed");
    }
    debug_line("[ibkr] position polling thread exited");
}

// Starts a detached thread or says why it could not.
template <typename Body>
bool start_detached(const char* name, Body body) {
    auto thread = start_guarded_thread(name, std::move(body), report_failure);
    if (thread) {
        thread->detach();
        return true;
    }
    report_failure(thread.error());
    return false;
}

}  // namespace

std::optional<BrokerLinkChanged> link_change(const tws::ErrorMessage& notice) {
    switch (notice.code) {
        case tws::error_code::LINK_LOST: return BrokerLinkChanged{false, false, notice.message};
        case tws::error_code::LINK_RESTORED_DATA_LOST: return BrokerLinkChanged{true, true, notice.message};
        case tws::error_code::LINK_RESTORED: return BrokerLinkChanged{true, false, notice.message};
        default: return std::nullopt;
    }
}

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
    auto shared = std::make_shared<Shared>();
    auto positions = start_guarded_thread(
        POSITIONS_THREAD,
        [events = std::move(sender), order_updates = std::move(order_updates_), pnl = std::move(pnl_),
         pnl_account = std::move(pnl_account_), handle = std::move(handle_), shared,
         timing = timing_]() mutable {
            if (!start_detached(ORDER_THREAD, [events, handle, shared, updates = std::move(order_updates)]() mutable {
                    run_order_stream(updates, *handle, events);
                    thread_ends(*shared, *handle, events);
                })) {
                thread_ends(*shared, *handle, events);
            }
            if (!start_detached(PNL_THREAD, [events, handle, shared, pnl = std::move(pnl),
                                             account = std::move(pnl_account)]() mutable {
                    run_pnl_stream(pnl, std::move(account), *handle, shared->figures, events);
                    thread_ends(*shared, *handle, events);
                })) {
                thread_ends(*shared, *handle, events);
            }
            run_positions(*handle, shared->figures, events, timing);
            thread_ends(*shared, *handle, events);
        },
        report_failure);
    if (!positions) return positions.take_error();
    return StreamStarted{std::move(receiver), std::move(*positions)};
}

}  // namespace quorvane::ibkr
