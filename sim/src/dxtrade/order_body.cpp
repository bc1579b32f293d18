/*
 * Checks the JSON bodies of order and close-position requests one field at a time and stops at the
 * first problem, which is returned as text in the result's error. parse_order_body fills an
 * OrderRequest for the market. parse_close_body fills a position key by code or symbol. Parsing
 * runs with exceptions off, so text that is not JSON becomes a discarded value and fails the
 * object check instead of throwing.
 */
#include "dxtrade/order_body.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quorvane::sim {
namespace {

using Json = nlohmann::json;

// A member of any type other than string counts as absent, so a numeric accountId fails like a
// missing one. On false, out is left as it was.
bool string_member(const Json& object, const char* name, std::string& out) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

ParsedOrder parse_order_body(const std::string& body) {
    ParsedOrder parsed;
    const Json j = Json::parse(body, nullptr, false);
    // Returns a copy of parsed with the reason set. Fields filled before the failure stay in that
    // copy.
    auto fail = [&](std::string why) {
        parsed.error = std::move(why);
        return parsed;
    };
    if (!j.is_object()) return fail("The body is not a JSON object");
    OrderRequest& r = parsed.request;

    if (!string_member(j, "accountId", r.account) || r.account.empty()) return fail("accountId is required");
    if (!string_member(j, "requestId", parsed.request_id) || parsed.request_id.empty())
        return fail("requestId is required");
    // The requestId also serves as the client order id that the market keeps on the order.
    r.client_order_id = parsed.request_id;

    auto legs = j.find("legs");
    if (legs == j.end() || !legs->is_array() || legs->size() != 1 || !(*legs)[0].is_object())
        return fail("legs must hold exactly one leg");
    const Json& leg = (*legs)[0];
    if (!string_member(leg, "symbol", r.symbol) || r.symbol.empty()) return fail("The leg needs a symbol");
    if (leg.contains("positionEffect")) {
        std::string effect;
        // positionEffect may be left out. When it is present it must be one of these two strings,
        // and its value is not used beyond this check.
        if (!string_member(leg, "positionEffect", effect) || (effect != "OPENING" && effect != "CLOSING"))
            return fail("positionEffect must be OPENING or CLOSING");
    }
    // The value is compared as a number, so 1 and 1.0 both pass, while the string "1" or any other
    // count fails.
    if (leg.contains("ratioQuantity") && !(leg["ratioQuantity"].is_number() && leg["ratioQuantity"].get<double>() == 1.0))
        return fail("ratioQuantity must be 1");

    std::string side;
    if (!string_member(j, "orderSide", side) || (side != "BUY" && side != "SELL"))
        return fail("orderSide must be BUY or SELL");
    r.side = side == "BUY" ? Side::Buy : Side::Sell;

    std::string type;
    if (!string_member(j, "orderType", type)) return fail("orderType is required");
    if (type == "LIMIT") r.type = OrderType::Limit;
    else if (type == "MARKET") r.type = OrderType::Market;
    else return fail("Unsupported orderType " + type);

    std::string tif;
    if (!string_member(j, "timeInForce", tif) || (tif != "DAY" && tif != "GTC"))
        return fail("timeInForce must be DAY or GTC");
    r.tif = tif == "DAY" ? TimeInForce::Day : TimeInForce::Gtc;

    auto quantity = j.find("quantity");
    if (quantity == j.end() || !quantity->is_number()) return fail("quantity must be a number");
    const double signed_quantity = quantity->get<double>();
    // Non-finite values are refused with the same message as zero.
    if (signed_quantity == 0.0 || !std::isfinite(signed_quantity)) return fail("quantity must not be zero");
    // The platform's convention: a sell carries a negative quantity.
    if ((r.side == Side::Buy) != (signed_quantity > 0.0))
        return fail("quantity must be positive for BUY and negative for SELL");
    // The sign was checked above, so only the size is kept. For example, SELL with -100 becomes
    // side Sell with quantity 100.
    r.quantity = std::fabs(signed_quantity);

    auto limit = j.find("limitPrice");
    if (r.type == OrderType::Limit) {
        if (limit == j.end() || !limit->is_number()) return fail("A LIMIT order needs limitPrice");
        r.limit_price = limit->get<double>();
    } else if (limit != j.end()) {
        // Any limitPrice member, even null, makes a MARKET order fail.
        return fail("A MARKET order takes no limitPrice");
    }

    auto extra = j.find("additionalParameters");
    if (extra != j.end()) {
        if (!extra->is_object()) return fail("additionalParameters must be an object");
        // The route is optional. If DXBRO_ROUTING is missing or not a string, r.route stays as it
        // was.
        string_member(*extra, "DXBRO_ROUTING", r.route);
    }
    return parsed;
}

ParsedClose parse_close_body(const std::string& body) {
    ParsedClose parsed;
    const Json j = Json::parse(body, nullptr, false);
    // A missing or non-object positionKey, and a body that is not JSON, all give this one message.
    if (!j.is_object() || !j.contains("positionKey") || !j["positionKey"].is_object()) {
        parsed.error = "positionKey is required";
        return parsed;
    }
    const Json& key = j["positionKey"];
    // accountId is optional in the key. If present it must be a string; if absent, account stays
    // empty.
    if (key.contains("accountId") && !string_member(key, "accountId", parsed.account)) {
        parsed.error = "accountId must be a string";
        return parsed;
    }
    string_member(key, "positionCode", parsed.position_code);
    string_member(key, "symbol", parsed.symbol);
    if (!string_member(j, "requestId", parsed.request_id) || parsed.request_id.empty()) {
        parsed.error = "requestId is required";
        return parsed;
    }
    // Unlike the order parser, this last check sets error but still returns every field read so
    // far. A key may carry both a code and a symbol.
    if (parsed.position_code.empty() && parsed.symbol.empty()) parsed.error = "positionCode or symbol is required";
    return parsed;
}

}  // namespace quorvane::sim
