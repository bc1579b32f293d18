// Reading the JSON-read records (Order, OrderLeg, Position, PositionKey,
// Instrument, AccountMetrics) from parsed JSON, and writing an Order back out
// in the compact form the order log keeps.
//
// Read rules: unknown keys are skipped; null counts as absent; a value of the
// wrong JSON type fails the whole record with a Json error. Keys given twice
// are caught while parsing text (parse_json), since a parsed tree can no
// longer hold them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane {

// Most values (scalars, arrays and objects alike) one parse builds. A
// parsed value costs 16 bytes and a container entry up to ~100, so a
// hostile message of tiny values ("[],[],...") would grow about 30 times
// its own size in memory; this bound stops that near 100 MB. Real answers
// stay far below it: a day's order list of 10 000 orders of ~40 fields is
// ~400 000 values.
inline constexpr std::size_t MAX_JSON_ELEMENTS = 1'000'000;

// Parses JSON text. A key given twice in one object fails with
// "duplicate field `key`"; nesting deeper than a sane bound fails too, and
// so does text of more than MAX_JSON_ELEMENTS values ("more than 1000000
// JSON values").
Result<Json> parse_json(std::string_view text);

Result<OrderLeg> order_leg_from_json(const Json& value);
Result<Order> order_from_json(const Json& value);
Result<PositionKey> position_key_from_json(const Json& value);
Result<Position> position_from_json(const Json& value);
Result<Instrument> instrument_from_json(const Json& value);
Result<AccountMetrics> account_metrics_from_json(const Json& value);

// The compact JSON object of an order with exactly 23 keys in a fixed order;
// instruments, createdTime, modifiedTime and lastFillTime are never written,
// non-finite reals are written as null.
std::string order_to_json(const Order& order);

// Rule S/N: a string as is; an integer as its digits (12345); a number with a
// fraction or exponent as format_real writes it (10.0, 0.5, 0.00001,
// 1000000000000000.0; null when not finite); a boolean, array or object as
// compact JSON text. nullptr (missing key) and null give absent. Never fails.
std::optional<std::string> string_or_number(const Json* value);

// Rule R*: a JSON number gives its value, anything else absent. Never fails.
std::optional<double> nan_as_none(const Json* value);

}  // namespace quorvane
