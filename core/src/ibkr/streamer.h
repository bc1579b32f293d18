// IbkrStreamer: the three threads that keep an IBKR session's state
// current once the application starts them.
//
// - order stream: polls TWS's order updates and sends each as the complete
//   order it describes (OrdersUpdated with one order, tagged with the
//   order's account, so other accounts' orders stay off the screen), with
//   the time the session first saw it;
// - profit and loss: for every P&L update of the current account, reads
//   the account summary again and sends the metrics with the P&L figures
//   laid over them (MetricsUpdated); after an account switch it moves the
//   P&L subscription to the new account and sends that account's summary
//   at once;
// - position polling: reads the current account's positions every tenth
//   tick of one second, and at the next tick after an account switch
//   (PositionsUpdated).
//
// They stop when the handle's shutdown flag is set (the order stream
// within one idle pause, the poller within one tick or after a running
// poll), when the receiving end of the channel is gone (at their next
// send), or, for the P&L thread, when its subscription ends (the P&L
// thread also looks at the flag within one idle pause). Each writes
// its exit line to standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ibkr/handle.h"
#include "ibkr/tws/client.h"
#include "quorvane/broker.h"

namespace quorvane::ibkr {

// The threads' pace. Tests shorten it.
struct StreamTiming {
    std::chrono::milliseconds poll_tick{1000};  // the poller's sleep between looks at the flag
    int ticks_per_poll = 10;                    // ticks from one positions poll to the next
    std::chrono::milliseconds idle_pause{100};  // the order stream's sleep when nothing came
};

class IbkrStreamer final : public BrokerStreamer {
public:
    // `pnl` is the P&L subscription of `pnl_account`, the account chosen at
    // connect; the thread moves it when the handle's account changes.
    IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnL> pnl,
                 std::string pnl_account, std::shared_ptr<IbkrHandle> handle,
                 std::shared_ptr<std::atomic<bool>> shutdown, StreamTiming timing = {});

    // Creates the event channel and starts the position-polling thread,
    // which starts the two others. Returns the receiving end and the
    // poller's thread; fails only when the system refuses the poller.
    Result<StreamStarted> start() && override;

private:
    tws::Subscription<tws::OrderUpdate> order_updates_;
    tws::Subscription<tws::PnL> pnl_;
    std::string pnl_account_;
    std::shared_ptr<IbkrHandle> handle_;
    std::shared_ptr<std::atomic<bool>> shutdown_;
    StreamTiming timing_;
};

// The metrics of one P&L update: the account summary's (all absent without
// one), with openPl = the unrealized P&L (absent when TWS has none),
// dayClosedPl = the realized P&L or 0, dayNetPl = the daily P&L, and
// settledFunds and dayOpenPl absent.
AccountMetrics metrics_with_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& pnl);

}  // namespace quorvane::ibkr
