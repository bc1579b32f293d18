/*
 * Builds the ids and JSON bodies for order and close-position requests. Uuid::random fills sixteen
 * bytes from a per-thread 64-bit Mersenne Twister and stamps the version and variant bits.
 * request_number folds those bytes into the four-digit number that both request ids start with.
 * order_body and close_position_body assemble JSON objects, whose members come out sorted by key,
 * and compact_text writes them.
 */
#include "dxtrade/order_request.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace quorvane::dxtrade {

Uuid Uuid::random() {
    // Seeded once per thread from random_device; each thread draws from its own engine, so no
    // shared state is touched.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); i += 8) {
        std::uint64_t word = engine();
        // Each 64-bit word fills eight bytes, least significant first, so two words cover all
        // sixteen.
        for (std::size_t j = 0; j < 8; ++j) uuid.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::string Uuid::text() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out;
}

int Uuid::request_number() const {
    unsigned remainder = 0;
    // Horner's rule modulo 9000 keeps remainder below 9000, so remainder * 256 + 255 never comes
    // near unsigned overflow. Example: all bytes zero except byte 14 = 1 gives 1, then 256, and
    // the result is 1256.
    for (std::uint8_t byte : bytes) remainder = (remainder * 256 + byte) % 9000;
    return static_cast<int>(remainder) + 1000;
}

std::string order_request_id(std::string_view tracking_id) {
    return fmt::format("gwt-uid-{}-{}", Uuid::random().request_number(), tracking_id);
}

std::string close_request_id() {
    return fmt::format("gwt-uid-{}-{}", Uuid::random().request_number(), Uuid::random().text());
}

Json signed_quantity(Side side, double quantity) {
    // The caller's sign is ignored and the side alone decides it, so -3 with Buy sends 3.
    double value = std::fabs(quantity);
    if (side == Side::Sell) value = -value;
    if (std::isnan(value)) return Json(nullptr);
    // Zero stays a float (0.0, or -0.0 for a sell), and 2.5 stays 2.5. Only whole non-zero values
    // go on to become integers.
    if (quantity == 0 || std::trunc(value) != value) return Json(value);
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    // Whole values out of range are clamped instead of overflowing the cast: 1e19 becomes
    // INT64_MAX. -2^63 itself fits, hence the strict < below.
    if (value >= LIMIT) return Json(std::numeric_limits<std::int64_t>::max());
    if (value < -LIMIT) return Json(std::numeric_limits<std::int64_t>::min());
    return Json(static_cast<std::int64_t>(value));
}

std::optional<std::int64_t> position_code_number(std::string_view code) {
    std::string_view digits = code;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read with the sign so the most negative value fits.
    std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string compact_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string order_body(const OrderRequest& order, const std::optional<std::string>& account_id,
                       const std::optional<std::string>& default_stock_route, const std::string& request_id) {
    Json leg = Json::object();
    if (order.position_code) {
        // A code that is not a plain number just adds no instrumentId; it does not fail the order.
        if (auto number = position_code_number(*order.position_code)) leg["instrumentId"] = *number;
    }
    leg["positionEffect"] = order.position_effect.value_or("OPENING");
    leg["ratioQuantity"] = 1;
    leg["symbol"] = order.symbol;

    Json body = Json::object();
    // accountId is always written, as "" when unknown; close_position_body leaves it out instead.
    body["accountId"] = account_id.value_or("");
    if (default_stock_route) body["additionalParameters"] = Json{{"DXBRO_ROUTING", *default_stock_route}};
    body["legs"] = Json::array({leg});
    // A limit price on any order type other than LIMIT is dropped.
    if (order.limit_price && order.type == OrderType::Limit) body["limitPrice"] = *order.limit_price;
    body["orderSide"] = std::string(wire_text(order.side));
    body["orderType"] = std::string(wire_text(order.type));
    body["quantity"] = signed_quantity(order.side, order.quantity);
    body["requestId"] = request_id;
    body["timeInForce"] = std::string(wire_text(order.time_in_force));
    return compact_text(body);
}

std::string close_position_body(const std::optional<std::string>& account_id, const std::string& position_code,
                                const std::string& symbol, const std::string& request_id) {
    Json key = Json::object();
    if (account_id) key["accountId"] = *account_id;
    key["positionCode"] = position_code;
    key["symbol"] = symbol;
    Json body = Json::object();
    body["positionKey"] = std::move(key);
    body["requestId"] = request_id;
    return compact_text(body);
}

}  // namespace quorvane::dxtrade
