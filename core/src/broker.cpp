#include "quorvane/broker.h"

#include <fmt/format.h>

namespace quorvane {

// One check for every connector: none can forget it, and each may rely on
// a symbol, a positive finite quantity and a price exactly when LIMIT.
Result<std::string> BrokerHandle::place_order(const OrderRequest& order) {
    QV_TRY_STATUS(validate(order));
    return submit_order(order);
}

Error short_locate_not_supported() { return Error::http("Short locate not supported"); }

Status BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return {}; }

Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }

Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }

Status BrokerHandle::request_order_history(int64_t, int64_t) { return {}; }

Status BrokerHandle::request_short_locate(const std::string&, int64_t) {
    return short_locate_not_supported();
}

Status BrokerHandle::accept_short_locate(const std::string&) { return short_locate_not_supported(); }

Status BrokerHandle::decline_short_locate(const std::string&) { return short_locate_not_supported(); }

Result<DayReport> BrokerHandle::fetch_day_report(const std::string&) {
    return Error::config(fmt::format("{} has no report of the day's executions", broker_name()));
}

void BrokerHandle::disconnect() {}

}  // namespace quorvane
