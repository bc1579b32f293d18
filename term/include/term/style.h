// Style: foreground, background, bold, reverse video and underline, each
// optional. An unset member leaves whatever is underneath unchanged when the
// style is applied, so styles layer: a row style, then a cell style, then a
// highlight. Reverse and underline let a screen without colours still mark
// a selection or a heading.
#pragma once

#include <optional>

#include "term/color.h"

namespace quorvane::term {

struct Style {
    std::optional<Color> fg = std::nullopt;
    std::optional<Color> bg = std::nullopt;
    std::optional<bool> bold = std::nullopt;
    std::optional<bool> reverse = std::nullopt;
    std::optional<bool> underline = std::nullopt;

    // This style with every member that `other` sets taken from `other`.
    Style patch(const Style& other) const {
        Style out = *this;
        if (other.fg) out.fg = other.fg;
        if (other.bg) out.bg = other.bg;
        if (other.bold) out.bold = other.bold;
        if (other.reverse) out.reverse = other.reverse;
        if (other.underline) out.underline = other.underline;
        return out;
    }

    Style with_fg(Color color) const { Style s = *this; s.fg = color; return s; }
    Style with_bg(Color color) const { Style s = *this; s.bg = color; return s; }
    Style with_bold(bool on = true) const { Style s = *this; s.bold = on; return s; }
    Style with_reverse(bool on = true) const { Style s = *this; s.reverse = on; return s; }
    Style with_underline(bool on = true) const { Style s = *this; s.underline = on; return s; }

    bool operator==(const Style&) const = default;
};

}  // namespace quorvane::term
