/*
 * Form-field helpers: trimming, strict number readers that check every character themselves before
 * handing the text to std::from_chars, and one-character UTF-8 editing.
 */
#include "text_input.h"

#include <charconv>

#include "utf8/utf8.h"

namespace quorvane::tui {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<double> parse_decimal(std::string_view text) {
    int digits = 0;
    int points = 0;
    for (char c : text) {
        if (is_digit(c)) ++digits;
        else if (c == '.') ++points;
        else return std::nullopt;
    }
    // Empty text stops here (digits is 0) before text.front() is read below, as do "." and
    // "1.2.3".
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0;
    // from_chars needs a digit before the point.
    std::string normalised = text.front() == '.' ? "0" + std::string(text) : std::string(text);
    auto [end, error] = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    // The whole normalised string must be consumed; ".5" becomes "0.5" and gives 0.5.
    if (error != std::errc() || end != normalised.data() + normalised.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> parse_int32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    // from_chars reads a "-" but no "+": hand it the sign it understands.
    const std::string digits = negative ? "-" + std::string(text) : std::string(text);
    int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits beyond the range, such as "2147483648", report result_out_of_range and give nothing.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void append_char(std::string& text, char32_t c) { utf8::append(text, c); }

void remove_last_char(std::string& text) {
    // On empty text this erases from 0, which removes nothing. For "aé" (61 C3 A9) it erases from
    // 1, so both bytes of é go.
    text.erase(utf8::last_char_start(text));
}

}  // namespace quorvane::tui
