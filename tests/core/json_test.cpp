/*
 * Tests parse_json, the record readers, order_to_json and two helpers that never fail. parse_json
 * must report duplicate keys within one object, malformed or invalid UTF-8 input, and nesting past
 * 128 levels as a Json-kind Error instead of throwing. The read-rule tests wrap one value as
 * {"key": value} through read_field, and check_field compares either one optional member or the
 * exact error message, so each table row pins one type rule. The order_to_json tests fix key
 * order, nulls and exact round-tripping through order_from_json.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "quorvane/json.h"
#include "quorvane/json_read.h"

namespace quorvane {
namespace {

// On a parse failure this records a test failure but still returns a null Json, so the caller
// keeps going. Every reader rejects that null as a non-object.
Json parse_ok(std::string_view text) {
    Result<Json> parsed = parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message());
    return parsed.ok() ? std::move(parsed).value() : Json();
}

// Reads a record from the one-key object {"key": value}.
template <typename Record>
Result<Record> read_field(Result<Record> (*read)(const Json&), std::string_view key, std::string_view value) {
    // In fmt, doubled braces are literal, so key "version" with value "1" gives {"version": 1}.
    // The value is pasted in raw and must itself be JSON text.
    return read(parse_ok(fmt::format(R"({{"{}": {}}})", key, value)));
}

// Expected outcome of reading one value: a member value, absent, or an error text.
template <typename T>
struct FieldCase {
    // Raw JSON text placed as the value of the one key.
    const char* json;
    // Expected member value; nullopt means the field must read as absent. It is ignored when error
    // is set.
    std::optional<T> value;
    // When non-null, reading must fail with a Json-kind error carrying exactly this message.
    const char* error = nullptr;
};

// The pointer-to-member std::optional<T> Record::* lets one helper check any optional field of any
// record type against a table of cases.
template <typename Record, typename T>
void check_field(Result<Record> (*read)(const Json&), const char* key, std::optional<T> Record::*member,
                 std::initializer_list<FieldCase<T>> cases) {
    for (const auto& c : cases) {
        // Labels any failure below with the key and the raw value, such as "version = 1e3".
        SCOPED_TRACE(fmt::format("{} = {}", key, c.json));
        Result<Record> record = read_field(read, key, c.json);
        if (c.error != nullptr) {
            // An ASSERT inside a void helper returns only from check_field, so the rest of that
            // table is skipped after a mismatch.
            ASSERT_FALSE(record.ok());
            EXPECT_EQ(record.error().kind(), Error::Kind::Json);
            EXPECT_EQ(record.error().message(), c.error);
        } else {
            // The streamed message is evaluated only when the assertion fails, so error() is
            // called only on a failed Result.
            ASSERT_TRUE(record.ok()) << record.error().message();
            EXPECT_EQ((*record).*member, c.value);
        }
    }
}

// ---------------------------------------------------------------- parse_json

TEST(ParseJsonTest, DuplicateKeyInAnyObjectFails) {
    // Duplicates are caught at any depth, inside array elements and nested objects, and even when
    // both values are null. The message names the repeated key.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"status":"WORKING","side":"BUY","status":"FILLED"})", "duplicate field `status`"},
        {R"({"legs":[{"price":1},{"price":2,"price":3}]})", "duplicate field `price`"},
        {R"({"a":{"b":{"c":1,"c":1}}})", "duplicate field `c`"},
        {R"({"x":null,"x":null})", "duplicate field `x`"},
    };
    for (const auto& [text, message] : cases) {
        Result<Json> parsed = parse_json(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().kind(), Error::Kind::Json);
        EXPECT_EQ(parsed.error().message(), message);
    }
}

// Duplicate detection is per object, so the same key in a sibling array element or a nested object
// is accepted.
TEST(ParseJsonTest, SameKeyInDifferentObjectsIsFine) {
    Json value = parse_ok(R"({"price":1,"legs":[{"price":2},{"price":3}],"inner":{"price":4}})");
    EXPECT_EQ(value["price"], 1);
    EXPECT_EQ(value["legs"][1]["price"], 3);
    EXPECT_EQ(value["inner"]["price"], 4);
}

TEST(ParseJsonTest, KeepsNumberKindsAndStructure) {
    // Number kinds are kept: -3 is a signed integer and 18446744073709551615 is unsigned. Any
    // decimal point or exponent gives a float even when the value is whole, as with 1.0 and 1e3.
    Json value = parse_ok(R"({"i":-3,"u":18446744073709551615,"f":1.0,"e":1e3,"s":"é","a":[true,null,{}]})");
    EXPECT_TRUE(value["i"].is_number_integer());
    EXPECT_TRUE(value["u"].is_number_unsigned());
    EXPECT_TRUE(value["f"].is_number_float());
    EXPECT_TRUE(value["e"].is_number_float());
    EXPECT_EQ(value["s"], "é");
    EXPECT_EQ(value["a"].dump(), "[true,null,{}]");
    // A bare scalar at top level is accepted.
    EXPECT_EQ(parse_ok("42"), 42);
}

TEST(ParseJsonTest, MalformedInputFailsWithoutThrowing) {
    // Covers empty and blank input, unterminated and trailing-comma objects, trailing text, the
    // NaN literal, single quotes, bad UTF-8 and a raw NUL. The NUL case needs the length-7
    // constructor because the char* one stops at the NUL.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        R"({"a":1,})",
        R"({"a":1} trailing)",
        "NaN",
        "{'a':1}",
        "\"\xff\xfe\"",          // invalid UTF-8 inside a string
        "{\"a\":\"\xc3\x28\"}",  // broken two-byte sequence
        std::string("{\"a\":\0}", 7),
    };
    for (const auto& text : cases) {
        Result<Json> parsed = parse_json(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().kind(), Error::Kind::Json);
        EXPECT_FALSE(parsed.error().message().empty());
        // The message must be plain text, without the JSON library's "[json.exception" prefix.
        EXPECT_EQ(parsed.error().message().find("[json.exception"), std::string::npos);
    }
}

// The limit is 128 levels: depth 100 parses and 129 fails. The million-deep input fails with the
// depth message, and 200 nested objects fail as well, so objects count toward the depth as arrays
// do.
TEST(ParseJsonTest, BoundsNestingDepth) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(100)).ok());
    EXPECT_FALSE(parse_json(nested(129)).ok());
    // Far deeper than any stack could recurse through: must fail cleanly.
    Result<Json> deep = parse_json(nested(1'000'000));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message(), "nesting deeper than 128 levels");
    std::string objects;
    for (int i = 0; i < 200; ++i) objects += R"({"a":)";
    objects += "1" + std::string(200, '}');
    EXPECT_FALSE(parse_json(objects).ok());
}

// ------------------------------------------------------------- read rules

TEST(ReadRulesTest, IntegerRule) {
    // Integer fields take exactly the int64 range. 9223372036854775808 and 18446744073709551615
    // are range errors, any float spelling (even 1.0 or 1e3) is a type error, and null reads as
    // absent.
    check_field<Order, int64_t>(order_from_json, "version", &Order::version, {
        {"1", 1},
        {"-5", -5},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"null", std::nullopt},
        {"9223372036854775808", {}, "invalid value for `version`: integer out of 64-bit range"},
        {"18446744073709551615", {}, "invalid value for `version`: integer out of 64-bit range"},
        {"1e30", {}, "invalid type for `version`: expected an integer"},
        {"1.0", {}, "invalid type for `version`: expected an integer"},
        {"1e3", {}, "invalid type for `version`: expected an integer"},
        {"1.5", {}, "invalid type for `version`: expected an integer"},
        {"\"1\"", {}, "invalid type for `version`: expected an integer"},
        {"true", {}, "invalid type for `version`: expected an integer"},
    });
}

// Int32 fields use the same rule with 32-bit bounds. An unsigned value like 18446744073709551615
// is still a range error, not a type error.
TEST(ReadRulesTest, Int32Rule) {
    check_field<Instrument, int32_t>(instrument_from_json, "precision", &Instrument::precision, {
        {"2", 2},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", {}, "invalid value for `precision`: integer out of 32-bit range"},
        {"-2147483649", {}, "invalid value for `precision`: integer out of 32-bit range"},
        {"18446744073709551615", {}, "invalid value for `precision`: integer out of 32-bit range"},
        {"2.0", {}, "invalid type for `precision`: expected an integer"},
        {"\"2\"", {}, "invalid type for `precision`: expected an integer"},
    });
}

// The same non-number values that are errors in StrictRealInPositions read as nullopt here. The
// value 18446744073709551615 becomes the nearest double.
TEST(ReadRulesTest, LenientRealInOrders) {
    // Orders carry quantities the platform sometimes sends as text or "NaN":
    // anything but a number reads as absent instead of losing the order.
    check_field<Order, double>(order_from_json, "quantity", &Order::quantity, {
        {"12", 12.0},
        {"1.5", 1.5},
        {"-0.25", -0.25},
        {"18446744073709551615", 18446744073709551615.0},
        {"\"NaN\"", std::nullopt},
        {"\"12\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    });
}

// Positions and AccountMetrics use the strict real rule: null is absent, but a string (even "NaN")
// or a boolean is a type error.
TEST(ReadRulesTest, StrictRealInPositions) {
    check_field<Position, double>(position_from_json, "quantity", &Position::quantity, {
        {"12", 12.0},
        {"-3.5", -3.5},
        {"null", std::nullopt},
        {"\"12\"", {}, "invalid type for `quantity`: expected a number"},
        {"\"NaN\"", {}, "invalid type for `quantity`: expected a number"},
        {"false", {}, "invalid type for `quantity`: expected a number"},
    });
    check_field<AccountMetrics, double>(account_metrics_from_json, "equity", &AccountMetrics::equity, {
        {"1000", 1000.0},
        {"\"1000\"", {}, "invalid type for `equity`: expected a number"},
    });
}

// Strings pass through unchanged, including "". Integers become decimal text, and floats become
// plain notation with at least one fractional digit, so 1e3 gives "1000.0" and -2.5e-7 gives
// "-0.00000025". Booleans, arrays and objects become compact dumps with object keys sorted, so
// {"b","a"} is written a then b.
TEST(ReadRulesTest, StringOrNumberRule) {
    check_field<Order, std::string>(order_from_json, "orderId", &Order::orderId, {
        {"123456789", "123456789"},
        {"\"123456789\"", "123456789"},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"10.0", "10.0"},
        {"0.5", "0.5"},
        {"1e3", "1000.0"},
        {"1e15", "1000000000000000.0"},
        {"0.00001", "0.00001"},
        {"-2.5e-7", "-0.00000025"},
        {"true", "true"},
        {"[1, 2]", "[1,2]"},
        {R"({"b": 1, "a": "x"})", R"({"a":"x","b":1})"},
        {"\"\"", ""},
        {"null", std::nullopt},
    });
}

TEST(ReadRulesTest, TextBooleanAndRawRules) {
    check_field<Order, std::string>(order_from_json, "status", &Order::status, {
        {"\"WORKING\"", "WORKING"},
        {"null", std::nullopt},
        {"5", {}, "invalid type for `status`: expected a string"},
        {"[\"WORKING\"]", {}, "invalid type for `status`: expected a string"},
    });
    // Booleans are strict: the string "true" and the number 1 are both type errors.
    check_field<Order, bool>(order_from_json, "finalStatus", &Order::finalStatus, {
        {"true", true},
        {"false", false},
        {"\"true\"", {}, "invalid type for `finalStatus`: expected a boolean"},
        {"1", {}, "invalid type for `finalStatus`: expected a boolean"},
    });
    // Raw Json fields keep any value as it is, scalars included; only null reads as absent.
    check_field<Order, Json>(order_from_json, "instruments", &Order::instruments, {
        {R"({"AAPL":{"id":1}})", Json{{"AAPL", Json{{"id", 1}}}}},
        {"5", Json(5)},
        {"null", std::nullopt},
    });
}

// Keys match exactly, so "Status":5 does not cause a type error on status and "limitprice" leaves
// limitPrice unset. Unknown keys are skipped without checking their nested contents.
TEST(ReadRulesTest, UnknownKeysAreSkippedAndKeysAreCaseSensitive) {
    Result<Order> order = order_from_json(parse_ok(
        R"({"status":"FILLED","Status":5,"extra":{"deep":[1,{"x":"y"}]},"limitprice":"x","account":"A1"})"));
    ASSERT_TRUE(order.ok()) << order.error().message();
    EXPECT_EQ(order->status, "FILLED");
    EXPECT_EQ(order->account, "A1");
    EXPECT_EQ(order->limitPrice, std::nullopt);
}

// Every reader rejects a top-level value that is not an object, including null.
TEST(ReadRulesTest, RecordMustBeAnObject) {
    for (const char* text : {"[]", "\"order\"", "1", "null"}) {
        SCOPED_TRACE(text);
        Json value = parse_ok(text);
        EXPECT_FALSE(order_from_json(value).ok());
        EXPECT_FALSE(position_from_json(value).ok());
        EXPECT_FALSE(instrument_from_json(value).ok());
        EXPECT_FALSE(account_metrics_from_json(value).ok());
    }
}

// null legs read as absent, while [] reads as a present empty vector. Each leg uses the lenient
// real rule, so "NaN" as a price reads as nullopt. A non-array, or any element that is not an
// object (null included), fails on `legs`, while a bad field inside a leg is reported under that
// field's own name.
TEST(ReadRulesTest, OrderLegs) {
    auto legs_of = [](std::string_view legs) { return read_field(order_from_json, "legs", legs); };

    Result<Order> none = legs_of("null");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->legs, std::nullopt);

    Result<Order> empty = legs_of("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->legs, std::vector<OrderLeg>{});

    Result<Order> two = legs_of(
        R"([{"instrument":"AAPL","positionEffect":"OPENING","price":"NaN","quantity":10,"legRatio":1},
            {"instrument":"MSFT","averagePrice":2.5}])");
    ASSERT_TRUE(two.ok()) << two.error().message();
    ASSERT_EQ(two->legs->size(), 2u);
    EXPECT_EQ((*two->legs)[0].instrument, "AAPL");
    EXPECT_EQ((*two->legs)[0].price, std::nullopt);
    EXPECT_EQ((*two->legs)[0].quantity, 10.0);
    EXPECT_EQ((*two->legs)[1].instrument, "MSFT");
    EXPECT_EQ((*two->legs)[1].averagePrice, 2.5);

    const std::pair<const char*, const char*> failures[] = {
        {"{}", "invalid type for `legs`: expected an array"},
        {"[1]", "invalid type for `legs`: expected an array of objects"},
        {"[{}, null]", "invalid type for `legs`: expected an array of objects"},
        {R"([{"instrument":5}])", "invalid type for `instrument`: expected a string"},
    };
    for (const auto& [legs, message] : failures) {
        Result<Order> order = legs_of(legs);
        ASSERT_FALSE(order.ok()) << legs;
        EXPECT_EQ(order.error().message(), message);
    }
}

// positionKey is read as a nested record. The number 3438 becomes the string "3438", a non-object
// or a mistyped inner field fails the whole position, and null reads as absent.
TEST(ReadRulesTest, PositionKeyIsANestedRecord) {
    Result<Position> position =
        position_from_json(parse_ok(R"({"positionKey":{"instrumentId":3438,"positionCode":"P1"},"quantity":5})"));
    ASSERT_TRUE(position.ok()) << position.error().message();
    EXPECT_EQ(position->positionKey, (PositionKey{"3438", "P1"}));

    EXPECT_FALSE(position_from_json(parse_ok(R"({"positionKey":"3438"})")).ok());
    EXPECT_FALSE(position_from_json(parse_ok(R"({"positionKey":{"positionCode":1}})")).ok());
    Result<Position> bare = position_from_json(parse_ok(R"({"positionKey":null})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->positionKey, std::nullopt);
}

// Each additionalFields value must be a string, null included. The error names both the offending
// key and `additionalFields`, and a non-object container is its own type error.
TEST(ReadRulesTest, AdditionalFieldsMustMapToStrings) {
    using Fields = std::map<std::string, std::string>;
    check_field<Instrument, Fields>(instrument_from_json, "additionalFields", &Instrument::additionalFields, {
        {R"({"isin":"US0378331005","cusip":"037833100"})", Fields{{"isin", "US0378331005"}, {"cusip", "037833100"}}},
        {"{}", Fields{}},
        {"null", std::nullopt},
        {R"({"isin":"X","lot":100})", {}, "invalid type for `lot` in `additionalFields`: expected a string"},
        {R"({"isin":null})", {}, "invalid type for `isin` in `additionalFields`: expected a string"},
        {"\"isin\"", {}, "invalid type for `additionalFields`: expected an object"},
    });
}

// A realistic platform message. The numeric orderId becomes "987654321", the absent
// transactionTime and the null averagePrice read as nullopt, and the unknown somethingNew is
// ignored.
TEST(ReadRulesTest, FullOrderFromPlatformMessage) {
    Result<Order> order = order_from_json(parse_ok(R"({
        "account":"default:D1","orderId":987654321,"orderCode":"OC1","version":3,
        "clientOrderId":"c-1","actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"AAPL",
        "status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY",
        "legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":150.25,"legRatio":1,
                 "quantity":100,"filledQuantity":0,"remainingQuantity":100,"averagePrice":null}],
        "issueTime":"2023-11-14T22:13:20Z","orderChainId":"555","quantity":100,"limitPrice":150.25,
        "filledQuantity":0,"remainingQuantity":100,"timeInForce":"DAY",
        "instruments":{"AAPL":{"id":3438}},"createdTime":1700000000999,"modifiedTime":1700000001000,
        "lastFillTime":null,"somethingNew":{"a":1}})"));
    ASSERT_TRUE(order.ok()) << order.error().message();
    EXPECT_EQ(order->orderId, "987654321");
    EXPECT_EQ(order->version, 3);
    EXPECT_EQ(order->finalStatus, false);
    EXPECT_EQ(order->legs->at(0).price, 150.25);
    EXPECT_EQ(order->legs->at(0).averagePrice, std::nullopt);
    EXPECT_EQ(order->transactionTime, std::nullopt);
    EXPECT_EQ(order->orderChainId, "555");
    EXPECT_EQ(order->limitPrice, 150.25);
    EXPECT_EQ(order->averagePrice, std::nullopt);
    EXPECT_EQ(order->instruments, (Json{{"AAPL", Json{{"id", 3438}}}}));
    EXPECT_EQ(order->createdTime, 1700000000999);
    EXPECT_EQ(order->lastFillTime, std::nullopt);
}

// ------------------------------------------------------------ order_to_json

TEST(OrderToJsonTest, EmptyOrderWritesAllKeysAsNull) {
    // Every written key appears in a fixed order, as null when unset. The instruments and the
    // created, modified and last-fill times are never written.
    EXPECT_EQ(order_to_json(Order{}),
              R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
              R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
              R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
              R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
              R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"timeInForce":null})");
}

// Non-finite doubles (NaN and both infinities) are written as null, and whole doubles keep ".0",
// such as 3.0 and 1.0. version and legCount stay integers, and the times and instruments are
// omitted even though they are set here.
TEST(OrderToJsonTest, WritesFixedKeysInOrderAndNeverTheTimesOrInstruments) {
    Order order;
    order.account = "A1";
    order.orderId = "42";
    order.version = 7;
    order.legCount = 1;
    order.finalStatus = true;
    order.side = "SELL";
    // Going by the expected output, the positional fields are instrument, positionEffect, price,
    // legRatio, quantity, filledQuantity, remainingQuantity, averagePrice. The NaN therefore lands
    // in filledQuantity and comes out null.
    order.legs = std::vector<OrderLeg>{OrderLeg{"AAPL", "CLOSING", 10.5, 1.0, 3.0, std::nan(""), 0.0, {}}};
    order.quantity = 3.0;
    order.limitPrice = std::numeric_limits<double>::infinity();
    order.averagePrice = -std::numeric_limits<double>::infinity();
    order.filledQuantity = std::nan("");
    order.remainingQuantity = 0.5;
    order.instruments = Json{{"AAPL", 1}};
    order.createdTime = 1;
    order.modifiedTime = 2;
    order.lastFillTime = 3;

    EXPECT_EQ(order_to_json(order),
              R"({"account":"A1","orderId":"42","orderCode":null,"version":7,"clientOrderId":null,)"
              R"("actionCode":null,"legCount":1,"type":null,"instrument":null,"status":null,)"
              R"("finalStatus":true,"side":"SELL","tif":null,)"
              R"("legs":[{"instrument":"AAPL","positionEffect":"CLOSING","price":10.5,"legRatio":1.0,)"
              R"("quantity":3.0,"filledQuantity":null,"remainingQuantity":0.0,"averagePrice":null}],)"
              R"("issueTime":null,"transactionTime":null,"orderChainId":null,"quantity":3.0,)"
              R"("limitPrice":null,"averagePrice":null,"filledQuantity":null,"remainingQuantity":0.5,)"
              R"("timeInForce":null})");
}

// For the round trip, the quote and backslash in account must be escaped. int64 min, 0.1 and 1e300
// must read back exactly equal, and the empty legs vector must stay [] rather than becoming
// absent.
TEST(OrderToJsonTest, ReadsBackAsTheSameOrder) {
    Order order;
    order.account = "A\"1\\";
    order.orderId = "9";
    order.version = std::numeric_limits<int64_t>::min();
    order.status = "WORKING";
    order.legs = std::vector<OrderLeg>{};
    order.quantity = 0.1;
    order.limitPrice = 1e300;
    order.issueTime = "2023-11-14T22:13:20Z";
    Result<Order> back = order_from_json(parse_ok(order_to_json(order)));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, order);
}

// The valid prefix "AB" is kept and the output still passes parse_json, which rejects invalid
// UTF-8, so the 0xff byte cannot appear raw.
TEST(OrderToJsonTest, InvalidUtf8TextDoesNotThrow) {
    Order order;
    order.instrument = "AB\xff";
    std::string text = order_to_json(order);
    EXPECT_NE(text.find(R"("instrument":"AB)"), std::string::npos);
    EXPECT_TRUE(parse_json(text).ok());
}

// ------------------------------------------------------------------ helpers

TEST(JsonHelpersTest, StringOrNumberAndNanAsNoneNeverFail) {
    // Both helpers treat a null pointer (a missing key) and a Json null alike as nullopt. int64
    // min becomes its exact decimal text for string_or_number and the nearest double for
    // nan_as_none.
    EXPECT_EQ(string_or_number(nullptr), std::nullopt);
    EXPECT_EQ(nan_as_none(nullptr), std::nullopt);
    const Json null_value;
    EXPECT_EQ(string_or_number(&null_value), std::nullopt);
    EXPECT_EQ(nan_as_none(&null_value), std::nullopt);
    const Json big = Json(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(string_or_number(&big), "-9223372036854775808");
    EXPECT_EQ(nan_as_none(&big), -9223372036854775808.0);
}

}  // namespace
}  // namespace quorvane
