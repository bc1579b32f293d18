#include "term/width.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

#include "utf8/utf8.h"

namespace quorvane::term {

namespace {

int lookup_width(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
    if (cp < 0x7f) return 1;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    return w < 0 ? 0 : (w > 2 ? 2 : w);
}

// The widths of the Basic Multilingual Plane, looked up once: every frame
// measures the same box-drawing lines, arrows and dashes again.
const std::array<uint8_t, 0x10000>& bmp_widths() {
    static const std::array<uint8_t, 0x10000> widths = [] {
        std::array<uint8_t, 0x10000> table{};
        for (char32_t cp = 0; cp < table.size(); ++cp) table[cp] = static_cast<uint8_t>(lookup_width(cp));
        return table;
    }();
    return widths;
}

}  // namespace

int char_width(char32_t cp) {
    if (cp < 0x10000) return bmp_widths()[cp];
    return lookup_width(cp);
}

size_t display_width(std::string_view text) {
    size_t width = 0;
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        // ASCII, most of what a frame shows: one column per printable byte.
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            width += byte >= 0x20 && byte < 0x7f ? 1 : 0;
            ++pos;
        } else if (utf8::decode(text, pos, cp)) {
            width += static_cast<size_t>(char_width(cp));
        }
    }
    return width;
}

}  // namespace quorvane::term
