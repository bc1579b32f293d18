#include "fit_text.h"

#include "term/width.h"
#include "utf8/utf8.h"

namespace quorvane::tui {

std::string fit_with_ellipsis(std::string_view text, size_t width) {
    if (term::display_width(text) <= width) return std::string(text);
    if (width == 0) return {};
    std::string out;
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        char32_t cp = 0;
        if (!utf8::decode(text, pos, cp)) continue;  // invalid bytes take no cell and are left out
        const size_t w = size_t(term::char_width(cp));
        if (used + w > width - 1) break;
        out.append(text.substr(start, pos - start));
        used += w;
    }
    return out + "…";
}

}  // namespace quorvane::tui
