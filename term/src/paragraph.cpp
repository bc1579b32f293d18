/*
 * Draws text lines into a Buffer. render_line places one line in a one-row area, shifted by the
 * line's own alignment or by the fallback. Paragraph::render fills the area with its style, draws
 * the optional block, then gives each row of the inner area one line and drops the lines that
 * don't fit.
 */
#include "term/paragraph.h"

namespace quorvane::term {

void render_line(const Line& line, const Rect& area, Buffer& buf, Alignment fallback) {
    if (area.is_empty()) return;
    const size_t width = line.width();
    size_t shift = 0;
    // A line as wide as the area or wider is not shifted. Centering a 10-wide line in 80 columns
    // shifts it by 35.
    if (width < area.width) {
        switch (line.alignment.value_or(fallback)) {
            case Alignment::Left: break;
            case Alignment::Center: shift = (area.width - width) / 2; break;
            case Alignment::Right: shift = area.width - width; break;
        }
    }
    buf.set_line(static_cast<uint16_t>(area.x + shift), area.y, line, area.width - shift);
}

void Paragraph::render(const Rect& area_in, Buffer& buf) const {
    const Rect area = area_in.intersection(buf.area());
    if (area.is_empty()) return;
    buf.set_style(area, style);
    Rect inner = area;
    if (block) {
        // The block gets the unclipped area, so its inner area is worked out from the full size
        // and only then clipped.
        block->render(area_in, buf);
        inner = block->inner(area_in).intersection(buf.area());
    }
    for (size_t i = 0; i < lines.size() && i < inner.height; ++i) {
        render_line(lines[i], Rect{inner.x, static_cast<uint16_t>(inner.y + i), inner.width, 1}, buf,
                    alignment);
    }
}

}  // namespace quorvane::term
