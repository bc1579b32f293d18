// Short-locate push bodies and their conversion into ShortLocateRequest
// snapshots: the SHORT_LOCATE_ORDER list elements and the body shared by
// SHORT_LOCATE_UPDATE / _QUOTE / _STATUS / _REQUEST.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

// One element of a SHORT_LOCATE_ORDER body. Absent members take the zero
// value, except the required orderId and the optional rejectReason.
struct ShortLocateOrderWire {
    int64_t orderId = 0;
    std::string accountId;
    std::string accountCode;
    int64_t createdTime = 0;  // ms since the Unix epoch
    std::string state;
    std::string symbol;
    int64_t requestedQuantity = 0;
    int64_t offerQuantity = 0;
    int64_t filledQuantity = 0;
    double offerPrice = 0.0;
    double fillPrice = 0.0;
    double totalPrice = 0.0;
    std::string provider;
    int64_t expiresIn = 0;  // read as ms since the Unix epoch
    std::optional<std::string> rejectReason;
};

struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> requestId;
    std::optional<std::string> symbol;
    std::optional<int64_t> requestedQuantity;
    std::optional<int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<int64_t> availableQuantity;
    std::optional<double> rate;
    std::optional<double> ratePerShare;
    std::optional<double> totalCost;
    std::optional<std::string> expiresAt;
    std::optional<int64_t> expirationTime;  // ms since the Unix epoch
    std::optional<int64_t> createdTime;     // ms since the Unix epoch
    std::optional<std::string> message;
};

Result<ShortLocateOrderWire> short_locate_order_wire_from_json(const Json& value);
Result<ShortLocateUpdateBody> short_locate_update_body_from_json(const Json& value);

// Status of a SHORT_LOCATE_ORDER "state" (no state maps to Declined).
ShortLocateStatus status_from_order_state(std::string_view state);
// Status of an update's "status"; exact, case-sensitive; Pending otherwise.
ShortLocateStatus status_from_update_status(std::optional<std::string_view> status);

// A locate time: whole seconds (rounded down) and milliseconds of the count,
// as UTC "%Y-%m-%dT%H:%M:%SZ"; "" when out of the calendar's range.
std::string locate_time_to_iso(int64_t ms);

// now_ms is used for createdAt when createdTime is below 1.
ShortLocateRequest to_short_locate_request(const ShortLocateOrderWire& wire, int64_t now_ms);
// Absent when the body has neither "id" nor "requestId". now_ms is used for
// createdAt when "createdTime" is absent.
std::optional<ShortLocateRequest> to_short_locate_request(const ShortLocateUpdateBody& body, int64_t now_ms);

}  // namespace quorvane::dxtrade
