// Block: a box drawn around an area, with an optional title on its top
// border, starting one cell in from the left corner. Other widgets draw
// inside block.inner(area).
#pragma once

#include <optional>

#include "term/buffer.h"
#include "term/text.h"

namespace quorvane::term {

enum class Borders { None, All };

struct Block {
    Borders borders = Borders::None;
    Style border_style;
    std::optional<Line> title;
    // Patched over the whole area before the borders are drawn.
    Style style;

    static Block bordered() {
        Block b;
        b.borders = Borders::All;
        return b;
    }
    Block with_border_style(Style s) const { Block b = *this; b.border_style = s; return b; }
    Block with_title(Line t) const { Block b = *this; b.title = std::move(t); return b; }
    Block with_style(Style s) const { Block b = *this; b.style = s; return b; }

    // The area left for content: inside the borders, or below the title
    // line when there are no borders but a title.
    Rect inner(const Rect& area) const;

    void render(const Rect& area, Buffer& buf) const;
};

}  // namespace quorvane::term
