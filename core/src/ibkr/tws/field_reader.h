// Typed reading of an incoming message's fields, one after the other, with
// the protocol's decoding rules: empty numbers read as 0 (or as "unset" for
// the fields that say so), TWS's sentinels for unset values, booleans as
// integers. The first fault (missing field, unparsable value, impossible
// count) is kept with the field's position and name; after it every read
// returns a zero value, so a decoder reads straight through and checks ok()
// once at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::tws {

class FieldReader {
public:
    // fields[0] is the message id; reading starts at fields[1].
    FieldReader(std::string_view message_name, std::vector<std::string_view> fields);

    bool ok() const { return !error_.has_value(); }
    const std::string& error() const { return *error_; }
    std::size_t remaining() const { return ok() ? fields_.size() - position_ : 0; }
    std::string_view message_name() const { return message_name_; }

    std::string text(std::string_view name);
    // Text that TWS may escape (see decode_tws_text).
    std::string tws_text(std::string_view name);
    int integer(std::string_view name);                     // empty: 0
    std::optional<int> integer_unset(std::string_view name);  // empty or MAXINT: absent
    int64_t long_integer(std::string_view name);            // empty: 0
    double real(std::string_view name);                     // empty: 0
    std::optional<double> real_unset(std::string_view name);  // empty or MAXDBL: absent
    double decimal(std::string_view name);                  // TWS's unset spellings: NaN
    bool boolean(std::string_view name);                    // integer != 0
    void skip(std::string_view name, std::size_t count = 1);

    // A count of entries of `fields_per_entry` fields each that must still
    // fit in the message; a negative count or one that does not fit is a
    // fault (it cannot be trusted to find the next field).
    int count(std::string_view name, std::size_t fields_per_entry);

    void fail(std::string reason);

private:
    // The next field, or nullopt (recording the fault) when there is none.
    std::optional<std::string_view> next(std::string_view name);
    void bad_value(std::string_view name, std::string_view kind, std::string_view raw);

    std::string_view message_name_;
    std::vector<std::string_view> fields_;
    std::size_t position_ = 1;
    std::optional<std::string> error_;
};

}  // namespace quorvane::tws
