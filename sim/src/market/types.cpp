/*
 * Gives the enums their wire names, derives a quote's mark price and reads the wall clock in
 * milliseconds since the epoch.
 */
#include "quorvane_sim/market/types.h"

#include <chrono>
#include <cmath>

#include "quorvane_sim/market/config.h"

namespace quorvane::sim {

std::string_view to_string(Side side) { return side == Side::Buy ? "BUY" : "SELL"; }

std::string_view to_string(OrderType type) { return type == OrderType::Market ? "MARKET" : "LIMIT"; }

std::string_view to_string(TimeInForce tif) { return tif == TimeInForce::Day ? "DAY" : "GTC"; }

std::string_view to_string(OrderStatus status) {
    switch (status) {
        case OrderStatus::Working: return "WORKING";
        case OrderStatus::Filled: return "FILLED";
        case OrderStatus::Cancelled: return "CANCELED";
        case OrderStatus::Rejected: return "REJECTED";
    }
    // Reached only for a value outside the enumerators, which then reads as WORKING.
    return "WORKING";
}

std::string_view to_string(PositionEffect effect) {
    return effect == PositionEffect::Opening ? "OPENING" : "CLOSING";
}

std::string_view to_string(LocateStatus status) {
    switch (status) {
        // These names are mixed case, unlike the upper-case names above.
        case LocateStatus::Pending: return "Pending";
        case LocateStatus::Quoted: return "Quoted";
        case LocateStatus::Accepted: return "Accepted";
        case LocateStatus::Declined: return "Declined";
        case LocateStatus::Expired: return "Expired";
        case LocateStatus::Failed: return "Failed";
    }
    // Likewise, an out-of-range status reads as Pending.
    return "Pending";
}

// The midpoint rounded to whole cents: (bid + ask) * 50 is the mid in cents, so bid 10.00 and ask
// 10.015 give 1000.75, which rounds to 1001, or 10.01.
double Quote::mark() const { return std::round((bid + ask) * 50.0) / 100.0; }

std::int64_t system_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quorvane::sim
