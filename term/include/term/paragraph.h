// Paragraph: lines of styled text, one per row from the top of the area,
// each cut at the right edge (no wrapping). Lines without an alignment of
// their own take the paragraph's.
#pragma once

#include <optional>
#include <vector>

#include "term/block.h"
#include "term/buffer.h"
#include "term/text.h"

namespace quorvane::term {

struct Paragraph {
    std::vector<Line> lines;
    std::optional<Block> block;
    // Patched over the whole area first; the lines' styles go on top.
    Style style;
    Alignment alignment = Alignment::Left;

    Paragraph() = default;
    explicit Paragraph(std::vector<Line> l) : lines(std::move(l)) {}
    explicit Paragraph(Line l) : lines{std::move(l)} {}

    Paragraph with_block(Block b) const { Paragraph p = *this; p.block = std::move(b); return p; }
    Paragraph with_style(Style s) const { Paragraph p = *this; p.style = s; return p; }
    Paragraph with_alignment(Alignment a) const { Paragraph p = *this; p.alignment = a; return p; }

    void render(const Rect& area, Buffer& buf) const;
};

// Draws one line into a one-row area honouring its alignment (or `fallback`).
void render_line(const Line& line, const Rect& area, Buffer& buf,
                 Alignment fallback = Alignment::Left);

}  // namespace quorvane::term
