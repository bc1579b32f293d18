// Field readers for broker JSON records. Each function applies one read rule
// to the value found under a key (nullptr when the key is missing):
//   T  read_text        a JSON string
//   I  read_int         a JSON integer that fits in 64 bits (1.0 and 1e3 are not integers)
//   I32 read_int32      a JSON integer that fits in 32 bits
//   R  read_real        a JSON number, integer or fraction
//   B  read_bool        true or false
//   J  read_raw         any JSON value, kept as is
// A missing key or null gives absent; a value of the wrong JSON type is an
// error naming the key. S/N and R* never fail: see string_or_number and
// nan_as_none in json.h.
//
// JsonObjectReader applies these rules to the members of one object and keeps
// the first error, so a record reader reads as a list of its fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "quorvane/result.h"
#include "quorvane/types.h"

namespace quorvane {

// The value under `key`, or nullptr when `object` is not an object, the key
// is missing or its value is null.
const Json* find_field(const Json& object, std::string_view key);

Result<std::optional<std::string>> read_text(const Json* value, std::string_view key);
Result<std::optional<int64_t>> read_int(const Json* value, std::string_view key);
Result<std::optional<int32_t>> read_int32(const Json* value, std::string_view key);
Result<std::optional<double>> read_real(const Json* value, std::string_view key);
Result<std::optional<bool>> read_bool(const Json* value, std::string_view key);
std::optional<Json> read_raw(const Json* value);
// An object whose values are all strings.
Result<std::optional<std::map<std::string, std::string>>> read_string_map(const Json* value,
                                                                          std::string_view key);

// "invalid type for `key`: expected {expected}"
Error invalid_type(std::string_view key, std::string_view expected);

class JsonObjectReader {
public:
    // `object` must outlive the reader. A value that is not a JSON object
    // makes status() fail and every read a no-op.
    explicit JsonObjectReader(const Json& object);

    // The value under `key`, or nullptr when missing or null.
    const Json* find(std::string_view key) const { return find_field(*object_, key); }

    JsonObjectReader& text(std::string_view key, std::optional<std::string>& out);            // T
    JsonObjectReader& text_or_number(std::string_view key, std::optional<std::string>& out);  // S/N
    JsonObjectReader& integer(std::string_view key, std::optional<int64_t>& out);             // I
    JsonObjectReader& int32(std::string_view key, std::optional<int32_t>& out);               // I32
    JsonObjectReader& real(std::string_view key, std::optional<double>& out);                 // R
    JsonObjectReader& real_or_none(std::string_view key, std::optional<double>& out);         // R*
    JsonObjectReader& boolean(std::string_view key, std::optional<bool>& out);                // B
    JsonObjectReader& raw(std::string_view key, std::optional<Json>& out);                    // J
    JsonObjectReader& string_map(std::string_view key,
                                 std::optional<std::map<std::string, std::string>>& out);

    // A nested record read by `read` from a JSON object.
    template <typename T, typename ReadFn>
    JsonObjectReader& object(std::string_view key, std::optional<T>& out, ReadFn read) {
        const Json* value = usable(key);
        if (value == nullptr) return *this;
        if (!value->is_object()) return fail(invalid_type(key, "an object"));
        Result<T> item = read(*value);
        if (!item.ok()) return fail(item.take_error());
        out = std::move(item).value();
        return *this;
    }

    // A list of nested records, each read by `read` from a JSON object.
    template <typename T, typename ReadFn>
    JsonObjectReader& array_of(std::string_view key, std::optional<std::vector<T>>& out, ReadFn read) {
        const Json* value = usable(key);
        if (value == nullptr) return *this;
        if (!value->is_array()) return fail(invalid_type(key, "an array"));
        std::vector<T> items;
        items.reserve(value->size());
        for (const Json& element : *value) {
            if (!element.is_object()) return fail(invalid_type(key, "an array of objects"));
            Result<T> item = read(element);
            if (!item.ok()) return fail(item.take_error());
            items.push_back(std::move(item).value());
        }
        out = std::move(items);
        return *this;
    }

    // Ok, or the first error met.
    Status status() const;

private:
    // The value under `key` if reading should go on, else nullptr.
    const Json* usable(std::string_view key) const { return error_ ? nullptr : find(key); }
    JsonObjectReader& fail(Error error);
    template <typename T>
    JsonObjectReader& take(Result<std::optional<T>> result, std::optional<T>& out);

    const Json* object_;
    std::optional<Error> error_;
};

}  // namespace quorvane
