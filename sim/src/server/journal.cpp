/*
 * Turns order arrivals and order states sent to clients into LogEntry values whose record is a
 * compact JSON object marked for the journal file. Missing optional prices and quantities are
 * written as null, so each record of a kind has the same keys, while an unset session or client id
 * is left out. state_key packs only the fields that change as an order moves on, so one sent state
 * can be compared with the last.
 */
#include "server/journal.h"

#include <nlohmann/json.hpp>

namespace quorvane::sim {
namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// journal is set so InspectionLog::add also writes the line to the journal file; the record is
// dumped once here and embedded again by to_json.
LogEntry entry(std::string kind, const std::string& listener, std::uint64_t connection, const Json& record) {
    LogEntry e;
    e.kind = std::move(kind);
    e.listener = listener;
    e.connection = connection;
    e.journal = true;
    e.record = dump(record);
    return e;
}

}  // namespace

LogEntry journal_entry(const ReceivedOrder& o) {
    Json j;
    j["broker"] = o.listener;
    j["connection"] = o.connection;
    if (o.session) j["session"] = *o.session;
    if (o.client_id) j["client_id"] = *o.client_id;
    j["account"] = o.account;
    j["symbol"] = o.symbol;
    j["side"] = o.side;
    j["quantity"] = o.quantity;
    j["type"] = o.type;
    j["limit_price"] = optional_number(o.limit_price);
    j["tif"] = o.tif;
    j["reference"] = o.reference;
    j["order_id"] = o.order_id;
    j["bid"] = optional_number(o.bid);
    j["ask"] = optional_number(o.ask);
    j["arrived_ms"] = o.arrived_ms;
    j["outcome"] = o.outcome;
    return entry("order_received", o.listener, o.connection, j);
}

LogEntry journal_entry(const SentOrderState& s) {
    Json j;
    j["broker"] = s.listener;
    j["connection"] = s.connection;
    if (s.session) j["session"] = *s.session;
    if (s.client_id) j["client_id"] = *s.client_id;
    j["message"] = s.message;
    j["order_id"] = s.order_id;
    if (!s.chain_id.empty()) j["chain_id"] = s.chain_id;
    // An empty chain id and a zero perm_id are treated as none and left out.
    if (s.perm_id != 0) j["perm_id"] = s.perm_id;
    j["account"] = s.account;
    j["symbol"] = s.symbol;
    j["reference"] = s.reference;
    j["status"] = s.status;
    j["filled"] = s.filled;
    j["remaining"] = optional_number(s.remaining);
    j["average_price"] = optional_number(s.average_price);
    return entry("order_state", s.listener, s.connection, j);
}

std::string state_key(const SentOrderState& s) {
    // Example: status "Filled", 100 filled, 0 remaining, average 12.5 gives
    // ["Filled",100.0,0.0,12.5]; message, order id and connection are not part of the key.
    Json j = Json::array({s.status, s.filled, optional_number(s.remaining), optional_number(s.average_price)});
    return dump(j);
}

}  // namespace quorvane::sim
