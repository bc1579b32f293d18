/*
 * Keeps the API-side record of each market order, indexed three ways: by perm id (the owning map),
 * by (client id, order id), and by market order id. add_api_order makes an API order's record
 * before the order reaches the market. Its tag, the prefix plus the perm id, travels in the market
 * order's client order id, and record_for reads it back to bind the record to the market id. A
 * market order with no usable tag gets a fresh record on first sight, with client id 0 and order
 * ids counting down from -1. Separately, highest_used_ tracks each client's highest order id.
 */
#include "tws/order_book.h"

#include <charconv>

namespace quorvane::sim::tws {
namespace {

constexpr std::string_view TAG_PREFIX = "TWS-";

// Only the prefix followed by a number filling the rest of the text yields an id. For example, the
// prefix then 42 gives 42; a trailing letter or a bare prefix gives none.
std::optional<std::int64_t> perm_id_of_tag(const std::string& client_order_id) {
    if (client_order_id.rfind(TAG_PREFIX, 0) != 0) return std::nullopt;
    std::int64_t perm = 0;
    const char* begin = client_order_id.data() + TAG_PREFIX.size();
    const char* end = client_order_id.data() + client_order_id.size();
    auto [ptr, ec] = std::from_chars(begin, end, perm);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return perm;
}

}  // namespace

std::string tws_status(const Order& order) {
    switch (order.status) {
        case OrderStatus::Working: return "Submitted";
        case OrderStatus::Filled: return "Filled";
        case OrderStatus::Cancelled: return "Cancelled";
        case OrderStatus::Rejected: return "Inactive";
    }
    // Reached only for a status value outside the four listed.
    return "Submitted";
}

bool TwsOrderBook::is_used(int client_id, int order_id) const {
    auto it = highest_used_.find(client_id);
    return it != highest_used_.end() && order_id <= it->second;
}

void TwsOrderBook::mark_used(int client_id, int order_id) {
    auto [it, fresh] = highest_used_.emplace(client_id, order_id);
    if (!fresh && order_id > it->second) it->second = order_id;
}

int TwsOrderBook::next_valid_id(int client_id) const {
    auto it = highest_used_.find(client_id);
    // No entry, or a highest id below 1, gives 1; a highest id of 7 gives 8.
    return it == highest_used_.end() || it->second < 1 ? 1 : it->second + 1;
}

TwsOrderRecord& TwsOrderBook::add_api_order(int client_id, int order_id) {
    const std::int64_t perm = next_perm_id_++;
    TwsOrderRecord& record = records_[perm];
    record.perm_id = perm;
    record.client_id = client_id;
    record.order_id = order_id;
    record.from_api = true;
    by_client_id_[{client_id, order_id}] = perm;
    return record;
}

std::string TwsOrderBook::tag_of(const TwsOrderRecord& record) {
    return std::string(TAG_PREFIX) + std::to_string(record.perm_id);
}

TwsOrderRecord& TwsOrderBook::record_for(const Order& order) {
    if (auto it = by_market_id_.find(order.id); it != by_market_id_.end()) return records_.at(it->second);
    if (auto perm = perm_id_of_tag(order.client_order_id)) {
        // A tag matches only a record not yet bound to a market id; otherwise a fresh record is
        // made below.
        if (auto it = records_.find(*perm); it != records_.end() && it->second.market_id == 0) {
            it->second.market_id = order.id;
            by_market_id_[order.id] = *perm;
            return it->second;
        }
    }
    const std::int64_t perm = next_perm_id_++;
    TwsOrderRecord& record = records_[perm];
    record.perm_id = perm;
    record.market_id = order.id;
    record.client_id = 0;
    // Post-decrement, so the first foreign order gets -1, the next -2.
    record.order_id = next_foreign_id_--;
    record.action = order.side == Side::Buy ? "BUY" : "SELL";
    record.tif = order.tif == TimeInForce::Gtc ? "GTC" : "DAY";
    by_market_id_[order.id] = perm;
    by_client_id_[{0, record.order_id}] = perm;
    return record;
}

TwsOrderRecord* TwsOrderBook::find(int client_id, int order_id) {
    auto it = by_client_id_.find({client_id, order_id});
    return it == by_client_id_.end() ? nullptr : &records_.at(it->second);
}

const TwsOrderRecord* TwsOrderBook::find(int client_id, int order_id) const {
    auto it = by_client_id_.find({client_id, order_id});
    return it == by_client_id_.end() ? nullptr : &records_.at(it->second);
}

}  // namespace quorvane::sim::tws
