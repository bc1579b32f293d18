#include "term/width.h"

#include <utf8proc.h>

#include "utf8/utf8.h"

namespace quorvane::term {

int char_width(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
    if (cp < 0x7f) return 1;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    return w < 0 ? 0 : (w > 2 ? 2 : w);
}

size_t display_width(std::string_view text) {
    size_t width = 0;
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        if (utf8::decode(text, pos, cp)) width += static_cast<size_t>(char_width(cp));
    }
    return width;
}

}  // namespace quorvane::term
