/*
 * Formats numbers and text the way the simulated TWS writes them, and reads a client's message
 * fields back into typed values. The formatting functions stand alone. FieldReader holds a
 * reference to one message's field list, not a copy, so that vector must outlive the reader. Each
 * typed read goes through take, which advances one field and logs it. The first failure recorded
 * by fail turns every later read into a default.
 */
#include "tws/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

// The shared sentinel plus the two exponent spellings of the largest double, in lower and upper
// case.
bool is_unset_double_text(std::string_view text) {
    return text == UNSET_DOUBLE || text == "1.7976931348623157e+308" || text == "1.7976931348623157E+308";
}

// Decimals also treat empty text, the int and long sentinels and the smallest int64 as unset.
bool is_unset_decimal_text(std::string_view text) {
    return text.empty() || text == UNSET_INTEGER || text == UNSET_LONG || text == "-9223372036854775808" ||
           is_unset_double_text(text);
}

// Empty text reads as 0; a "+" sign, spaces or trailing characters make the parse fail.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    if (text.empty()) return 0;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text) {
    // from_chars accepts "inf" in any case and the finiteness check below then rejects it, so only
    // these two exact spellings yield infinities; NaN is always rejected.
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

void append_escape(std::string& out, unsigned unit) {
    char buffer[8];
    // Four lower-case hex digits, masked to 16 bits.
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFF);
    out += buffer;
}

}  // namespace

std::string java_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits and the decimal exponent, e.g. 1.2345e+02.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // atoi reads the exponent with its sign, e.g. "+03" as 3 and "-03" as -3.
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

    if (exponent >= -3 && exponent < 7) {
        if (exponent >= 0) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() < whole) digits.append(whole - digits.size(), '0');
            out += digits.substr(0, whole);
            out += '.';
            out += digits.size() > whole ? digits.substr(whole) : "0";
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    out += '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

std::string decimal_text(double value) {
    if (!std::isfinite(value)) return std::string(UNSET_DOUBLE);
    // Whole numbers below 1e15 print with no point, e.g. "-50"; others use the shortest fixed
    // form, e.g. 0.5 as "0.5". Non-finite values give the unset sentinel.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    (void)ec;
    return std::string(buffer, end);
}

std::string money_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string out = buffer;
    // Small negatives such as -0.004 round to "-0.00", which is shown as "0.00".
    if (out == "-0.00") out = "0.00";
    return out;
}

std::string escape_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Lead bit patterns 110, 1110 and 11110 give lengths 2, 3 and 4; any other lead, such as a
        // lone continuation byte, gives 0 and is treated as invalid.
        const std::size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        unsigned code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {  // not UTF-8: the byte as a Latin-1 character
            append_escape(out, lead);
            ++i;
            continue;
        }
        if (code > 0xFFFF) {
            code -= 0x10000;
            append_escape(out, 0xD800 + (code >> 10));
            append_escape(out, 0xDC00 + (code & 0x3FF));
        } else {
            append_escape(out, code);
        }
        i += length;
    }
    return out;
}

// ---------------------------------------------------------------- reading

FieldReader::FieldReader(const std::vector<std::string>& fields) : fields_(fields) {}

// Only the first problem is kept, so the message points at the first bad field.
void FieldReader::fail(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
}

// After a failure it returns null without advancing or recording, which makes every typed read
// return its default.
const std::string* FieldReader::take(std::string_view name) {
    if (!ok()) return nullptr;
    if (next_ >= fields_.size()) {
        fail("the message ends before field " + std::to_string(next_) + " (" + std::string(name) + ")");
        return nullptr;
    }
    const std::string& field = fields_[next_++];
    named_.emplace_back(std::string(name), field);
    return &field;
}

std::string FieldReader::text(std::string_view name) {
    const std::string* field = take(name);
    return field ? *field : std::string();
}

std::int64_t FieldReader::long_integer(std::string_view name) {
    const std::string* field = take(name);
    if (!field) return 0;
    auto value = parse_integer(*field);
    if (!value) {
        // next_ has already advanced, so next_ - 1 is the index of this field.
        fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is not an integer: \"" + *field + "\"");
        return 0;
    }
    return *value;
}

int FieldReader::integer(std::string_view name) {
    const std::int64_t value = long_integer(name);
    // Out-of-range values such as 3000000000 set the problem and read as 0.
    if (value < INT32_MIN || value > INT32_MAX) {
        fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is out of range");
        return 0;
    }
    return static_cast<int>(value);
}

std::optional<int> FieldReader::optional_integer(std::string_view name) {
    const std::string* field = take(name);
    // Empty text and the unset sentinel mean absence, not failure; a failed take also yields
    // nothing.
    if (!field || field->empty() || *field == UNSET_INTEGER) return std::nullopt;
    auto value = parse_integer(*field);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is not an integer: \"" + *field + "\"");
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<double> FieldReader::number(std::string_view name) {
    const std::string* field = take(name);
    if (!field || field->empty() || is_unset_double_text(*field)) return std::nullopt;
    auto value = parse_double(*field);
    // On a bad number the problem is set and the empty optional is returned.
    if (!value) fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is not a number: \"" + *field + "\"");
    return value;
}

std::optional<double> FieldReader::decimal(std::string_view name) {
    const std::string* field = take(name);
    if (!field || is_unset_decimal_text(*field)) return std::nullopt;
    auto value = parse_double(*field);
    // Infinities, which parse_double accepts, are rejected for decimals.
    if (!value || std::isinf(*value))
        fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is not a decimal: \"" + *field + "\"");
    return value;
}

bool FieldReader::boolean(std::string_view name) {
    const std::string* field = take(name);
    if (!field) return false;
    // Parsed as an integer, so empty text is false and "2" is true.
    auto value = parse_integer(*field);
    if (!value) {
        fail("field " + std::to_string(next_ - 1) + " (" + std::string(name) + ") is not a boolean: \"" + *field + "\"");
        return false;
    }
    return *value != 0;
}

void FieldReader::skip(std::string_view name, int count) {
    // Stops as soon as a read fails, so later fields are not logged.
    for (int i = 0; i < count && ok(); ++i) take(name);
}

void FieldReader::expect_end() {
    if (ok() && next_ < fields_.size())
        fail(std::to_string(fields_.size() - next_) + " field(s) left over after field " + std::to_string(next_ - 1));
}

}  // namespace quorvane::sim::tws
