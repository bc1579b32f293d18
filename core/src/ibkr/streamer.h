// IbkrStreamer: the three threads that keep an IBKR session's state
// current once the application starts them. None of them polls: each
// sleeps until TWS sends something, the account is switched, a resync is
// asked for or the session ends.
//
// - order stream: sends each order update TWS pushes as the complete order
//   it describes (OrdersUpdated with one order, tagged with the order's
//   account, so other accounts' orders stay off the screen), with the time
//   the session first saw it. It also reads TWS's notices about its own
//   link to IB: 1100 → BrokerLinkChanged{up=false}, 1102 → {up=true},
//   1101 → {up=true, data_lost=true}, then a resync (see below) and a fresh
//   read of the open orders;
// - positions and account: keeps TWS's positions subscription open and
//   sends the current account's positions whenever TWS pushes a changed row
//   (a fill, a close), after an account switch, after a resync, and after
//   the safety refresh (the subscription opened again every
//   `safety_refresh`, in case TWS ever missed a change). Each of these also
//   reads the account summary again (MetricsUpdated with the latest P&L
//   laid over it);
// - profit and loss: sends the metrics (the summary, with the P&L figures
//   laid over them) for every P&L update of the current account, reading
//   the summary again when the P&L figures moved (prices moved, so equity
//   and margin did too; unchanged figures reuse the summary last read);
//   after an account switch or a resync it opens the P&L subscription
//   again, for the new account.
//
// They stop when the handle's shutdown flag is set, when the receiving end
// of the channel is gone (at their next send), or when their TWS stream
// ends (the connection closed, by TWS, by the network or as dead). Each
// writes its exit line to standard error; the last to end, unless the
// session was disconnected, sends StreamLost with the reason the
// connection ended, the channel's last event.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ibkr/account_figures.h"
#include "ibkr/handle.h"
#include "ibkr/tws/client.h"
#include "quorvane/broker.h"

namespace quorvane::ibkr {

struct StreamTiming {
    // A safety net only: TWS pushes every position change.
    std::chrono::milliseconds safety_refresh{60'000};
};

class IbkrStreamer final : public BrokerStreamer {
public:
    // `pnl` is the P&L subscription of `pnl_account`, the account chosen at
    // connect; the thread moves it when the handle's account changes.
    IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnL> pnl,
                 std::string pnl_account, std::shared_ptr<IbkrHandle> handle,
                 std::shared_ptr<std::atomic<bool>> shutdown, StreamTiming timing = {});

    // Creates the event channel and starts the positions thread, which
    // starts the two others. Returns the receiving end and the positions
    // thread; fails only when the system refuses that thread.
    Result<StreamStarted> start() && override;

private:
    tws::Subscription<tws::OrderUpdate> order_updates_;
    tws::Subscription<tws::PnL> pnl_;
    std::string pnl_account_;
    std::shared_ptr<IbkrHandle> handle_;
    std::shared_ptr<std::atomic<bool>> shutdown_;
    StreamTiming timing_;
};

// What a link notice of TWS (1100, 1101, 1102) tells the screen; nothing
// for any other message.
std::optional<BrokerLinkChanged> link_change(const tws::ErrorMessage& notice);

}  // namespace quorvane::ibkr
