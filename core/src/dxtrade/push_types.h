// The DXtrade push messages after decoding (DxTradeMessage) and the wire
// records their bodies are read into. Produced by WsEnvelope::into_message,
// turned into broker events by DxTradeMessage::into_broker_events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quorvane/events.h"
#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

// One account as the platform describes it. The id may be any JSON value
// (the platform sends numbers as well as strings).
struct DxTradeAccount {
    Json id;
    std::optional<std::string> accountCode;
    std::optional<bool> paperMoney;
    std::optional<std::string> cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;

    // The broker-neutral account; the id becomes text (value_to_string).
    Account into_normalized() &&;

    bool operator==(const DxTradeAccount&) const = default;
};

struct AccountsBody {
    std::optional<DxTradeAccount> currentAccount;
    std::vector<DxTradeAccount> availableAccounts;
};

struct AccountMetricsBody {
    std::optional<AccountMetrics> allMetrics;
};

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> markPrice;
    std::optional<int64_t> date;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<int64_t> volume;
    std::optional<int64_t> quantity;
    std::optional<int64_t> time;
    std::optional<int64_t> lastDirection;
};

struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> dayHigh;
    std::optional<double> dayLow;
    std::optional<double> dayOpen;
    std::optional<double> dayClosePrice;
    std::optional<double> prevDayClose;
    std::optional<int64_t> openInterest;
    std::optional<int64_t> quantity;
};

struct ShortLocateDestinationsBody {
    std::vector<std::string> destinationCodes;
};

struct DefaultRoutesBody {
    RouteMap defaultRoutes;
};

struct UserSettingsBody {
    std::unordered_map<std::string, std::string> settings;
};

// Body readers: a JSON object or an array of the member values in order.
// The error text is the reason only ("missing field `id`", ...).
Result<DxTradeAccount> dxtrade_account_from_json(const Json& value);
Result<AccountsBody> accounts_body_from_json(const Json& value);
Result<AccountMetricsBody> account_metrics_body_from_json(const Json& value);
Result<QuoteWire> quote_wire_from_json(const Json& value);
Result<TradeWire> trade_wire_from_json(const Json& value);
Result<SummaryWire> summary_wire_from_json(const Json& value);
Result<ShortLocateDestinationsBody> short_locate_destinations_body_from_json(const Json& value);
Result<DefaultRoutesBody> default_routes_body_from_json(const Json& value);
Result<UserSettingsBody> user_settings_body_from_json(const Json& value);

// Reads a JSON array with one reader per element; one bad element fails it.
template <typename T, typename Reader>
Result<std::vector<T>> array_from_json(const Json& value, Reader read) {
    if (!value.is_array()) return Error::json("invalid type: expected a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto item = read(element);
        if (!item.ok()) return item.take_error();
        out.push_back(std::move(item).value());
    }
    return out;
}

// null gives "", a string its content, a number its JSON text, anything
// else its compact JSON text.
std::string value_to_string(const Json& value);

// One decoded push message.
struct DxTradeMessage {
    struct Accounts {
        std::vector<DxTradeAccount> available;
        std::optional<DxTradeAccount> current;
    };
    struct AccountSwitched {
        std::string account_id;
    };
    struct AccountMetrics {
        quorvane::AccountMetrics metrics;
        std::string account_id;
    };
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;
    };
    struct Positions {
        std::string account_id;
        std::vector<Position> positions;
    };
    struct Instruments {
        std::vector<Instrument> instruments;
    };
    struct Quotes {
        std::vector<PriceQuote> quotes;
    };
    struct Trades {
        std::vector<PriceQuote> quotes;
    };
    struct Summary {
        std::vector<PriceQuote> quotes;  // always empty
    };
    struct ShortLocateDestinations {
        std::vector<std::string> destinations;
    };
    struct ShortLocateUpdate {
        ShortLocateRequest request;
    };
    struct ShortLocateOrders {
        std::vector<ShortLocateRequest> requests;
    };
    struct DefaultRoutes {
        RouteMap routes;
    };
    struct UserSettings {
        std::unordered_map<std::string, std::string> settings;
    };
    struct Unknown {
        std::string type;
        Json body;
    };

    using Variant = std::variant<Accounts, AccountSwitched, AccountMetrics, Orders, Positions,
                                 Instruments, Quotes, Trades, Summary, ShortLocateDestinations,
                                 ShortLocateUpdate, ShortLocateOrders, DefaultRoutes, UserSettings,
                                 Unknown>;
    Variant value;

    template <typename T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <typename T>
    const T& as() const { return std::get<T>(value); }

    // The broker events of this message, in order (push_events.cpp).
    std::vector<BrokerEvent> into_broker_events() &&;
};

}  // namespace quorvane::dxtrade
