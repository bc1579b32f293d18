// The request bodies and request ids the handle sends for orders and
// position closes, built exactly as the platform's web client builds them:
// compact JSON with members in ascending byte order of their names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/order_request.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

// A random version-4 UUID.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // Lower-case hyphenated text form.
    std::string text() const;
    // The 128-bit value (most significant byte first) modulo 9000, plus
    // 1000: a request number from 1000 to 9999.
    int request_number() const;
};

// "gwt-uid-{number}-{tracking id}".
std::string order_request_id(std::string_view tracking_id);
// "gwt-uid-{number}-{a new UUID}".
std::string close_request_id();

// The "quantity" member: |quantity|, negative for a sell; an integer when
// whole and not zero (clamped to 64 bits), a float for zero (0.0 / -0.0)
// and fractions, null for NaN.
Json signed_quantity(Side side, double quantity);

// A position code read as a whole number: optional "+" or "-", then decimal
// digits, fitting 64 signed bits.
std::optional<std::int64_t> position_code_number(std::string_view code);

// The body of the pre-check and of the order request. "limitPrice" only for
// a LIMIT order, in the JSON writer's shortest round-trip form ("189.64";
// a whole price keeps its ".0": "12.0").
std::string order_body(const OrderRequest& order, const std::optional<std::string>& account_id,
                       const std::optional<std::string>& default_stock_route, const std::string& request_id);

// {"positionKey":{"accountId":…,"positionCode":…,"symbol":…},"requestId":…};
// no "accountId" when there is none.
std::string close_position_body(const std::optional<std::string>& account_id, const std::string& position_code,
                                const std::string& symbol, const std::string& request_id);

// Compact JSON text; invalid UTF-8 replaced, never throws.
std::string compact_text(const Json& value);

}  // namespace quorvane::dxtrade
