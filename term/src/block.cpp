/*
 * Computes and draws a Block's frame. inner() gives the area left for content inside the borders,
 * or below a title row when there are none. render() fills the area with the block style, then
 * draws border lines, corners and the title over it.
 */
#include "term/block.h"

namespace quorvane::term {

Rect Block::inner(const Rect& area) const {
    // With all borders one cell is taken from each side; a title then sits on the top border and
    // takes no extra row.
    if (borders == Borders::All) return area.inner(1, 1);
    if (title && area.height > 0) {
        return Rect{area.x, static_cast<uint16_t>(area.y + 1), area.width,
                    static_cast<uint16_t>(area.height - 1)};
    }
    return area;
}

void Block::render(const Rect& area, Buffer& buf) const {
    // Borders go where the area says even when part of it is outside the
    // buffer; drawing clips them cell by cell.
    if (area.intersection(buf.area()).is_empty()) return;
    buf.set_style(area, style);
    const uint16_t left = area.x;
    const uint16_t top = area.y;
    const uint16_t right = static_cast<uint16_t>(area.right() - 1);
    const uint16_t bottom = static_cast<uint16_t>(area.bottom() - 1);

    if (borders == Borders::All) {
        for (uint16_t x = left; x <= right; ++x) {
            buf.set_string(x, top, "─", border_style);
            buf.set_string(x, bottom, "─", border_style);
        }
        for (uint16_t y = top; y <= bottom; ++y) {
            buf.set_string(left, y, "│", border_style);
            buf.set_string(right, y, "│", border_style);
        }
        // Corners come last so they overwrite the ends of the lines laid down by the loops above.
        buf.set_string(left, top, "┌", border_style);
        buf.set_string(right, top, "┐", border_style);
        buf.set_string(left, bottom, "└", border_style);
        buf.set_string(right, bottom, "┘", border_style);
    }

    if (title) {
        if (borders == Borders::All) {
            // The title is cut to the width between the two corners, e.g. 3 cells for a 5-wide
            // area.
            if (area.width > 2) buf.set_line(static_cast<uint16_t>(left + 1), top, *title, area.width - 2u);
        } else {
            buf.set_line(left, top, *title, area.width);
        }
    }
}

}  // namespace quorvane::term
