/*
 * Encodes and decodes UTF-8 by hand. decode is the one check that is_valid and prefix_length loop
 * over, and a failed decode advances exactly one byte.
 */
#include "utf8/utf8.h"

namespace quorvane::utf8 {

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out: they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool decode(std::string_view text, std::size_t& pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    const std::size_t length = sequence_length(lead);
    if (length == 1) {
        cp = lead;
        ++pos;
        return true;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return false;
    }
    // Keeps the lead byte's payload bits with mask 0x1F, 0x0F or 0x07 for lengths 2 to 4. For C3
    // A9 that gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t MIN_FOR_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF (F4 90 80
    // 80 gives 0x110000) and surrogates.
    if (value < MIN_FOR_LENGTH[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return false;
    }
    cp = value;
    pos += length;
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC comes out as E2, 82, AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid(std::string_view text) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < text.size()) {
        if (!decode(text, pos, cp)) return false;
    }
    return true;
}

std::size_t prefix_length(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    char32_t cp = 0;
    // decode's result is ignored: a bad byte still advances pos by one and counts as one
    // character.
    for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) decode(text, pos, cp);
    return pos;
}

std::size_t last_char_start(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t start = text.size() - 1;
    // A well-formed character has at most three continuation bytes. For 61 C3 A9 the loop steps
    // from 2 back to 1.
    for (int steps = 0; steps < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++steps) {
        --start;
    }
    return start;
}

}  // namespace quorvane::utf8
