// The soak's journal: every order as it reached the simulator (with the
// market's bid and ask at that moment and what became of it) and every
// order state a front sent to a client, on which connection. Entries go into
// the inspection log marked for the journal file; a soak run compares the
// program's order log and screen against them, and checks the prices of
// hotkey orders against the quotes they met.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quorvane_sim/inspection_log.h"

namespace quorvane::sim {

struct ReceivedOrder {
    std::string listener;               // "dxtrade", "tws"
    std::uint64_t connection = 0;       // TCP connection (TWS) or HTTP connection (DXtrade)
    std::optional<std::uint64_t> session;  // DXtrade: the web session (one login)
    std::optional<int> client_id;       // TWS
    std::string account;                // as the client named it
    std::string symbol;
    std::string side;                   // "BUY", "SELL" (TWS: the action as sent)
    double quantity = 0.0;
    std::string type;                   // as sent: "LIMIT", "MARKET"; TWS "LMT", "MKT"
    std::optional<double> limit_price;
    std::string tif;
    std::string reference;              // DXtrade requestId, TWS orderRef
    std::string order_id;               // TWS: the client's order id; DXtrade: the market's once made
    std::optional<double> bid;          // the market's quote when the order arrived
    std::optional<double> ask;
    std::int64_t arrived_ms = 0;        // when it arrived (ms since the epoch); the entry is written once
                                        // its outcome is known, after the states it caused
    std::string outcome;                // "placed", "unanswered", "unanswered, placed", "refused: why"
};

struct SentOrderState {
    std::string listener;
    std::uint64_t connection = 0;       // TWS connection, DXtrade push channel
    std::optional<std::uint64_t> session;  // DXtrade: the web session (one login)
    std::optional<int> client_id;       // TWS
    std::string message;                // "ORDERS", "ORDER_STATUS", "COMPLETED_ORDER"
    std::string order_id;               // DXtrade orderId; TWS order id (none in COMPLETED_ORDER)
    std::string chain_id;               // DXtrade orderChainId
    std::int64_t perm_id = 0;           // TWS
    std::string account;
    std::string symbol;
    std::string reference;              // clientOrderId, orderRef
    std::string status;                 // as on the wire
    double filled = 0.0;
    std::optional<double> remaining;
    std::optional<double> average_price;
};

LogEntry journal_entry(const ReceivedOrder& order);
LogEntry journal_entry(const SentOrderState& state);

// What tells one state of an order from the next: a state sent again
// unchanged on the same connection is not journaled twice.
std::string state_key(const SentOrderState& state);

}  // namespace quorvane::sim
