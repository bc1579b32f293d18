// Broker-neutral trading records. Both connectors produce them, the
// application state stores them, the screen shows them and the order log
// persists orders. Members of the JSON-read records keep the DXtrade
// platform's camelCase key names; every member of those is optional.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

using Json = nlohmann::json;

struct OrderLeg {
    std::optional<std::string> instrument;
    std::optional<std::string> positionEffect;
    std::optional<double> price;
    std::optional<double> legRatio;
    std::optional<double> quantity;
    std::optional<double> filledQuantity;
    std::optional<double> remainingQuantity;
    std::optional<double> averagePrice;

    bool operator==(const OrderLeg&) const = default;
};

// One order as last reported by the broker.
struct Order {
    std::optional<std::string> account;
    std::optional<std::string> orderId;
    std::optional<std::string> orderCode;
    std::optional<int64_t> version;  // with orderId, the key of the order log
    std::optional<std::string> clientOrderId;
    std::optional<std::string> actionCode;
    std::optional<int64_t> legCount;
    std::optional<std::string> type;        // "LIMIT", "MARKET", ...
    std::optional<std::string> instrument;  // symbol
    std::optional<std::string> status;
    std::optional<bool> finalStatus;
    std::optional<std::string> side;  // "BUY" / "SELL"
    std::optional<std::string> tif;
    std::optional<std::vector<OrderLeg>> legs;
    std::optional<std::string> issueTime;        // "%Y-%m-%dT%H:%M:%SZ"
    std::optional<std::string> transactionTime;  // same form
    std::optional<std::string> orderChainId;     // DXtrade cancels by this
    std::optional<double> quantity;
    std::optional<double> limitPrice;
    std::optional<double> averagePrice;
    std::optional<double> filledQuantity;
    std::optional<double> remainingQuantity;
    std::optional<std::string> timeInForce;
    std::optional<Json> instruments;  // the platform's instrument map, as received
    std::optional<int64_t> createdTime;   // ms since the Unix epoch
    std::optional<int64_t> modifiedTime;  // ms since the Unix epoch
    std::optional<int64_t> lastFillTime;  // ms since the Unix epoch
    // IBKR's permanent order id (TWS's own, the same for every client);
    // never read from or written to JSON.
    std::optional<int64_t> permId{};

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    std::optional<std::string> instrumentId;
    std::optional<std::string> positionCode;

    bool operator==(const PositionKey&) const = default;
};

// One open position. Unlike Order, its reals are strict: a string is an error.
struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> accountId;
    std::optional<PositionKey> positionKey;
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> costBasis;
    std::optional<double> openCost;
    std::optional<double> marginRate;
    std::optional<int64_t> time;
    std::optional<int64_t> modifiedTime;
    std::optional<std::string> userLogin;
    std::optional<Json> takeProfit;
    std::optional<Json> stopLoss;
    std::optional<std::string> symbol;  // filled from the instruments when absent

    bool operator==(const Position&) const = default;
};

// Contract details of one instrument.
struct Instrument {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<int32_t> currencyPrecision;
    std::optional<int32_t> precision;
    std::optional<double> pipsSize;
    std::optional<double> quantityIncrement;
    std::optional<int32_t> quantityPrecision;
    std::optional<double> priceIncrement;
    std::optional<double> lotSize;
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> tradingHours;
    std::optional<std::map<std::string, std::string>> additionalFields;

    bool operator==(const Instrument&) const = default;
};

struct AccountMetrics {
    std::optional<double> availableFunds;
    std::optional<double> openPl;
    std::optional<double> equity;
    std::optional<double> initialMargin;
    std::optional<double> maintenanceMargin;
    std::optional<double> netLiquidation;
    std::optional<double> cashWithoutLoan;
    std::optional<double> stockBuyingPower;  // buying power
    std::optional<double> settledFunds;
    std::optional<double> dayClosedPl;  // the day's realized P&L
    std::optional<double> dayNetPl;
    std::optional<double> dayOpenPl;

    bool operator==(const AccountMetrics&) const = default;
};

struct Account {
    std::string id;
    std::optional<std::string> accountCode;
    std::optional<std::string> cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;
    std::optional<bool> paperMoney;  // true for paper, false for live, absent when unknown

    bool operator==(const Account&) const = default;
};

// Latest known prices of one symbol; an update carries only what changed.
struct PriceQuote {
    std::string symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;  // last or mark price
    std::optional<int64_t> time;
    // Some(true) when the prices are delayed (an IBKR account without a live
    // market-data subscription), Some(false) when they are live again;
    // absent when the update says nothing about it.
    std::optional<bool> delayed{};

    bool operator==(const PriceQuote&) const = default;
};

// One execution (fill) of an order as the broker reports it after the fact.
// A fill reported twice (pushed, then again in a reply) has the same exec_id.
struct Execution {
    std::string exec_id;
    std::string account;
    std::string symbol;
    std::string side;  // "BUY" / "SELL"
    double quantity = 0;  // shares of this fill
    double price = 0;
    // The order's orderChainId when the broker names the order
    // ("{clientId}.{orderId}" on TWS), else empty.
    std::string order_key;
    std::optional<int64_t> perm_id;
    // The placing client's own reference (TWS orderRef), when it set one.
    std::optional<std::string> order_ref;
    std::optional<int64_t> time_ms;  // ms since the Unix epoch

    bool operator==(const Execution&) const = default;
};

struct SymbolSuggest {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> instrumentType;

    bool operator==(const SymbolSuggest&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "Pending", "Quoted", ... exactly the enumerator name.
const char* to_string(ShortLocateStatus status);

struct ShortLocateQuote {
    std::string expiresAt;  // epoch_ms_to_iso form, possibly empty
    int64_t quantity = 0;
    double pricePerShare = 0.0;
    double totalCost = 0.0;

    bool operator==(const ShortLocateQuote&) const = default;
};

struct ShortLocateRequest {
    std::string id;           // unique within the state
    std::string symbol;       // empty when not sent
    std::string destination;  // empty when not sent
    std::string createdAt;    // epoch_ms_to_iso form; empty when unknown
    std::optional<ShortLocateQuote> quote;
    int64_t requestedQuantity = 0;
    ShortLocateStatus status = ShortLocateStatus::Pending;

    bool operator==(const ShortLocateRequest&) const = default;
};

// Formats milliseconds since the Unix epoch as "%Y-%m-%dT%H:%M:%SZ" in UTC,
// dropping the milliseconds. Returns "" for a negative value that is not a
// whole number of seconds and for dates outside the calendar's range.
std::string epoch_ms_to_iso(int64_t ms);

}  // namespace quorvane
