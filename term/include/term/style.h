// Style: foreground, background and bold, each optional. An unset member
// leaves whatever is underneath unchanged when the style is applied, so
// styles layer: a row style, then a cell style, then a highlight.
#pragma once

#include <optional>

#include "term/color.h"

namespace quorvane::term {

struct Style {
    std::optional<Color> fg = std::nullopt;
    std::optional<Color> bg = std::nullopt;
    std::optional<bool> bold = std::nullopt;

    // This style with every member that `other` sets taken from `other`.
    Style patch(const Style& other) const {
        Style out = *this;
        if (other.fg) out.fg = other.fg;
        if (other.bg) out.bg = other.bg;
        if (other.bold) out.bold = other.bold;
        return out;
    }

    Style with_fg(Color color) const { Style s = *this; s.fg = color; return s; }
    Style with_bg(Color color) const { Style s = *this; s.bg = color; return s; }
    Style with_bold(bool on = true) const { Style s = *this; s.bold = on; return s; }

    bool operator==(const Style&) const = default;
};

}  // namespace quorvane::term
