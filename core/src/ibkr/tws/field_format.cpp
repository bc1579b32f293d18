/*
 * Turns doubles into the text TWS parses and screens text fields before they are sent. Both number
 * writers start from shortest_digits, which takes the shortest round-trip scientific form from
 * std::to_chars and splits it into sign, digit string and exponent. fixed_notation then places the
 * point, and format_double switches to d.ddde±XX outside exponents -4..15.
 */
#include "ibkr/tws/field_format.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace quorvane::tws {
namespace {

// The shortest round-trip digits of |value| and the decimal exponent of the
// first one: value = 0.d1d2... * 10^(exponent + 1).
struct Digits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Digits shortest_digits(double value) {
    char buffer[64];
    // For 150.25 to_chars writes "1.5025e+02", giving digits "15025" and exponent 2.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    Digits out;
    if (ec != std::errc()) return out;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (!text.empty() && text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') out.digits.push_back(c);
    }
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
    return out;
}

// Plain notation of the digits; `point_zero` adds ".0" to whole numbers.
std::string fixed_notation(const Digits& d, bool point_zero) {
    std::string out = d.negative ? "-" : "";
    // Below one, 0.0001 has digits "1" and exponent -4, so three zeros follow "0." before the
    // digits.
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return out;
    }
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    // All digits are whole here: 150.0 has digits "15" and exponent 2, so one zero pads it to
    // "150", and ".0" follows only if asked.
    if (d.digits.size() <= whole) {
        out += d.digits;
        out.append(whole - d.digits.size(), '0');
        if (point_zero) out += ".0";
    } else {
        out += d.digits.substr(0, whole);
        out += '.';
        out += d.digits.substr(whole);
    }
    return out;
}

}  // namespace

std::string format_double(double value) {
    const Digits d = shortest_digits(value);
    // This range matches repr(): 0.0001 (exponent -4) stays plain, while 1e-05 and 1e+16 take the
    // exponent form.
    if (d.exponent >= -4 && d.exponent < 16) return fixed_notation(d, true);
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    const int magnitude = std::abs(d.exponent);
    out += d.exponent < 0 ? "e-" : "e+";
    // The exponent always has at least two digits, so an exponent of -5 is written "e-05".
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

std::string format_decimal(double value) { return fixed_notation(shortest_digits(value), false); }

std::optional<std::size_t> first_unsendable_byte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Other control bytes, DEL and every byte above 0x7E end the scan at their position.
        if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r') continue;
        return i;
    }
    return std::nullopt;
}

}  // namespace quorvane::tws
