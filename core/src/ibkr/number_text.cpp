/*
 * Parses TWS number text with no dependence on the process locale and no partial matches.
 * parse_real strips one sign and handles the inf/nan words itself, then checks the rest against a
 * strict decimal grammar. Only after that does it hand the whole text, sign included, to strtod in
 * a fixed "C" locale. parse_int32 screens out the sign forms that from_chars would mishandle and
 * needs the whole text consumed.
 */
#include "ibkr/number_text.h"

#include <locale.h>

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace quorvane::ibkr {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

// Digits with an optional fraction (at least one digit in all) and an
// optional exponent.
bool is_decimal(std::string_view text) {
    size_t pos = 0;
    size_t digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
    }
    // digits counts integer and fraction digits together, so ".5" and "7." pass while a lone "."
    // or "e5" fails here.
    if (digits == 0) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const size_t exponent_start = pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        // An "e" with no digits after it, as in "1e" or "1e+", fails rather than reading as 1.
        if (pos == exponent_start) return false;
    }
    // Any trailing character, a space included, rejects the text.
    return pos == text.size();
}

// strtod in the "C" locale, whatever locale the process runs in: correctly
// rounded, infinity on overflow, zero or a subnormal on underflow.
double c_locale_strtod(const std::string& text) {
    // Built once, on first use, and kept for the life of the process; with it strtod_l takes "."
    // as the decimal point even where the process locale uses ",".
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> parse_real(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // These words are matched here because is_decimal rejects them; "-INF" gives -HUGE_VAL.
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ignoring_case(body, "nan")) return negative ? -std::numeric_limits<double>::quiet_NaN()
                                                          : std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal(body)) return std::nullopt;
    // The text with its sign goes to strtod, which applies the sign itself; is_decimal has already
    // ensured strtod reads all of it.
    return c_locale_strtod(std::string(text));
}

std::optional<int32_t> parse_int32(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // from_chars takes a leading "-" itself but no "+", and nothing after a sign.
    if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+')) return std::nullopt;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text ("12a") or a value out of range ("2147483648") gives nothing.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace quorvane::ibkr
