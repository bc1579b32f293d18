/*
 * Reads typed fields out of a Json object for the record parsers. Each read_* function turns one
 * looked-up value into an optional, with nullopt for null or absent values, or into an error that
 * names the key. JsonObjectReader wraps these in chainable calls over one object and keeps only
 * the first error; every later call is skipped, so a parser names its fields in one chain and
 * checks status() once. A present value of the wrong type is an error for the strict readers,
 * while text_or_number, real_or_none and raw never fail.
 */
#include "quorvane/json_read.h"

#include <limits>

#include "quorvane/json.h"

namespace quorvane {

namespace {

// An integer-typed JSON number as int64, or nullopt when it does not fit.
std::optional<int64_t> integer_value(const Json& value) {
    // An unsigned value above INT64_MAX, such as 2^63, is refused rather than wrapped to a
    // negative number.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    // Only signed integers reach this line, and int64 holds every one of them.
    return value.get<int64_t>();
}

}  // namespace

Error invalid_type(std::string_view key, std::string_view expected) {
    return Error::json(fmt::format("invalid type for `{}`: expected {}", key, expected));
}

const Json* find_field(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // A null member is treated the same as a missing one, so every reader sees null as "not
    // given".
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<std::optional<std::string>> read_text(const Json* value, std::string_view key) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return invalid_type(key, "a string");
    // get_ref reads the string in place; the optional then holds its own copy.
    return std::optional<std::string>(value->get_ref<const std::string&>());
}

Result<std::optional<int64_t>> read_int(const Json* value, std::string_view key) {
    if (value == nullptr || value->is_null()) return std::optional<int64_t>();
    // Floats are refused even when integral (1.0, 1e3): the platform sends
    // counters and times as integers, anything else is a different field.
    if (!value->is_number_integer()) return invalid_type(key, "an integer");
    std::optional<int64_t> number = integer_value(*value);
    // Only an unsigned value above INT64_MAX reaches this error, for example 18446744073709551615.
    if (!number) return Error::json(fmt::format("invalid value for `{}`: integer out of 64-bit range", key));
    return number;
}

Result<std::optional<int32_t>> read_int32(const Json* value, std::string_view key) {
    if (value == nullptr || value->is_null()) return std::optional<int32_t>();
    if (!value->is_number_integer()) return invalid_type(key, "an integer");
    std::optional<int64_t> number = integer_value(*value);
    // 2147483648 fails here, while -2147483648 and 2147483647 pass.
    if (!number || *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
        return Error::json(fmt::format("invalid value for `{}`: integer out of 32-bit range", key));
    }
    return std::optional<int32_t>(static_cast<int32_t>(*number));
}

Result<std::optional<double>> read_real(const Json* value, std::string_view key) {
    if (value == nullptr || value->is_null()) return std::optional<double>();
    if (!value->is_number()) return invalid_type(key, "a number");
    // Integers are accepted too and converted to double, so int64 values above 2^53 can lose
    // precision.
    return std::optional<double>(value->get<double>());
}

Result<std::optional<bool>> read_bool(const Json* value, std::string_view key) {
    if (value == nullptr || value->is_null()) return std::optional<bool>();
    if (!value->is_boolean()) return invalid_type(key, "a boolean");
    return std::optional<bool>(value->get<bool>());
}

std::optional<Json> read_raw(const Json* value) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    return *value;
}

Result<std::optional<std::map<std::string, std::string>>> read_string_map(const Json* value,
                                                                          std::string_view key) {
    using Map = std::map<std::string, std::string>;
    if (value == nullptr || value->is_null()) return std::optional<Map>();
    if (!value->is_object()) return invalid_type(key, "an object");
    Map map;
    for (const auto& [name, item] : value->items()) {
        if (!item.is_string()) {
            // The message names both keys, for example: invalid type for `x` in
            // `additionalFields`.
            return Error::json(fmt::format("invalid type for `{}` in `{}`: expected a string", name, key));
        }
        map.emplace(name, item.get<std::string>());
    }
    return std::optional<Map>(std::move(map));
}

JsonObjectReader::JsonObjectReader(const Json& object) : object_(&object) {
    // A non-object records the error at once, so every chained call is skipped and status()
    // reports it. object_ points at the argument, which must outlive the reader.
    if (!object.is_object()) {
        error_ = Error::json(fmt::format("invalid type: expected an object, found {}", object.type_name()));
    }
}

JsonObjectReader& JsonObjectReader::fail(Error error) {
    // A later error never replaces an earlier one, so the message always describes the first field
    // that failed.
    if (!error_) error_ = std::move(error);
    return *this;
}

template <typename T>
JsonObjectReader& JsonObjectReader::take(Result<std::optional<T>> result, std::optional<T>& out) {
    if (!result.ok()) return fail(result.take_error());
    // A nullopt result leaves out untouched, so a value set before the chain survives an absent or
    // null field.
    if (result.value()) out = std::move(result).value();
    return *this;
}

JsonObjectReader& JsonObjectReader::text(std::string_view key, std::optional<std::string>& out) {
    if (error_) return *this;
    return take(read_text(find(key), key), out);
}

JsonObjectReader& JsonObjectReader::text_or_number(std::string_view key, std::optional<std::string>& out) {
    if (error_) return *this;
    // A present value of any type becomes text here, so this step never sets an error.
    if (auto text = string_or_number(find(key))) out = std::move(text);
    return *this;
}

JsonObjectReader& JsonObjectReader::integer(std::string_view key, std::optional<int64_t>& out) {
    if (error_) return *this;
    return take(read_int(find(key), key), out);
}

JsonObjectReader& JsonObjectReader::int32(std::string_view key, std::optional<int32_t>& out) {
    if (error_) return *this;
    return take(read_int32(find(key), key), out);
}

JsonObjectReader& JsonObjectReader::real(std::string_view key, std::optional<double>& out) {
    if (error_) return *this;
    return take(read_real(find(key), key), out);
}

JsonObjectReader& JsonObjectReader::real_or_none(std::string_view key, std::optional<double>& out) {
    if (error_) return *this;
    // A non-number value is treated like an absent one here, so this step never fails.
    if (auto number = nan_as_none(find(key))) out = number;
    return *this;
}

JsonObjectReader& JsonObjectReader::boolean(std::string_view key, std::optional<bool>& out) {
    if (error_) return *this;
    return take(read_bool(find(key), key), out);
}

JsonObjectReader& JsonObjectReader::raw(std::string_view key, std::optional<Json>& out) {
    if (error_) return *this;
    // Any non-null value is copied as it stands, with no type check.
    if (auto value = read_raw(find(key))) out = std::move(value);
    return *this;
}

JsonObjectReader& JsonObjectReader::string_map(std::string_view key,
                                               std::optional<std::map<std::string, std::string>>& out) {
    if (error_) return *this;
    return take(read_string_map(find(key), key), out);
}

Status JsonObjectReader::status() const {
    // Returns an empty Status when no step failed.
    if (error_) return *error_;
    return {};
}

}  // namespace quorvane
