/*
 * Reads typed values out of a split message, one field after another, for the decoders. Each typed
 * reader takes its field through next(), which advances position_ and records a fault when the
 * fields run out. parse_whole then demands that the whole field parse, with plain_decimal as a
 * fast path for doubles. Faults go through bad_value() into fail(), which keeps only the first, so
 * the message name and the earliest failing position survive any later failures.
 */
#include "ibkr/tws/field_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"

namespace quorvane::tws {
namespace {

// Succeeds only when from_chars consumes every byte, so "12x" or "12 " are refused rather than
// read as 12.
template <typename T>
std::optional<T> parse_whole(std::string_view raw) {
    T value{};
    const char* end = raw.data() + raw.size();
    const auto [ptr, ec] = std::from_chars(raw.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Most numbers TWS sends are plain decimals: "186.25", "100", "-0.5", "0.0".
// With at most 2^53 as the digits read as one integer and at most 22 digits
// after the point, both that integer and the power of ten are exact doubles,
// and one division rounds correctly: the same value from_chars gives, at a
// fraction of its cost. Anything else (exponents, "Infinity", long digit
// runs, a missing digit around the point) is left to from_chars.
std::optional<double> plain_decimal(std::string_view raw) {
    static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t EXACT = uint64_t{1} << 53;
    std::size_t i = 0;
    const bool negative = !raw.empty() && raw[0] == '-';
    if (negative) ++i;
    uint64_t digits = 0;
    std::size_t whole = 0, fraction = 0;
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i, ++whole) {
        digits = digits * 10 + static_cast<uint64_t>(raw[i] - '0');
        // Stopping above 2^53 keeps digits exact as a double and leaves room for the next digits *
        // 10 in uint64_t.
        if (digits > EXACT) return std::nullopt;
    }
    // A leading point (".5") or a bare "-" has no whole digits and falls through to from_chars.
    if (whole == 0) return std::nullopt;
    if (i < raw.size() && raw[i] == '.') {
        for (++i; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i, ++fraction) {
            digits = digits * 10 + static_cast<uint64_t>(raw[i] - '0');
            // fraction counts the digits already taken, so the 23rd fraction digit is refused and
            // POWERS[22] is the largest divisor used.
            if (digits > EXACT || fraction >= 22) return std::nullopt;
        }
        if (fraction == 0) return std::nullopt;
    }
    if (i != raw.size()) return std::nullopt;
    // For "186.25": digits 18625, fraction 2, and 18625 / 1e2 = 186.25.
    const double value = static_cast<double>(digits) / POWERS[fraction];
    return negative ? -value : value;
}

template <>
std::optional<double> parse_whole<double>(std::string_view raw) {
    if (const auto value = plain_decimal(raw)) return value;
    double value = 0.0;
    const char* end = raw.data() + raw.size();
    const auto [ptr, ec] = std::from_chars(raw.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

FieldReader::FieldReader(std::string_view message_name, std::vector<std::string_view> fields)
    : message_name_(message_name), fields_(std::move(fields)) {}

void FieldReader::fail(std::string reason) {
    // Only the first fault is kept; later ones, often caused by it, are dropped.
    if (!error_) error_ = fmt::format("{} {}", message_name_, reason);
}

void FieldReader::bad_value(std::string_view name, std::string_view kind, std::string_view raw) {
    constexpr std::size_t SHOWN = 40;
    std::string shown = debug_form(raw.substr(0, SHOWN));
    if (raw.size() > SHOWN) shown += "...";
    // next() has already moved past the field, so position_ - 1 is its index.
    fail(fmt::format("field {} ({}): not {}: {}", position_ - 1, name, kind, shown));
}

std::optional<std::string_view> FieldReader::next(std::string_view name) {
    // After a fault no field is consumed, and every typed reader returns its zero value.
    if (error_) return std::nullopt;
    if (position_ >= fields_.size()) {
        fail(fmt::format("ends before field {} ({})", position_, name));
        return std::nullopt;
    }
    return fields_[position_++];
}

std::string FieldReader::text(std::string_view name) {
    const auto raw = next(name);
    return raw ? std::string(*raw) : std::string();
}

std::string FieldReader::tws_text(std::string_view name) {
    const auto raw = next(name);
    return raw ? decode_tws_text(*raw) : std::string();
}

int FieldReader::integer(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return 0;
    const auto value = parse_whole<int>(*raw);
    // An unparsable field is a fault but still yields 0, so the caller keeps reading and checks
    // ok() once.
    if (!value) bad_value(name, "an integer", *raw);
    return value.value_or(0);
}

std::optional<int> FieldReader::integer_unset(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return std::nullopt;
    const auto value = parse_whole<int>(*raw);
    if (!value) bad_value(name, "an integer", *raw);
    // A bad value and TWS's unset integer both come back absent; only the bad value is also a
    // fault.
    if (!value || *value == UNSET_INTEGER) return std::nullopt;
    return value;
}

int64_t FieldReader::long_integer(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return 0;
    const auto value = parse_whole<int64_t>(*raw);
    if (!value) bad_value(name, "an integer", *raw);
    return value.value_or(0);
}

double FieldReader::real(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return 0.0;
    const auto value = parse_whole<double>(*raw);
    if (!value) bad_value(name, "a number", *raw);
    return value.value_or(0.0);
}

std::optional<double> FieldReader::real_unset(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return std::nullopt;
    const auto value = parse_whole<double>(*raw);
    if (!value) bad_value(name, "a number", *raw);
    if (!value || *value == UNSET_DOUBLE) return std::nullopt;
    return value;
}

double FieldReader::decimal(std::string_view name) {
    constexpr double NOT_SET = std::numeric_limits<double>::quiet_NaN();
    const auto raw = next(name);
    // A missing field reads 0.0, not NaN; next() has already recorded the fault.
    if (!raw) return 0.0;
    // These are the largest 32-bit and 64-bit integers and the smallest 64-bit one, matched only
    // as these exact spellings; an empty field is unset too.
    if (raw->empty() || *raw == "2147483647" || *raw == "9223372036854775807" || *raw == "-9223372036854775808") {
        return NOT_SET;
    }
    const auto value = parse_whole<double>(*raw);
    if (!value) {
        bad_value(name, "a decimal", *raw);
        return 0.0;
    }
    return *value == UNSET_DOUBLE ? NOT_SET : *value;
}

bool FieldReader::boolean(std::string_view name) {
    const auto raw = next(name);
    if (!raw || raw->empty()) return false;
    // Any integer other than 0 is true; text such as "true" is a fault and reads false.
    const auto value = parse_whole<int64_t>(*raw);
    if (!value) bad_value(name, "a boolean", *raw);
    return value.value_or(0) != 0;
}

void FieldReader::skip(std::string_view name, std::size_t count) {
    // Stops at the first missing field, so a short message records one fault rather than one per
    // skipped field.
    for (std::size_t i = 0; i < count && ok(); ++i) next(name);
}

int FieldReader::count(std::string_view name, std::size_t fields_per_entry) {
    const int n = integer(name);
    if (!ok()) return 0;
    const std::size_t left = fields_.size() - position_;
    // Comparing against left / fields_per_entry avoids multiplying n: with 7 fields left and 3 per
    // entry, at most 2 entries fit.
    if (n < 0 || static_cast<std::size_t>(n) > left / fields_per_entry) {
        fail(fmt::format("field {} ({}): count {} does not fit the {} fields left", position_ - 1, name, n, left));
        return 0;
    }
    return n;
}

}  // namespace quorvane::tws
