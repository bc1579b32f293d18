#include "fit_text.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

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

size_t fixed_text_width(double value, int decimals) {
    const double magnitude = std::fabs(value);
    const double step = decimals == 1 ? 0.1 : 0.01;
    if (std::isfinite(value) && magnitude < 1e15) {
        const auto whole = static_cast<uint64_t>(magnitude);
        // A fraction that rounds up to the next whole number could add a
        // digit (9.996 -> "10.00"); below the last step it cannot.
        if (magnitude - static_cast<double>(whole) < 1.0 - step) {
            size_t digits = 1;
            for (uint64_t power = 10; power <= whole; power *= 10) ++digits;
            return (std::signbit(value) ? 1 : 0) + digits + 1 + size_t(decimals);
        }
    }
    char out[32];
    return decimals == 1 ? fmt::format_to_n(out, sizeof out, "{:.1f}", value).size
                         : fmt::format_to_n(out, sizeof out, "{:.2f}", value).size;
}

}  // namespace quorvane::tui
