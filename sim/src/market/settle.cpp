/*
 * Ends working orders across all accounts in descending id order: the first `fill` that force_fill
 * accepts are filled, then the next `cancel` that cancel_order accepts are cancelled. A refused
 * order counts toward neither.
 */
#include "market/settle.h"

#include <algorithm>

namespace quorvane::sim {

Settlement settle_working_orders(Market& market, std::size_t fill, std::size_t cancel) {
    std::vector<const Order*> working;
    for (const AccountSpec& account : market.accounts())
        for (const Order* order : market.orders(account.id))
            if (!order->is_final()) working.push_back(order);
    std::sort(working.begin(), working.end(), [](const Order* a, const Order* b) { return a->id > b->id; });
    // Ids and accounts are copied first: ending an order changes the book.
    std::vector<std::pair<std::uint64_t, std::string>> ids;
    for (const Order* order : working) ids.emplace_back(order->id, order->account);

    Settlement done;
    for (const auto& [id, account] : ids) {
        // Example: fill=2, cancel=1, ids 9, 7, 4, 3: 9 and 7 fill, 4 is cancelled, and the loop
        // stops at 3.
        if (done.filled.size() < fill) {
            if (market.force_fill(id)) done.filled.push_back(id);
        } else if (done.cancelled.size() < cancel) {
            if (market.cancel_order(account, id)) done.cancelled.push_back(id);
        } else {
            break;
        }
    }
    return done;
}

}  // namespace quorvane::sim
