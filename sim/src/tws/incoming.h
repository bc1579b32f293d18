// The messages an API client sends to the simulated TWS, read field by
// field from the protocol's tables at the negotiated server version. A
// message must hold exactly the fields its layout has at that version: one
// missing or one left over is a reading problem, so a client that writes a
// wrong layout is caught here instead of being silently misread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::sim::tws {

struct StartApi {
    int client_id = 0;
    std::string optional_capabilities;
};
struct ReqIds {
    int num_ids = 0;
};
struct ReqAccountSummary {
    int req_id = 0;
    std::string group;
    std::string tags;  // comma list
};
struct CancelAccountSummary {
    int req_id = 0;
};
struct ReqPositions {};
struct CancelPositions {};
struct ReqAllOpenOrders {};
struct ReqOpenOrders {};
struct ReqManagedAccts {};
struct ReqCurrentTime {};
struct ReqMatchingSymbols {
    int req_id = 0;
    std::string pattern;
};
struct ReqPnl {
    int req_id = 0;
    std::string account;
    std::string model_code;
};
struct CancelPnl {
    int req_id = 0;
};

// The day's executions that pass the filter; an empty text (or client id
// 0) does not filter on its field.
struct ReqExecutions {
    int req_id = 0;
    int client_id = 0;
    std::string account;
    std::string time;      // "yyyymmdd-hh:mm:ss" (UTC) or "yyyymmdd hh:mm:ss [zone]": at and after
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string side;      // "BUY", "SELL"
};
struct ReqCompletedOrders {
    bool api_only = false;
};

// The contract fields both REQ_CONTRACT_DATA and PLACE_ORDER carry.
struct RequestedContract {
    int con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    std::optional<double> strike;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string sec_id_type;
    std::string sec_id;
};

struct ReqMktData {
    int req_id = 0;
    RequestedContract contract;
    std::string generic_tick_list;
    bool snapshot = false;
    bool regulatory_snapshot = false;
    std::string mkt_data_options;
};
struct CancelMktData {
    int req_id = 0;
};
struct ReqMarketDataType {
    int market_data_type = 0;
};

struct ReqContractData {
    int req_id = 0;
    RequestedContract contract;
    bool include_expired = false;
    std::string issuer_id;
};

struct PlaceOrder {
    int order_id = 0;
    RequestedContract contract;
    std::string action;
    std::optional<double> total_quantity;
    std::string order_type;
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif;
    std::string account;
    std::string order_ref;
    bool transmit = true;
    int parent_id = 0;
    bool outside_rth = false;
    bool what_if = false;
    // Order features the message uses that the simulated market does not
    // trade (combo legs, algos, conditions, scale, hedge...), by name.
    std::vector<std::string> unsupported;
};

struct CancelOrder {
    int order_id = 0;
    std::string manual_order_cancel_time;
    std::string ext_operator;
    std::optional<int> manual_order_indicator;
};

// A message id the simulator does not serve; read past.
struct UnservedMessage {
    int message_id = 0;
};

using ClientRequest =
    std::variant<StartApi, ReqIds, ReqAccountSummary, CancelAccountSummary, ReqPositions, CancelPositions,
                 ReqAllOpenOrders, ReqOpenOrders, ReqManagedAccts, ReqCurrentTime, ReqMatchingSymbols, ReqPnl,
                 CancelPnl, ReqContractData, PlaceOrder, CancelOrder, ReqMktData, CancelMktData, ReqMarketDataType,
                 ReqExecutions, ReqCompletedOrders, UnservedMessage>;

struct DecodedRequest {
    std::string name;  // "PLACE_ORDER", ...; "UNKNOWN" for an unserved id
    int message_id = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // as read, by the tables' names
    std::optional<ClientRequest> request;                    // absent when `problem` is set
    std::string problem;
    // The request or order id the message carries, when it was read before
    // the problem: what an error reply is addressed to.
    int reply_id = -1;
};

DecodedRequest decode_request(const std::vector<std::string>& fields, int version);

}  // namespace quorvane::sim::tws
