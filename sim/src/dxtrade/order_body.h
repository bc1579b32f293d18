// Reading the JSON bodies of the order requests (pre-check and order) and
// of the close-position request, strictly: what the platform's own web
// client sends, or a reason why not.
#pragma once

#include <string>

#include "quorvane_sim/market/market.h"

namespace quorvane::sim {

struct ParsedOrder {
    OrderRequest request;
    std::string request_id;
    std::string error;  // empty when the body is a valid order
};

// {"accountId":"..","additionalParameters":{"DXBRO_ROUTING":".."},"legs":[{"positionEffect":"OPENING",
//  "ratioQuantity":1,"symbol":".."}],"limitPrice":1.0,"orderSide":"BUY","orderType":"LIMIT",
//  "quantity":100,"requestId":"..","timeInForce":"DAY"}; a sell carries a negative quantity.
ParsedOrder parse_order_body(const std::string& body);

struct ParsedClose {
    std::string account;        // empty when the key names none
    std::string position_code;
    std::string symbol;
    std::string request_id;
    std::string error;
};

// {"positionKey":{"accountId":"..","positionCode":"..","symbol":".."},"requestId":".."}
ParsedClose parse_close_body(const std::string& body);

}  // namespace quorvane::sim
