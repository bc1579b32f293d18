// The IBKR connector's record mapping: TWS's account strings, open-order and
// order-status records and security types translated into the program's
// records and vocabulary. Pure functions: no state, no locks, never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/types.h"
#include "quorvane/types.h"

namespace quorvane::ibkr {

// An account of the login: id and code the account string, currency "USD",
// paper exactly when the string begins with "DU" (case-sensitive).
Account account_from_ibkr(const std::string& id);

// An order as the program shows it, from TWS's open-order record and, when
// one has been seen, the latest order-status record of that order id. The
// status record, when given, decides the status, fills and average price;
// otherwise the open-order record's own order state gives the status.
Order order_from_ibkr(const tws::OpenOrder& record, const std::optional<tws::OrderStatus>& status);

// TWS's order state folded into "PENDING", "WORKING", "FILLED", "CANCELLED"
// or "REJECTED"; any other text upper-cased (PendingCancel → PENDINGCANCEL).
std::string normalize_order_status(std::string_view status);

// TWS's order-type code as the program names it: "MKT" → "MARKET", "LMT" →
// "LIMIT", "STP" → "STOP", "STP LMT" → "STOP_LIMIT"; other codes unchanged.
std::string order_type_from_ibkr(std::string_view code);

// TWS's time in force as the program names it: "GTC", "IOC" and "GTD" stay;
// DAY, OPG, FOK, DTC, AUC and an unset (empty) one read as "DAY"; anything
// else is kept as TWS wrote it.
std::string time_in_force_from_ibkr(std::string_view tif);

// The name of a TWS security type: "STK" → "Stock", "OPT" → "Option", ...;
// an unknown code reads Other("CODE").
std::string security_type_name(std::string_view code);

}  // namespace quorvane::ibkr
