/*
 * Parses JSON text into a Json tree through a streaming builder that refuses duplicate keys,
 * over-deep nesting and too many values. It then maps trees onto Order, Position, Instrument and
 * account records through JsonObjectReader chains. Each *_from_json call names its fields in one
 * chain; the chain stops at the first error, which status() carries, and absent or null fields
 * leave the optional members unset. order_to_json goes the other way: it writes an Order as
 * compact ordered JSON, with null for every unset field and for non-finite reals.
 */
#include "quorvane/json.h"

#include <cmath>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "quorvane/json_read.h"
#include "quorvane/real_format.h"

namespace quorvane {

namespace {

// Deeper nesting than any broker message uses; the bound keeps hostile input
// from exhausting the stack in later recursive walks (copy, dump).
constexpr std::size_t MAX_JSON_DEPTH = 128;

// Builds a Json tree from parser events like nlohmann's own DOM builder, but
// refuses a key given twice in one object (a tree keeps only one of them)
// and nesting beyond MAX_JSON_DEPTH.
class StrictTreeBuilder {
public:
    // Holds a reference, so root must outlive the builder; parse_json keeps both in one scope.
    explicit StrictTreeBuilder(Json& root) : root_(root) {}

    // Each scalar event returns false when add refuses the value, which stops sax_parse and makes
    // it report failure.
    bool null() { return add(Json()) != nullptr; }
    bool boolean(bool value) { return add(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)) != nullptr; }
    // The number's source text is dropped; only the parsed double is stored.
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)) != nullptr; }
    bool string(Json::string_t& value) { return add(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))) != nullptr; }

    // The size hint is ignored. The empty container is placed first, then becomes the innermost
    // container, so the values that follow land inside it.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    // Both end events only pop the stack; the parser pairs each end event with its start event.
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        // Checking the object built so far catches the repeat before the second value would
        // overwrite the first: {"a":1,"a":2} fails at the second "a".
        if (stack_.back()->contains(name)) {
            error_ = fmt::format("duplicate field `{}`", name);
            return false;
        }
        key_ = std::move(name);
        return true;
    }

    // Returning false ends the parse; the error position and last token are not used.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view text = ex.what();
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
        error_ = std::string(text);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Places a value at the current position and returns where it lives.
    Json* add(Json value) {
        // Containers are counted too, because open places them through add, so the limit bounds
        // scalars and containers together.
        if (++count_ > MAX_JSON_ELEMENTS) {
            error_ = fmt::format("more than {} JSON values", MAX_JSON_ELEMENTS);
            return nullptr;
        }
        // A value that arrives with no open container is the whole document.
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            // This pointer stays valid while it sits on stack_, because nothing more is added to
            // the parent array until this child has been closed and popped.
            return &top.back();
        }
        // operator[] creates the member under the name saved by the preceding key event.
        Json& slot = top[key_];
        slot = std::move(value);
        return &slot;
    }

    bool open(Json container) {
        // The depth is the number of open containers: with 128 open, the 129th container is
        // refused.
        if (stack_.size() >= MAX_JSON_DEPTH) {
            error_ = fmt::format("nesting deeper than {} levels", MAX_JSON_DEPTH);
            return false;
        }
        Json* placed = add(std::move(container));
        if (placed == nullptr) return false;
        stack_.push_back(placed);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;  // containers from the root down to the one being filled
    std::string key_;           // key of the next value in the innermost object
    std::size_t count_ = 0;     // values placed so far
    std::string error_;
};

// JSON has no text for NaN or infinity, so an unset or non-finite real is written as null.
Json real_or_null(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

template <typename T>
Json value_or_null(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

// ordered_json keeps keys in insertion order, so a leg's fields always come out in this sequence.
nlohmann::ordered_json leg_to_json(const OrderLeg& leg) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["instrument"] = value_or_null(leg.instrument);
    out["positionEffect"] = value_or_null(leg.positionEffect);
    out["price"] = real_or_null(leg.price);
    out["legRatio"] = real_or_null(leg.legRatio);
    out["quantity"] = real_or_null(leg.quantity);
    out["filledQuantity"] = real_or_null(leg.filledQuantity);
    out["remainingQuantity"] = real_or_null(leg.remainingQuantity);
    out["averagePrice"] = real_or_null(leg.averagePrice);
    return out;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
    Json root;
    StrictTreeBuilder builder(root);
    try {
        // sax_parse returns false as soon as any builder callback does, and the builder's saved
        // message becomes the error.
        if (!Json::sax_parse(text, &builder)) return Error::json(builder.error());
    } catch (const std::exception& ex) {
        // Any exception thrown while parsing is turned into the same JSON error form instead of
        // escaping.
        return Error::json(ex.what());
    }
    return root;
}

Result<OrderLeg> order_leg_from_json(const Json& value) {
    OrderLeg leg;
    JsonObjectReader reader(value);
    // The chain skips every step after the first failure. real_or_none steps never fail; a
    // non-number there just leaves the field unset.
    reader.text("instrument", leg.instrument)
        .text("positionEffect", leg.positionEffect)
        .real_or_none("price", leg.price)
        .real_or_none("legRatio", leg.legRatio)
        .real_or_none("quantity", leg.quantity)
        .real_or_none("filledQuantity", leg.filledQuantity)
        .real_or_none("remainingQuantity", leg.remainingQuantity)
        .real_or_none("averagePrice", leg.averagePrice);
    QV_TRY_STATUS(reader.status());
    return leg;
}

Result<Order> order_from_json(const Json& value) {
    Order order;
    JsonObjectReader reader(value);
    // orderId and orderChainId take a string or a number, so 42 and "42" both read as "42".
    reader.text("account", order.account)
        .text_or_number("orderId", order.orderId)
        .text("orderCode", order.orderCode)
        .integer("version", order.version)
        .text("clientOrderId", order.clientOrderId)
        .text("actionCode", order.actionCode)
        .integer("legCount", order.legCount)
        .text("type", order.type)
        .text("instrument", order.instrument)
        .text("status", order.status)
        .boolean("finalStatus", order.finalStatus)
        .text("side", order.side)
        .text("tif", order.tif)
        .array_of("legs", order.legs, order_leg_from_json)
        .text("issueTime", order.issueTime)
        .text("transactionTime", order.transactionTime)
        .text_or_number("orderChainId", order.orderChainId)
        .real_or_none("quantity", order.quantity)
        .real_or_none("limitPrice", order.limitPrice)
        .real_or_none("averagePrice", order.averagePrice)
        .real_or_none("filledQuantity", order.filledQuantity)
        .real_or_none("remainingQuantity", order.remainingQuantity)
        .text("timeInForce", order.timeInForce)
        .raw("instruments", order.instruments)
        .integer("createdTime", order.createdTime)
        .integer("modifiedTime", order.modifiedTime)
        .integer("lastFillTime", order.lastFillTime);
    QV_TRY_STATUS(reader.status());
    return order;
}

Result<PositionKey> position_key_from_json(const Json& value) {
    PositionKey key;
    JsonObjectReader reader(value);
    // A numeric instrumentId is stored as its decimal text, like a string one.
    reader.text_or_number("instrumentId", key.instrumentId).text("positionCode", key.positionCode);
    QV_TRY_STATUS(reader.status());
    return key;
}

Result<Position> position_from_json(const Json& value) {
    Position position;
    JsonObjectReader reader(value);
    // positionKey is read as a nested object through position_key_from_json; takeProfit and
    // stopLoss are kept as raw JSON of any shape.
    reader.text("uid", position.uid)
        .text("accountId", position.accountId)
        .object("positionKey", position.positionKey, position_key_from_json)
        .real("quantity", position.quantity)
        .real("cost", position.cost)
        .real("costBasis", position.costBasis)
        .real("openCost", position.openCost)
        .real("marginRate", position.marginRate)
        .integer("time", position.time)
        .integer("modifiedTime", position.modifiedTime)
        .text("userLogin", position.userLogin)
        .raw("takeProfit", position.takeProfit)
        .raw("stopLoss", position.stopLoss)
        .text("symbol", position.symbol);
    QV_TRY_STATUS(reader.status());
    return position;
}

Result<Instrument> instrument_from_json(const Json& value) {
    Instrument instrument;
    JsonObjectReader reader(value);
    // The int32 fields fail on values outside 32-bit range, and additionalFields fails unless
    // every value in it is a string.
    reader.text_or_number("id", instrument.id)
        .text("symbol", instrument.symbol)
        .text("description", instrument.description)
        .text("type", instrument.type)
        .text("subtype", instrument.subtype)
        .text("currency", instrument.currency)
        .int32("currencyPrecision", instrument.currencyPrecision)
        .int32("precision", instrument.precision)
        .real("pipsSize", instrument.pipsSize)
        .real("quantityIncrement", instrument.quantityIncrement)
        .int32("quantityPrecision", instrument.quantityPrecision)
        .real("priceIncrement", instrument.priceIncrement)
        .real("lotSize", instrument.lotSize)
        .real("multiplier", instrument.multiplier)
        .boolean("open", instrument.open)
        .text("tradingHours", instrument.tradingHours)
        .string_map("additionalFields", instrument.additionalFields);
    QV_TRY_STATUS(reader.status());
    return instrument;
}

Result<AccountMetrics> account_metrics_from_json(const Json& value) {
    AccountMetrics metrics;
    JsonObjectReader reader(value);
    // Every metric goes through real, so a present non-number value is an error here, not a
    // silently unset field.
    reader.real("availableFunds", metrics.availableFunds)
        .real("openPl", metrics.openPl)
        .real("equity", metrics.equity)
        .real("initialMargin", metrics.initialMargin)
        .real("maintenanceMargin", metrics.maintenanceMargin)
        .real("netLiquidation", metrics.netLiquidation)
        .real("cashWithoutLoan", metrics.cashWithoutLoan)
        .real("stockBuyingPower", metrics.stockBuyingPower)
        .real("settledFunds", metrics.settledFunds)
        .real("dayClosedPl", metrics.dayClosedPl)
        .real("dayNetPl", metrics.dayNetPl)
        .real("dayOpenPl", metrics.dayOpenPl);
    QV_TRY_STATUS(reader.status());
    return metrics;
}

// Every field is written, with null for each unset one, so readers see a fixed set of keys in a
// fixed order.
std::string order_to_json(const Order& order) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["account"] = value_or_null(order.account);
    out["orderId"] = value_or_null(order.orderId);
    out["orderCode"] = value_or_null(order.orderCode);
    out["version"] = value_or_null(order.version);
    out["clientOrderId"] = value_or_null(order.clientOrderId);
    out["actionCode"] = value_or_null(order.actionCode);
    out["legCount"] = value_or_null(order.legCount);
    out["type"] = value_or_null(order.type);
    out["instrument"] = value_or_null(order.instrument);
    out["status"] = value_or_null(order.status);
    out["finalStatus"] = value_or_null(order.finalStatus);
    out["side"] = value_or_null(order.side);
    out["tif"] = value_or_null(order.tif);
    // Unset legs are written as null and an empty vector as [], so the two cases stay apart in the
    // output.
    if (order.legs) {
        nlohmann::ordered_json legs = nlohmann::ordered_json::array();
        for (const OrderLeg& leg : *order.legs) legs.push_back(leg_to_json(leg));
        out["legs"] = std::move(legs);
    } else {
        out["legs"] = nullptr;
    }
    out["issueTime"] = value_or_null(order.issueTime);
    out["transactionTime"] = value_or_null(order.transactionTime);
    out["orderChainId"] = value_or_null(order.orderChainId);
    out["quantity"] = real_or_null(order.quantity);
    out["limitPrice"] = real_or_null(order.limitPrice);
    out["averagePrice"] = real_or_null(order.averagePrice);
    out["filledQuantity"] = real_or_null(order.filledQuantity);
    out["remainingQuantity"] = real_or_null(order.remainingQuantity);
    out["timeInForce"] = value_or_null(order.timeInForce);
    // Text from a broker may not be valid UTF-8; replace bad bytes rather
    // than lose the record.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Turns a JSON value into text, or nullopt when it is absent or null. Integers become decimal
// text, finite reals go through format_real, strings are copied, and anything else is dumped as
// compact JSON: true gives "true" and {"a":1} gives {"a":1}.
std::optional<std::string> string_or_number(const Json* value) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::string: return value->get<std::string>();
        case Json::value_t::number_integer: return std::to_string(value->get<int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(value->get<uint64_t>());
        case Json::value_t::number_float: {
            // A JSON writer has no text for NaN or infinity and writes null.
            const double real = value->get<double>();
            // The literal text "null" matches what a JSON dump would write for this value.
            return std::isfinite(real) ? format_real(real) : "null";
        }
        default: return value->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// Any value that is not a number, such as the string "1.5" or true, gives nullopt rather than an
// error.
std::optional<double> nan_as_none(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace quorvane
