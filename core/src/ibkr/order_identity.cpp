/*
 * Writes and reads order keys. order_chain_id picks the permanent-id form only when the order id
 * is 0 and the perm id is not. parse_order_ref splits at the first dot and parses each half as a
 * 32-bit integer.
 */
#include "ibkr/order_identity.h"

#include <fmt/format.h>

#include "ibkr/number_text.h"

namespace quorvane::ibkr {

std::string order_chain_id(int client_id, int order_id, int64_t perm_id) {
    if (order_id == 0 && perm_id != 0) return fmt::format("{}.p{}", client_id, perm_id);
    return fmt::format("{}.{}", client_id, order_id);
}

std::optional<OrderRef> parse_order_ref(std::string_view key) {
    const auto dot = key.find('.');
    if (dot == std::string_view::npos) {
        const auto order_id = parse_int32(key);
        if (!order_id) return std::nullopt;
        return OrderRef{std::nullopt, *order_id};
    }
    // A second dot lands in the order half and fails there, so "1.2.3" gives nothing.
    const auto client_id = parse_int32(key.substr(0, dot));
    const auto order_id = parse_int32(key.substr(dot + 1));
    if (!client_id || !order_id) return std::nullopt;
    return OrderRef{client_id, *order_id};
}

}  // namespace quorvane::ibkr
