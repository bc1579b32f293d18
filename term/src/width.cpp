#include "term/width.h"

#include <utf8proc.h>

namespace quorvane::term {

int char_width(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
    if (cp < 0x7f) return 1;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    return w < 0 ? 0 : (w > 2 ? 2 : w);
}

bool next_code_point(std::string_view text, size_t& pos, char32_t& cp) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    size_t len;
    char32_t value;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        value = lead & 0x07;
    } else {
        ++pos;
        return false;
    }
    if (pos + len > text.size()) {
        ++pos;
        return false;
    }
    for (size_t i = 1; i < len; ++i) {
        unsigned char c = byte(pos + i);
        if ((c & 0xc0) != 0x80) {
            ++pos;
            return false;
        }
        value = (value << 6) | (c & 0x3f);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    static constexpr char32_t MIN_FOR_LEN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MIN_FOR_LEN[len] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        ++pos;
        return false;
    }
    cp = value;
    pos += len;
    return true;
}

size_t display_width(std::string_view text) {
    size_t width = 0;
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        if (next_code_point(text, pos, cp)) width += static_cast<size_t>(char_width(cp));
    }
    return width;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

}  // namespace quorvane::term
