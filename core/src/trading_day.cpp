#include "quorvane/trading_day.h"

#include <chrono>
#include <exception>

#include <date/tz.h>

namespace quorvane {

std::pair<int64_t, int64_t> order_range_ms_at(int64_t now_ms) {
    using namespace std::chrono;
    constexpr int64_t FALLBACK_SPAN_MS = 64'800'000;  // 18 hours
    try {
        const auto* zone = date::locate_zone("America/New_York");
        const sys_time<milliseconds> now{milliseconds(now_ms)};
        const auto midnight = date::floor<date::days>(zone->to_local(now));
        const auto info = zone->get_info(midnight);
        switch (info.result) {
            case date::local_info::unique:
            case date::local_info::ambiguous: {
                // For an ambiguous midnight `first` is the earlier of the two instants.
                const sys_time<milliseconds> start(midnight.time_since_epoch() - info.first.offset);
                return {start.time_since_epoch().count(), now_ms};
            }
            case date::local_info::nonexistent:
                break;
        }
    } catch (const std::exception&) {
        // No time-zone database: the same fallback as a missing midnight.
    }
    return {now_ms - FALLBACK_SPAN_MS, now_ms};
}

std::pair<int64_t, int64_t> today_order_range_ms() {
    using namespace std::chrono;
    return order_range_ms_at(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace quorvane
