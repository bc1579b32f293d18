/*
 * Stores each account's latest summary and P&L under one mutex and merges them on demand: metrics
 * copies the summary, if any, and lays the P&L over it only when a P&L was stored.
 */
#include "ibkr/account_figures.h"

namespace quorvane::ibkr {

void AccountFigures::set_summary(const std::string& account, AccountMetrics summary) {
    std::lock_guard lock(mutex_);
    summaries_.insert_or_assign(account, std::move(summary));
}

bool AccountFigures::has_summary(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return summaries_.count(account) > 0;
}

void AccountFigures::set_pnl(const std::string& account, const tws::PnL& pnl) {
    std::lock_guard lock(mutex_);
    pnls_.insert_or_assign(account, pnl);
}

AccountMetrics AccountFigures::metrics(const std::string& account) const {
    std::lock_guard lock(mutex_);
    std::optional<AccountMetrics> summary;
    if (auto it = summaries_.find(account); it != summaries_.end()) summary = it->second;
    auto pnl = pnls_.find(account);
    // With no P&L yet, the summary is returned unchanged, or with every field absent when there is
    // no summary either.
    if (pnl == pnls_.end()) return summary.value_or(AccountMetrics{});
    return metrics_with_pnl(summary, pnl->second);
}

AccountMetrics metrics_with_pnl(const std::optional<AccountMetrics>& summary, const tws::PnL& pnl) {
    AccountMetrics metrics = summary.value_or(AccountMetrics{});
    metrics.openPl = pnl.unrealized_pnl;
    // An absent realized P&L is reported as 0 here, unlike openPl, which is copied as is.
    metrics.dayClosedPl = pnl.realized_pnl.value_or(0.0);
    metrics.dayNetPl = pnl.daily_pnl;
    metrics.settledFunds.reset();
    metrics.dayOpenPl.reset();
    return metrics;
}

}  // namespace quorvane::ibkr
