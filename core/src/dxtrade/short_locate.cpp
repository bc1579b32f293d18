/*
 * Decodes the two kinds of short-locate push record into typed structs and turns each into a
 * ShortLocateRequest snapshot. Each from_json reader fetches every member through one RecordFields
 * and checks its first error once, at the end. The converters then pick fallbacks, decide whether
 * a quote exists, map the platform's state words onto ShortLocateStatus and format millisecond
 * times with locate_time_to_iso. Both converters take the caller's clock as now_ms.
 */
#include "dxtrade/short_locate.h"

#include <limits>

#include "dxtrade/wire_read.h"

namespace quorvane::dxtrade {

Result<ShortLocateOrderWire> short_locate_order_wire_from_json(const Json& value) {
    RecordFields f(value,
                   {"orderId", "accountId", "accountCode", "createdTime", "state", "symbol",
                    "requestedQuantity", "offerQuantity", "filledQuantity", "offerPrice", "fillPrice",
                    "totalPrice", "provider", "expiresIn", "rejectReason"},
                   "ShortLocateOrderWire");
    ShortLocateOrderWire wire;
    // orderId is the only required member. An absent or null value is reported as missing only
    // while no error is recorded, because a wrong-typed orderId, or a record that is neither an
    // object nor an array, has already set one.
    if (auto id = f.integer(0)) {
        wire.orderId = *id;
    } else if (f.ok()) {
        f.missing(0);
    }
    // Every other member falls back to its zero value, but a wrong type still records an error,
    // and the check below then fails the whole record.
    wire.accountId = f.text(1).value_or("");
    wire.accountCode = f.text(2).value_or("");
    wire.createdTime = f.integer(3).value_or(0);
    wire.state = f.text(4).value_or("");
    wire.symbol = f.text(5).value_or("");
    wire.requestedQuantity = f.integer(6).value_or(0);
    wire.offerQuantity = f.integer(7).value_or(0);
    wire.filledQuantity = f.integer(8).value_or(0);
    wire.offerPrice = f.real(9).value_or(0.0);
    wire.fillPrice = f.real(10).value_or(0.0);
    wire.totalPrice = f.real(11).value_or(0.0);
    wire.provider = f.text(12).value_or("");
    wire.expiresIn = f.integer(13).value_or(0);
    wire.rejectReason = f.text(14);
    if (!f.ok()) return Error::json(f.error());
    return wire;
}

Result<ShortLocateUpdateBody> short_locate_update_body_from_json(const Json& value) {
    RecordFields f(value,
                   {"id", "requestId", "symbol", "requestedQuantity", "quantity", "destination", "status",
                    "availableQuantity", "rate", "ratePerShare", "totalCost", "expiresAt", "expirationTime",
                    "createdTime", "message"},
                   "ShortLocateUpdateBody");
    ShortLocateUpdateBody body;
    // Every member stays optional, so absence reaches the converter, which chooses between
    // alternatives such as id and requestId; only a wrong type fails the body.
    body.id = f.text(0);
    body.requestId = f.text(1);
    body.symbol = f.text(2);
    body.requestedQuantity = f.integer(3);
    body.quantity = f.integer(4);
    body.destination = f.text(5);
    body.status = f.text(6);
    body.availableQuantity = f.integer(7);
    body.rate = f.real(8);
    body.ratePerShare = f.real(9);
    body.totalCost = f.real(10);
    body.expiresAt = f.text(11);
    body.expirationTime = f.integer(12);
    body.createdTime = f.integer(13);
    body.message = f.text(14);
    if (!f.ok()) return Error::json(f.error());
    return body;
}

// Unknown or empty states give Pending, the same as PRICE_INQUIRED.
ShortLocateStatus status_from_order_state(std::string_view state) {
    if (state == "PRICE_INQUIRED") return ShortLocateStatus::Pending;
    if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
    if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
    if (state == "REJECTED") return ShortLocateStatus::Failed;
    if (state == "EXPIRED") return ShortLocateStatus::Expired;
    return ShortLocateStatus::Pending;
}

// Absent and unrecognised statuses both give Pending; matching is exact, so "expired" in lower
// case is Pending.
ShortLocateStatus status_from_update_status(std::optional<std::string_view> status) {
    if (!status) return ShortLocateStatus::Pending;
    std::string_view s = *status;
    if (s == "PENDING" || s == "SUBMITTED" || s == "PROCESSING") return ShortLocateStatus::Pending;
    if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return ShortLocateStatus::Quoted;
    if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return ShortLocateStatus::Accepted;
    if (s == "DECLINED" || s == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
    if (s == "EXPIRED" || s == "TIMEOUT") return ShortLocateStatus::Expired;
    if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return ShortLocateStatus::Failed;
    return ShortLocateStatus::Pending;
}

std::string locate_time_to_iso(int64_t ms) {
    // Division truncates toward zero, so a negative count loses one more second. For example,
    // -1500 ms gives seconds -1 and remainder -500, then -2, and -2000 ms goes on; 1500 ms gives
    // 1000 ms.
    int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) {
        // Round down, so -1 ms is the last second of 1969.
        if (seconds == std::numeric_limits<int64_t>::min() / 1000) return "";
        seconds -= 1;
    }
    return epoch_ms_to_iso(seconds * 1000);
}

ShortLocateRequest to_short_locate_request(const ShortLocateOrderWire& wire, int64_t now_ms) {
    ShortLocateRequest request;
    request.id = std::to_string(wire.orderId);
    request.symbol = wire.symbol;
    request.destination = wire.provider;
    // A createdTime of zero, the value of an absent member, or below falls back to now_ms.
    request.createdAt = locate_time_to_iso(wire.createdTime >= 1 ? wire.createdTime : now_ms);
    // A quote exists only when an offer quantity of at least 1 came; an expiresIn below 1 leaves
    // its expiresAt empty.
    if (wire.offerQuantity >= 1) {
        ShortLocateQuote quote;
        quote.quantity = wire.offerQuantity;
        quote.pricePerShare = wire.offerPrice;
        quote.totalCost = wire.totalPrice;
        quote.expiresAt = wire.expiresIn >= 1 ? locate_time_to_iso(wire.expiresIn) : std::string();
        request.quote = std::move(quote);
    }
    request.requestedQuantity = wire.requestedQuantity;
    request.status = status_from_order_state(wire.state);
    return request;
}

std::optional<ShortLocateRequest> to_short_locate_request(const ShortLocateUpdateBody& body, int64_t now_ms) {
    // id wins over requestId; with neither there is nothing to identify the request by.
    const std::optional<std::string>& id = body.id ? body.id : body.requestId;
    if (!id) return std::nullopt;
    ShortLocateRequest request;
    request.id = *id;
    request.symbol = body.symbol.value_or("");
    request.destination = body.destination.value_or("");
    request.requestedQuantity = body.requestedQuantity ? *body.requestedQuantity : body.quantity.value_or(0);
    // Any one of availableQuantity, rate or ratePerShare makes a quote; ratePerShare wins over
    // rate, and the quantity defaults to the requested one.
    if (body.availableQuantity || body.rate || body.ratePerShare) {
        ShortLocateQuote quote;
        quote.pricePerShare = body.ratePerShare ? *body.ratePerShare : body.rate.value_or(0.0);
        quote.quantity = body.availableQuantity.value_or(request.requestedQuantity);
        // Without totalCost the cost is price times quantity: ratePerShare 0.05 and
        // availableQuantity 200 give 10.0.
        quote.totalCost = body.totalCost ? *body.totalCost
                                         : quote.pricePerShare * static_cast<double>(quote.quantity);
        // A text expiresAt is taken as given, before the millisecond expirationTime; with neither,
        // expiresAt keeps its default.
        if (body.expiresAt) {
            quote.expiresAt = *body.expiresAt;
        } else if (body.expirationTime) {
            quote.expiresAt = locate_time_to_iso(*body.expirationTime);
        }
        request.quote = std::move(quote);
    }
    request.createdAt = locate_time_to_iso(body.createdTime ? *body.createdTime : now_ms);
    request.status = status_from_update_status(body.status ? std::optional<std::string_view>(*body.status)
                                                           : std::nullopt);
    return request;
}

}  // namespace quorvane::dxtrade
