// Every message the simulated TWS sends, written field by field from the
// protocol's tables at the negotiated server version. Each comes out with
// the tables' field names, so the inspection log can show them and tests can
// find a field by name; `frame()` is what goes on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tws/records.h"

namespace quorvane::sim::tws {

struct OutMessage {
    std::string name;  // "OPEN_ORDER", "ERR_MSG", ...; "VERSION" for the handshake reply
    std::vector<std::pair<std::string, std::string>> fields;

    void add(std::string_view field, std::string value) { fields.emplace_back(std::string(field), std::move(value)); }
    std::vector<std::string> values() const;
    // The length-prefixed frame.
    std::string frame() const;
};

// The handshake reply (no message id): the negotiated version and TWS's time.
OutMessage version_reply(int version, const std::string& connection_time);

// ERR_MSG at 176..193: id (-1 for the connection, an order id, a request id),
// code, text (escaped here), advanced reject JSON.
OutMessage error_message(int id, int code, std::string_view text, std::string_view advanced_reject_json = {});
OutMessage next_valid_id(int order_id);
OutMessage managed_accounts(const std::vector<std::string>& accounts);
OutMessage current_time(std::int64_t epoch_seconds);

OutMessage open_order(int version, const TwsOpenOrder& order);
OutMessage order_status(const TwsOrderStatus& status);
OutMessage open_order_end();

OutMessage position_data(const TwsPosition& position);
OutMessage position_end();

OutMessage account_summary(int req_id, const std::string& account, const std::string& tag, const std::string& value,
                           const std::string& currency);
OutMessage account_summary_end(int req_id);

OutMessage pnl(int req_id, std::optional<double> daily, std::optional<double> unrealized,
               std::optional<double> realized);

// Market data at 176..193: TICK_PRICE version 6 (with size and the
// attribute mask), TICK_SIZE version 6, TICK_REQ_PARAMS (no version) and
// MARKET_DATA_TYPE version 1.
OutMessage tick_price(int req_id, int tick_type, double price, std::optional<double> size, int attributes);
OutMessage tick_size(int req_id, int tick_type, double size);
OutMessage tick_req_params(int req_id, double min_tick, const std::string& bbo_exchange, int snapshot_permissions);
OutMessage market_data_type(int req_id, int type);

// EXECUTION_DATA at 176..193 (no version field; pendingPriceRevision from
// 178), `req_id` PUSHED_EXECUTION for a pushed fill; COMMISSION_REPORT
// version 1; EXECUTION_DATA_END version 1.
OutMessage execution_data(int version, int req_id, const TwsExecution& execution);
OutMessage commission_report(const TwsCommissionReport& report);
OutMessage execution_data_end(int req_id);

// COMPLETED_ORDER at 176..193 (no version field; faProfile below 177,
// customerAccount from 183, professionalCustomer from 184; every optional
// group absent, the four delta-neutral fields after "None" present);
// COMPLETED_ORDERS_END, the id alone.
OutMessage completed_order(int version, const TwsCompletedOrder& order);
OutMessage completed_orders_end();

OutMessage contract_data(int version, int req_id, const TwsContractDetails& details);
OutMessage contract_data_end(int req_id);

OutMessage symbol_samples(int req_id, const std::vector<TwsSymbolSample>& samples);

// A truncated copy of `message` (about half its fields, at least one fewer),
// framed correctly: what the malformed-message fault sends.
OutMessage truncated_copy(const OutMessage& message);

}  // namespace quorvane::sim::tws
