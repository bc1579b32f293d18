/*
 * Reads typed members out of one JSON record for the push-body decoders. The RecordFields
 * constructor binds each declared name to a slot, by key for an object or by position for an
 * array. The getters type-check a slot, return absent on any problem and keep only the first error
 * text, built with describe_json. A decoder can therefore fetch every member and check ok() once.
 * json_to_int holds the rule the integer getter applies.
 */
#include "dxtrade/wire_read.h"

#include <limits>

#include <fmt/format.h>

namespace quorvane::dxtrade {

std::string describe_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    // dump quotes and escapes the string; the replace handler substitutes invalid UTF-8 instead of
    // throwing.
    case Json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

std::optional<int64_t> json_to_int(const Json& value) {
    // nlohmann's integer test is also true for unsigned values, hence the exclusion. An unsigned
    // value is taken only up to INT64_MAX, so 2^63 is absent, as is a float such as 1.0.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    }
    return std::nullopt;
}

RecordFields::RecordFields(const Json& value, std::initializer_list<std::string_view> names,
                           std::string_view record_name) {
    for (std::string_view name : names) {
        // Names past MAX_FIELDS are dropped without an error.
        if (count_ == MAX_FIELDS) break;
        names_[count_++] = name;
    }
    if (value.is_object()) {
        // Keys not among the names are skipped; the search is linear over at most 16 names.
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < count_; ++i) {
                if (names_[i] == key) {
                    slots_[i] = &it.value();
                    break;
                }
            }
        }
    } else if (value.is_array()) {
        // An array may be shorter than the names, which leaves the trailing slots absent. It may
        // not be longer: five elements for four names fails.
        if (value.size() > count_) {
            fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
            return;
        }
        for (std::size_t i = 0; i < value.size(); ++i) slots_[i] = &value[i];
    } else {
        // Any other JSON type fails the whole record, e.g. "invalid type: integer `3`, expected
        // struct ShortLocateOrderWire".
        fail(fmt::format("invalid type: {}, expected struct {}", describe_json(value), record_name));
    }
}

const Json* RecordFields::raw(std::size_t i) const {
    const Json* v = slots_[i];
    // Null counts as absent for every getter.
    return (v == nullptr || v->is_null()) ? nullptr : v;
}

void RecordFields::fail(std::string message) {
    if (!error_) error_ = std::move(message);
}

void RecordFields::missing(std::size_t i) { fail(fmt::format("missing field `{}`", names_[i])); }

void RecordFields::wrong_type(std::size_t i, const Json& value, std::string_view expected) {
    if (error_) return;
    error_ = fmt::format("invalid type: {}, expected {} for `{}`", describe_json(value), expected, names_[i]);
}

std::optional<std::string> RecordFields::text(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
        wrong_type(i, *v, "a string");
        return std::nullopt;
    }
    return v->get_ref<const std::string&>();
}

std::optional<int64_t> RecordFields::integer(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    auto n = json_to_int(*v);
    // A float, or an unsigned value above INT64_MAX, is reported as expecting i64.
    if (!n) wrong_type(i, *v, "i64");
    return n;
}

std::optional<double> RecordFields::real(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    // Integers are accepted too and converted to double.
    if (!v->is_number()) {
        wrong_type(i, *v, "f64");
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<bool> RecordFields::boolean(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) {
        wrong_type(i, *v, "a boolean");
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<std::vector<std::string>> RecordFields::text_list(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    if (!v->is_array()) {
        wrong_type(i, *v, "a sequence");
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const Json& element : *v) {
        // One non-string element fails the whole list, and the error names that element's value,
        // not the list.
        if (!element.is_string()) {
            wrong_type(i, element, "a string");
            return std::nullopt;
        }
        out.push_back(element.get_ref<const std::string&>());
    }
    return out;
}

std::optional<std::unordered_map<std::string, std::string>> RecordFields::text_map(std::size_t i) {
    const Json* v = raw(i);
    if (v == nullptr) return std::nullopt;
    if (!v->is_object()) {
        wrong_type(i, *v, "a map");
        return std::nullopt;
    }
    std::unordered_map<std::string, std::string> out;
    for (auto it = v->begin(); it != v->end(); ++it) {
        // As with text_list, one non-string value fails the whole map.
        if (!it.value().is_string()) {
            wrong_type(i, it.value(), "a string");
            return std::nullopt;
        }
        out.emplace(it.key(), it.value().get_ref<const std::string&>());
    }
    return out;
}

}  // namespace quorvane::dxtrade
