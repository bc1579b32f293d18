// AccountFigures: the latest account summary and profit-and-loss figures of
// each account of a session, as the stream threads last read them, so a
// P&L update is sent with the summary it belongs to without asking TWS for
// the summary again. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ibkr/tws/types.h"
#include "quorvane/types.h"

namespace quorvane::ibkr {

class AccountFigures {
public:
    void set_summary(const std::string& account, AccountMetrics summary);
    bool has_summary(const std::string& account) const;
    void set_pnl(const std::string& account, const tws::PnL& pnl);

    // The account's metrics: its summary (every field absent without one)
    // with its latest P&L laid over it (see metrics_with_pnl), if any came.
    AccountMetrics metrics(const std::string& account) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, AccountMetrics> summaries_;  // GUARDED_BY(mutex_)
    std::map<std::string, tws::PnL> pnls_;             // GUARDED_BY(mutex_)
};

// The metrics of one P&L update: the account summary's (all absent without
// one), with openPl = the unrealized P&L (absent when TWS has none),
// dayClosedPl = the realized P&L or 0, dayNetPl = the daily P&L, and
// settledFunds and dayOpenPl absent.
AccountMetrics metrics_with_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& pnl);

}  // namespace quorvane::ibkr
