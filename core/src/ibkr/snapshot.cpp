/*
 * Reads three snapshots from TWS (an account's summary metrics, its positions, and every open
 * order of the login) and turns TWS rows into the app's types. Each fetch opens its own
 * subscription and drains items until the stream ends or a non-row item arrives, which marks the
 * end of the first full round. metrics_from_summary and position_from_ibkr do the conversions for
 * the fetches.
 */
#include "ibkr/snapshot.h"

#include "ibkr/order_identity.h"

#include <cmath>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "ibkr/number_text.h"
#include "ibkr/types.h"
#include "quorvane/debug.h"

namespace quorvane::ibkr {

AccountMetrics metrics_from_summary(const std::map<std::string, double, std::less<>>& values) {
    // The map's std::less<> comparator lets find take the string_view tag directly.
    const auto value = [&](std::string_view tag) -> std::optional<double> {
        const auto it = values.find(tag);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
    AccountMetrics metrics;
    metrics.availableFunds = value("AvailableFunds");
    metrics.openPl = value("UnrealizedPnL");
    metrics.equity = value("EquityWithLoanValue");
    metrics.initialMargin = value("InitMarginReq");
    metrics.maintenanceMargin = value("MaintMarginReq");
    metrics.netLiquidation = value("NetLiquidation");
    metrics.cashWithoutLoan = value("TotalCashValue");
    metrics.stockBuyingPower = value("BuyingPower");
    metrics.dayClosedPl = value("RealizedPnL");
    return metrics;
}

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client, const std::string& account) {
    auto subscription = client.account_summary(ACCOUNT_SUMMARY_GROUP, ACCOUNT_SUMMARY_TAGS);
    // Unlike the other readers, a refused request returns nothing without a log line.
    if (!subscription) return std::nullopt;
    std::map<std::string, double, std::less<>> values;
    for (;;) {
        auto next = subscription->next();
        // A stream that ends before the end marker still gives the values gathered so far.
        if (!next.has_item()) break;
        const auto* row = std::get_if<tws::AccountSummaryRow>(&next.item());
        if (row == nullptr) break;  // the end of the first full round
        if (row->account != account) continue;
        // Rows whose value is not a number, such as AccountType, are dropped; a tag seen twice
        // keeps its last value.
        if (auto number = parse_real(row->value)) values[row->tag] = *number;
    }
    // Ends the summary subscription once the first round is read, so it is not left pushing
    // updates.
    subscription->cancel();
    // No numeric row for this account counts the same as a failed read.
    if (values.empty()) return std::nullopt;
    return metrics_from_summary(values);
}

Position position_from_ibkr(const tws::PositionRow& row) {
    // The contract id goes into both the uid and the position key: account "U1" with con_id 42
    // gives uid "U1-42".
    const std::string con_id = std::to_string(row.contract.con_id);
    Position position;
    position.uid = fmt::format("{}-{}", row.account, con_id);
    position.accountId = row.account;
    position.symbol = row.contract.symbol;
    position.positionKey = PositionKey{con_id, row.contract.symbol};
    position.quantity = row.position;
    // The absolute size keeps the cost positive for shorts: -10 at an average of 150 gives a cost
    // of 1500.
    position.cost = std::abs(row.position) * row.avg_cost;
    position.costBasis = row.avg_cost;
    return position;
}

std::vector<Position> fetch_positions(tws::TwsClient& client, const std::string& account) {
    std::vector<Position> positions;
    auto subscription = client.positions();
    if (!subscription) {
        debug_line(fmt::format("[ibkr] failed to fetch positions: {}", subscription.error().message()));
        return positions;
    }
    for (;;) {
        auto next = subscription->next();
        // The failure is only logged here; the has_item check that follows then ends the loop.
        if (next.is_failed()) {
            debug_line(fmt::format("[ibkr] failed to fetch positions: {}", next.error().message()));
        }
        if (!next.has_item()) break;
        const auto* row = std::get_if<tws::PositionRow>(&next.item());
        if (row == nullptr) break;  // the end of the first full round
        // A size that is not a number (TWS's unset value) is kept.
        if (row->account != account || row->position == 0.0) continue;
        positions.push_back(position_from_ibkr(*row));
    }
    subscription->cancel();
    return positions;
}

std::vector<Order> fetch_open_orders(tws::TwsClient& client) {
    std::vector<Order> orders;
    auto subscription = client.all_open_orders();
    if (!subscription) {
        debug_line(fmt::format("[ibkr] failed to fetch open orders: {}", subscription.error().message()));
        return orders;
    }
    // A status only reaches the orders whose open-order row arrives after it; a later status does
    // not touch an order already listed.
    std::unordered_map<std::string, tws::OrderStatus> statuses;  // by order_chain_id
    // An order pushed while the answer is in flight comes twice (the push
    // and the answer's row): it is listed once, as last seen.
    std::unordered_map<std::string, std::size_t> listed;  // order_chain_id -> index in orders
    for (;;) {
        auto next = subscription->next();
        if (next.is_failed()) {
            debug_line(fmt::format("[ibkr] failed to fetch open orders: {}", next.error().message()));
        }
        if (!next.has_item()) break;
        if (auto* status = std::get_if<tws::OrderStatus>(&next.item())) {
            std::string id = order_chain_id(status->client_id, status->order_id, status->perm_id);
            // A newer status for the same chain replaces the older one.
            statuses.insert_or_assign(std::move(id), std::move(*status));
        } else if (const auto* open = std::get_if<tws::OpenOrder>(&next.item())) {
            std::string id = order_chain_id(open->order.client_id, open->order.order_id, open->order.perm_id);
            const auto it = statuses.find(id);
            Order order = order_from_ibkr(*open, it == statuses.end() ? std::nullopt : std::optional(it->second));
            if (auto seen = listed.find(id); seen != listed.end()) {
                // The repeated order takes the first one's slot, so the list keeps TWS's
                // first-seen order.
                orders[seen->second] = std::move(order);
            } else {
                listed.emplace(std::move(id), orders.size());
                orders.push_back(std::move(order));
            }
        }
        // Notices are skipped.
    }
    return orders;
}

std::vector<Order> orders_of_account(std::vector<Order> orders, const std::string& account) {
    // Only orders that carry a different account are removed; orders with no account stay.
    std::erase_if(orders, [&](const Order& order) { return order.account && *order.account != account; });
    return orders;
}

}  // namespace quorvane::ibkr
