/*
 * Maps TWS records and codes onto the program's records by plain string comparison, with no state
 * kept between calls. account_from_ibkr builds an Account from the id alone. order_from_ibkr
 * merges an open-order record with an optional status record and runs the type, time-in-force and
 * status translators over the TWS codes. security_type_name looks a code up in a fixed table and
 * falls back to a wrapped form.
 */
#include "ibkr/types.h"

#include "ibkr/order_identity.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "upper_case.h"

namespace quorvane::ibkr {

Account account_from_ibkr(const std::string& id) {
    Account account;
    account.id = id;
    account.accountCode = id;
    account.currency = "USD";
    // starts_with is case-sensitive, so "DU123" is paper and "du123" is not.
    account.paperMoney = id.starts_with("DU");
    return account;
}

std::string normalize_order_status(std::string_view status) {
    if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
    if (status == "Submitted") return "WORKING";
    if (status == "Filled") return "FILLED";
    if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
    if (status == "Inactive") return "REJECTED";
    // Any status not listed is kept rather than refused, so a status text TWS adds later still
    // reaches the program, via to_upper_case.
    return to_upper_case(status);
}

std::string order_type_from_ibkr(std::string_view code) {
    if (code == "MKT") return "MARKET";
    if (code == "LMT") return "LIMIT";
    if (code == "STP") return "STOP";
    if (code == "STP LMT") return "STOP_LIMIT";
    return std::string(code);
}

std::string time_in_force_from_ibkr(std::string_view tif) {
    if (tif == "GTC" || tif == "IOC" || tif == "GTD") return std::string(tif);
    if (tif.empty() || tif == "DAY" || tif == "OPG" || tif == "FOK" || tif == "DTC" || tif == "AUC") return "DAY";
    return std::string(tif);
}

Order order_from_ibkr(const tws::OpenOrder& record, const std::optional<tws::OrderStatus>& status) {
    const tws::Order& o = record.order;
    Order order;
    order.account = o.account;
    order.orderId = std::to_string(o.order_id);
    // Order ids are numbered per API client: the client id makes the key.
    order.orderChainId = order_chain_id(o.client_id, o.order_id, o.perm_id);
    order.instrument = record.contract.symbol;
    order.type = order_type_from_ibkr(o.order_type);
    // Only the exact text "BUY" reads as a buy; every other action, including an empty one,
    // becomes "SELL".
    order.side = o.action == "BUY" ? "BUY" : "SELL";
    order.tif = time_in_force_from_ibkr(o.tif);
    order.timeInForce = order.tif;
    // When a status record is present it overrides the open-order state: an open order in
    // "PreSubmitted" with a status record of "Filled" gives "FILLED".
    order.status = normalize_order_status(status ? status->status : record.state.status);
    order.quantity = o.total_quantity;
    order.limitPrice = o.lmt_price;
    if (status) {
        // An average fill price of 0 means no fill yet, so averagePrice stays unset instead of
        // showing 0.
        if (status->avg_fill_price > 0) order.averagePrice = status->avg_fill_price;
        order.filledQuantity = status->filled;
        order.remainingQuantity = status->remaining;
    }
    return order;
}

std::string security_type_name(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> NAMES = {{
        {"STK", "Stock"},
        {"OPT", "Option"},
        {"FUT", "Future"},
        {"IND", "Index"},
        {"FOP", "FuturesOption"},
        {"CASH", "ForexPair"},
        {"BAG", "Spread"},
        {"WAR", "Warrant"},
        {"BOND", "Bond"},
        {"CMDTY", "Commodity"},
        {"NEWS", "News"},
        {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"},
        {"CFD", "CFD"},
    }};
    for (const auto& [tws_code, name] : NAMES)
        if (tws_code == code) return std::string(name);
    // An unknown code is wrapped as it stands, without escaping: "XYZ" gives Other("XYZ").
    return fmt::format("Other(\"{}\")", code);
}

}  // namespace quorvane::ibkr
