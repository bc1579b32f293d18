/*
 * Tells whether a status text is in FINAL_ORDER_STATUSES by exact, case-sensitive comparison. An
 * absent status counts as not final.
 */
#include "quorvane/order_status.h"

#include <algorithm>

namespace quorvane {

bool is_final_status(std::string_view status) {
    return std::find(FINAL_ORDER_STATUSES.begin(), FINAL_ORDER_STATUSES.end(), status) != FINAL_ORDER_STATUSES.end();
}

bool is_final_status(const std::string& status) { return is_final_status(std::string_view(status)); }

bool is_final_status(const std::optional<std::string>& status) { return status && is_final_status(*status); }

}  // namespace quorvane
