// The trading day as the order-history requests use it: from midnight in
// New York (America/New_York, daylight saving included) to now.
#pragma once

#include <cstdint>
#include <utility>

namespace quorvane {

// (start, end) in ms since the Unix epoch for the day containing now.
std::pair<int64_t, int64_t> today_order_range_ms();

// Same for the day containing `now_ms`: start is the earliest instant whose
// New York local time is 00:00:00 on that date; when no instant has that
// local time (or no time-zone database is available) it is now_ms - 18 h.
std::pair<int64_t, int64_t> order_range_ms_at(int64_t now_ms);

}  // namespace quorvane
