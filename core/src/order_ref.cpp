/*
 * Makes strictly increasing millisecond references, writes them into client order ids in two
 * prefixed forms, and reads them back out of such ids.
 */
#include "quorvane/order_ref.h"

#include <charconv>

#include <fmt/format.h>

namespace quorvane {
namespace {

constexpr std::string_view TWS_PREFIX = "qv-";
constexpr std::string_view DXTRADE_PREFIX = "gwt-uid-";
// References are wall-clock milliseconds: every one made since 2001 has at
// least 13 digits.
constexpr int64_t SMALLEST_REF = 1'000'000'000'000;

// The whole of `digits` as a reference, when it is one.
std::optional<int64_t> parse_ref(std::string_view digits) {
    // The leading-digit check refuses a '-' that from_chars would otherwise read as a negative
    // number.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be digits, so "1700000000000x" is refused, and so is any value under 13
    // digits.
    if (error != std::errc() || end != digits.data() + digits.size() || value < SMALLEST_REF) return std::nullopt;
    return value;
}

}  // namespace

// With last 1000 and now 999, the result is 1001, so references keep rising when the clock stalls
// or steps back.
int64_t next_order_ref(int64_t last, int64_t now_ms) { return now_ms > last ? now_ms : last + 1; }

std::string tws_order_ref(int64_t ref) { return fmt::format("{}{}", TWS_PREFIX, ref); }

std::string dxtrade_request_id(int64_t ref, std::string_view tracking_id) {
    return fmt::format("{}{}-{}", DXTRADE_PREFIX, ref, tracking_id);
}

std::optional<int64_t> order_ref_of(std::string_view id) {
    if (id.substr(0, TWS_PREFIX.size()) == TWS_PREFIX) return parse_ref(id.substr(TWS_PREFIX.size()));
    if (id.substr(0, DXTRADE_PREFIX.size()) == DXTRADE_PREFIX) {
        std::string_view rest = id.substr(DXTRADE_PREFIX.size());
        // The reference ends at the first dash after the prefix, so the tracking id may itself
        // contain dashes.
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        return parse_ref(rest.substr(0, dash));
    }
    return std::nullopt;
}

std::optional<int64_t> order_ref_of(const Order& order) {
    if (!order.clientOrderId) return std::nullopt;
    return order_ref_of(*order.clientOrderId);
}

}  // namespace quorvane
