#include "ibkr/tws/types.h"

#include <fmt/format.h>

namespace quorvane::tws {

Contract stock_contract(std::string symbol) {
    Contract contract;
    contract.symbol = std::move(symbol);
    contract.sec_type = "STK";
    contract.exchange = "SMART";
    contract.currency = "USD";
    return contract;
}

bool is_informational_code(int code) {
    switch (code) {
        case 202:    // order cancelled: the expected answer to our own cancel
        case 399:    // order message warning, the order stays working
        case 404:    // shares for a short sale not located yet, order held
        case 1100:   // TWS lost its connection to IB
        case 1101:   // restored, data lost
        case 1102:   // restored, data kept
        case 1300:   // API port changed
        case 10090:  // part of the market data not subscribed, the rest streams
        case 10167:  // delayed market data shown instead of live
            return true;
        default:
            // Data farm status and TWS warnings.
            return code >= 2100 && code <= 2199;
    }
}

bool ErrorMessage::is_informational() const { return is_informational_code(code); }

std::string ErrorMessage::to_string() const { return fmt::format("TWS error {}: {}", code, message); }

}  // namespace quorvane::tws
