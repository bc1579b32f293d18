// What the client sends: every outgoing message as a complete frame (length
// prefix included), encoded for the negotiated server version. Layouts follow
// the protocol's field tables; where a value is not ours to choose it goes out
// as the official clients write "unset" (empty, 0, -1, MAXINT or MAXDBL per
// field).
//
// Text fields must be printable ASCII (plus TAB, LF, CR); any other byte makes
// the encoder refuse the message, as the official clients do. The functions
// that take a server version refuse one outside MIN_ACCEPTED_VERSION ..
// MAX_ACCEPTED_VERSION.
#pragma once

#include <string>
#include <string_view>

#include "ibkr/tws/types.h"
#include "quorvane/result.h"

namespace quorvane::tws {

// The 17 bytes written right after the TCP connect: "API\0", then the
// length-counted "v100..193". Not a frame.
std::string encode_handshake();

Result<std::string> encode_start_api(int client_id);
Result<std::string> encode_req_ids();
// TWS's clock; the answer (CURRENT_TIME) proves the connection alive.
Result<std::string> encode_req_current_time();
Result<std::string> encode_req_account_summary(int req_id, std::string_view group, std::string_view tags);
Result<std::string> encode_cancel_account_summary(int req_id);
Result<std::string> encode_req_positions();
Result<std::string> encode_cancel_positions();
Result<std::string> encode_req_all_open_orders();
Result<std::string> encode_req_matching_symbols(int req_id, std::string_view pattern);
Result<std::string> encode_req_pnl(int req_id, std::string_view account, std::string_view model_code);
Result<std::string> encode_cancel_pnl(int req_id);
Result<std::string> encode_req_contract_data(int server_version, int req_id, const Contract& contract);

// A streaming top-of-book line (not a snapshot) for a single-leg contract
// with the default ticks: empty generic tick list, no delta-neutral
// contract, no market data options. BAG contracts are refused.
Result<std::string> encode_req_mkt_data(int server_version, int req_id, const Contract& contract);
Result<std::string> encode_cancel_mkt_data(int req_id);
// The data type for the lines requested after it: 1 live .. 4 delayed frozen.
Result<std::string> encode_req_market_data_type(int market_data_type);

// A single-leg order. Order types and routes that need extra field groups
// (combo legs, PEG BENCH, PEG BEST, PEG MID, the IBKRATS exchange) are
// refused: their layouts are not written by this client.
Result<std::string> encode_place_order(int server_version, int order_id, const Contract& contract,
                                       const Order& order);

Result<std::string> encode_cancel_order(int server_version, int order_id, const OrderCancel& cancel);

}  // namespace quorvane::tws
