// The records the TWS client sends and receives: contracts, orders, order
// states and statuses, contract details, symbol search results, account
// summary and position rows, profit and loss, and TWS's error and notice
// messages. Plain values in TWS's own terms; the connector maps them to the
// program's records.
//
// Decimal quantities (order sizes, positions, filled amounts) are doubles;
// when TWS sends its "unset" value for one, it reads as NaN. Prices and
// amounts that TWS may leave unset are optionals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::tws {

struct Contract {
    int con_id = 0;  // 0 when unknown
    std::string symbol;
    std::string sec_type;  // "STK", "OPT", "FUT", ...
    std::string last_trade_date_or_contract_month;
    std::string last_trade_date;  // read from contract details only
    double strike = 0.0;          // 0: none (sent as an empty field)
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    bool include_expired = false;
    std::string sec_id_type;
    std::string sec_id;
    std::string description;  // company name, from symbol search only
    std::string issuer_id;

    bool operator==(const Contract&) const = default;
};

// A stock traded through SMART routing in US dollars.
Contract stock_contract(std::string symbol);

// An order. place_order sends every field that has a place in TWS's order
// message; everything else goes out at the protocol's unset values. The
// fields marked "read only" are filled from TWS's open-order records and
// ignored when sending.
struct Order {
    int order_id = 0;      // read only; place_order takes the id as an argument
    int client_id = 0;     // read only
    int64_t perm_id = 0;   // read only; unique across the login, the key of an order
    std::string action;    // "BUY", "SELL", "SSHORT"
    double total_quantity = 0.0;
    std::string order_type;  // "LMT", "MKT", "STP", ...
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif;  // "DAY", "GTC", "IOC", ...
    std::string oca_group;
    std::string account;
    std::string open_close;
    int origin = 0;  // 0 customer, 1 firm
    std::string order_ref;
    bool transmit = true;
    int parent_id = 0;
    bool outside_rth = false;
    std::string good_after_time;
    std::string good_till_date;

    bool operator==(const Order&) const = default;
};

// The order state part of an open-order record.
struct OrderState {
    std::string status;  // same vocabulary as OrderStatus::status
    std::optional<double> commission;
    std::optional<double> min_commission;
    std::optional<double> max_commission;
    std::string commission_currency;
    std::string warning_text;

    bool operator==(const OrderState&) const = default;
};

// One open-order record: what TWS knows of a working order.
struct OpenOrder {
    Contract contract;
    Order order;
    OrderState state;

    bool operator==(const OpenOrder&) const = default;
};

// One order-status record. TWS repeats these freely.
struct OrderStatus {
    int order_id = 0;
    // "PendingSubmit", "PendingCancel", "PreSubmitted", "Submitted",
    // "ApiPending", "ApiCancelled", "Cancelled", "Filled", "Inactive", ...
    std::string status;
    double filled = 0.0;
    double remaining = 0.0;
    double avg_fill_price = 0.0;
    int64_t perm_id = 0;
    int parent_id = 0;
    double last_fill_price = 0.0;
    int client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0.0;

    bool operator==(const OrderStatus&) const = default;
};

// What OrderCancel carries besides the order id. The last two exist only
// from server version 192 on; set below that, the cancel is refused here.
struct OrderCancel {
    std::string manual_order_cancel_time;  // UTC "YYYYMMDD-HH:mm:ss"; normally empty
    std::string ext_operator;
    std::optional<int> manual_order_indicator;  // 1 manual, 0 automated
};

// One record of a contract-details answer.
struct ContractDetails {
    Contract contract;
    std::string market_name;
    double min_tick = 0.0;
    std::string order_types;      // comma list
    std::string valid_exchanges;  // comma list
    int price_magnifier = 0;
    int under_con_id = 0;
    std::string long_name;
    std::string contract_month;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id;
    std::vector<std::string> trading_hours;  // the ";"-separated entries, empty ones dropped
    std::vector<std::string> liquid_hours;
    std::string ev_rule;
    double ev_multiplier = 0.0;
    std::vector<std::pair<std::string, std::string>> sec_id_list;  // (tag, value)
    int agg_group = 0;
    std::string under_symbol;
    std::string under_sec_type;
    std::string market_rule_ids;
    std::string real_expiration_date;
    std::string stock_type;
    double min_size = 0.0;
    double size_increment = 0.0;
    double suggested_size_increment = 0.0;
    std::vector<std::pair<std::string, std::string>> ineligibility_reasons;  // (id, description)

    bool operator==(const ContractDetails&) const = default;
};

// One entry of a symbol search answer.
struct ContractDescription {
    Contract contract;  // con_id, symbol, sec_type, primary_exchange, currency, description, issuer_id
    std::vector<std::string> derivative_sec_types;

    bool operator==(const ContractDescription&) const = default;
};

struct AccountSummaryRow {
    std::string account;
    std::string tag;
    std::string value;  // as TWS wrote it: a number, or text such as an account type
    std::string currency;

    bool operator==(const AccountSummaryRow&) const = default;
};

// The end of the first full round of account summary rows. The subscription
// stays open; TWS re-sends changed values about every three minutes.
struct AccountSummaryEnd {
    bool operator==(const AccountSummaryEnd&) const = default;
};

struct PositionRow {
    std::string account;
    Contract contract;   // no primary exchange in this message
    double position = 0.0;  // signed; 0 when the position was closed
    double avg_cost = 0.0;

    bool operator==(const PositionRow&) const = default;
};

// The end of the first full round of position rows; afterwards one row
// arrives per change until the subscription is cancelled.
struct PositionEnd {
    bool operator==(const PositionEnd&) const = default;
};

// One profit-and-loss update of an account; absent where TWS has no value.
struct PnL {
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;

    bool operator==(const PnL&) const = default;
};

// One price of a market-data line (TICK_PRICE). `price` is absent when TWS
// sent its unset value or an empty field; -1 and 0 are passed on as sent
// (they mean "no value" for a stock's bid and ask, see the connector). For
// the bid, ask and last (live and delayed) `size` is the matching size,
// absent when unset.
struct TickPrice {
    int tick_type = 0;
    std::optional<double> price;
    std::optional<double> size;
    int attributes = 0;  // bit 0 canAutoExecute, bit 1 pastLimit, bit 2 preOpen

    bool operator==(const TickPrice&) const = default;
};

// One size of a market-data line (TICK_SIZE); absent when unset.
struct TickSize {
    int tick_type = 0;
    std::optional<double> size;

    bool operator==(const TickSize&) const = default;
};

// The line's parameters (TICK_REQ_PARAMS), usually its first answer.
struct TickReqParams {
    double min_tick = 0.0;
    std::string bbo_exchange;
    int snapshot_permissions = 0;

    bool operator==(const TickReqParams&) const = default;
};

// The kind of data TWS serves on the line (MARKET_DATA_TYPE): 1 live,
// 2 frozen, 3 delayed, 4 delayed frozen.
struct MarketDataKind {
    int type = 0;

    bool operator==(const MarketDataKind&) const = default;
};

// An error or notice message of TWS. `id` is the request id or order id it
// belongs to, or -1 for a notice about the connection itself.
struct ErrorMessage {
    int id = -1;
    int code = 0;
    std::string message;
    std::string advanced_order_reject_json;

    // True for codes that report a state rather than a failed request: data
    // farm status (2100..2199), connectivity (1100, 1101, 1102, 1300), an
    // order cancelled (202), order warnings (399, 404) and market data
    // notices (10090, 10167). Such a message never fails a request.
    bool is_informational() const;

    // "TWS error {code}: {message}".
    std::string to_string() const;

    bool operator==(const ErrorMessage&) const = default;
};

bool is_informational_code(int code);

// Items of the subscriptions.
using AccountSummaryItem = std::variant<AccountSummaryRow, AccountSummaryEnd>;
using PositionItem = std::variant<PositionRow, PositionEnd>;
// The order-update stream and the all-open-orders snapshot. Error messages
// appear only on the update stream (errors and notices about an order id).
using OrderUpdate = std::variant<OpenOrder, OrderStatus, ErrorMessage>;
// Replies to one cancel: status records and the error or notice messages of
// that order id (202 confirms the cancel; others such as 10147 or 10148
// refuse it).
using CancelReply = std::variant<OrderStatus, ErrorMessage>;
// A market-data line: its ticks, parameters and data type, and the error or
// notice messages of its request id (10167 delayed data, 354 not
// subscribed, 200 unknown contract...). A message that ends the request on
// TWS's side is the stream's last item.
using MarketDataItem = std::variant<TickPrice, TickSize, TickReqParams, MarketDataKind, ErrorMessage>;

}  // namespace quorvane::tws
