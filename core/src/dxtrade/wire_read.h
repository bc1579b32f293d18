// Typed reading of the push bodies' records. A record comes either as a JSON
// object (members in any order, unknown members skipped) or as a JSON array
// of the member values in declared order. "int" is a JSON integer that fits
// 64 signed bits, "real" any JSON number, "text" a JSON string; null counts
// as absent. Keys given twice never reach here: the envelope parser marks
// such a body as unreadable (see envelope.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvane/error.h"
#include "quorvane/types.h"

namespace quorvane::dxtrade {

// How a JSON value is named in error texts: `string "abc"`, `integer `3``,
// `floating point `1.5``, `boolean `true``, `map`, `sequence`, `null`.
std::string describe_json(const Json& value);

// Reads one record's members. Getters return absent for an absent or null
// member; a member of the wrong type records the first error and also
// returns absent, so a reader can fetch everything and check ok() once.
class RecordFields {
public:
    static constexpr std::size_t MAX_FIELDS = 16;

    // names: the members in declared (array) order, at most MAX_FIELDS.
    RecordFields(const Json& value, std::initializer_list<std::string_view> names,
                 std::string_view record_name);

    bool ok() const { return !error_.has_value(); }
    const std::string& error() const { return *error_; }

    // The raw member i (never null), or nullptr when absent or null.
    const Json* raw(std::size_t i) const;
    // The raw member i with null kept: nullptr only when absent.
    const Json* raw_with_null(std::size_t i) const { return slots_[i]; }

    std::optional<std::string> text(std::size_t i);
    std::optional<int64_t> integer(std::size_t i);
    std::optional<double> real(std::size_t i);
    std::optional<bool> boolean(std::size_t i);
    std::optional<std::vector<std::string>> text_list(std::size_t i);
    std::optional<std::unordered_map<std::string, std::string>> text_map(std::size_t i);

    // Records a failure found by the caller (a required member, a nested
    // record); the first one is kept.
    void fail(std::string message);
    void missing(std::size_t i);

private:
    void wrong_type(std::size_t i, const Json& value, std::string_view expected);

    const Json* slots_[MAX_FIELDS] = {};
    std::string_view names_[MAX_FIELDS] = {};
    std::size_t count_ = 0;
    std::optional<std::string> error_;
};

// "int": a JSON integer within 64 signed bits; fractions and exponents fail.
std::optional<int64_t> json_to_int(const Json& value);

}  // namespace quorvane::dxtrade
