// Final order statuses: an order in one of them is done (nothing left to
// cancel, fills complete). The same list serves the screen, the cancel key
// and realized P&L for every broker, so connectors map their statuses onto
// these texts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Compared exactly (upper case, both spellings of cancelled).
inline constexpr std::array<std::string_view, 6> FINAL_ORDER_STATUSES = {
    "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"};

bool is_final_status(std::string_view status);
bool is_final_status(const std::string& status);
// False for an absent status.
bool is_final_status(const std::optional<std::string>& status);

}  // namespace quorvane
