/*
 * Draws a table into a Buffer: an optional block, an optional header row, then as many body rows
 * as fit, scrolled so that the selected row stays in view. Columns come from exact lengths when
 * any are set, and otherwise from percentage widths of the space left after the gaps. Body rows
 * come from row_source, called once for each visible index up to row_count, or else from rows.
 * TableState carries the scroll offset and the selection between calls and is updated on each
 * render.
 */
#include "term/table.h"

#include <algorithm>

#include "term/paragraph.h"

namespace quorvane::term {

namespace {

struct Column {
    uint16_t x;
    uint16_t width;
};

// Exact lengths, clipped at the right edge.
std::vector<Column> length_layout(const Rect& inner, const std::vector<uint16_t>& lengths, uint16_t spacing) {
    std::vector<Column> columns;
    long x = inner.x;
    for (uint16_t length : lengths) {
        long start = std::min<long>(x, inner.right());
        // x advances by the unclipped length. At inner x 0 and width 20, lengths 10 and 10 with
        // spacing 2 give columns at 0 width 10 and at 12 width 8.
        long clipped = std::clamp<long>(length, 0, inner.right() - start);
        columns.push_back(Column{Rect::clamp16(start), Rect::clamp16(clipped)});
        x = start + length + spacing;
    }
    return columns;
}

std::vector<Column> column_layout(const Rect& inner, const std::vector<uint16_t>& widths,
                                  uint16_t spacing) {
    std::vector<Column> columns;
    if (widths.empty()) return columns;
    // Example: width 30 with widths 50 and 50 and spacing 2 leaves 28 cells, so the columns are 14
    // wide at x 0 and x 16.
    const long gaps = long{spacing} * long(widths.size() - 1);
    const long available = std::max(0L, long{inner.width} - gaps);
    long x = inner.x;
    for (uint16_t percent : widths) {
        // Rounds down; percentages that sum past 100 are clipped at the right edge.
        long w = long{percent} * available / 100;
        long start = std::min<long>(x, inner.right());
        long clipped = std::clamp<long>(w, 0, inner.right() - start);
        columns.push_back(Column{Rect::clamp16(start), Rect::clamp16(clipped)});
        x = start + w + spacing;
    }
    return columns;
}

void render_row(const Row& row, const std::vector<Column>& columns, const Rect& row_area,
                Buffer& buf) {
    buf.set_style(row_area, row.style);
    // Extra cells or extra columns are skipped.
    for (size_t i = 0; i < columns.size() && i < row.cells.size(); ++i) {
        render_line(row.cells[i], Rect{columns[i].x, row_area.y, columns[i].width, 1}, buf);
    }
}

}  // namespace

void Table::render(const Rect& area, Buffer& buf) const {
    // A fresh state each call, so scroll position and selection are not kept.
    TableState state;
    render(area, buf, state);
}

void Table::render(const Rect& area_in, Buffer& buf, TableState& state) const {
    const Rect area = area_in.intersection(buf.area());
    if (area.is_empty()) return;
    buf.set_style(area, style);
    Rect inner = area;
    if (block) {
        block->render(area_in, buf);
        inner = block->inner(area_in).intersection(buf.area());
    }
    if (inner.is_empty()) return;
    const auto columns = lengths.empty() ? column_layout(inner, widths, column_spacing)
                                         : length_layout(inner, lengths, column_spacing);

    Rect rows_area = inner;
    if (header) {
        render_row(*header, columns, Rect{inner.x, inner.y, inner.width, 1}, buf);
        // inner is non-empty here, so its height is at least 1 and the subtraction can't wrap.
        rows_area.y = static_cast<uint16_t>(rows_area.y + 1);
        rows_area.height = static_cast<uint16_t>(rows_area.height - 1);
    }

    // Scrolling: keep the selected row in view, moving as little as possible.
    const size_t count = row_source ? row_count : rows.size();
    const size_t visible = rows_area.height;
    // A selection past the end moves to the last row: selected 9 with 5 rows becomes 4.
    if (state.selected && count > 0 && *state.selected >= count) state.selected = count - 1;
    // Capped so the last page stays full: count 10, visible 4 and a stored offset 8 give 6.
    size_t offset = count > visible ? std::min(state.offset, count - visible) : 0;
    if (state.selected && count > 0 && visible > 0) {
        size_t sel = *state.selected;
        if (sel < offset) offset = sel;
        // Example: offset 0, visible 4 and sel 5 give offset 2, which puts the selection on the
        // bottom row.
        if (sel >= offset + visible) offset = sel + 1 - visible;
    }
    state.offset = offset;

    for (size_t i = 0; i < visible && offset + i < count; ++i) {
        const size_t index = offset + i;
        Rect row_area{rows_area.x, static_cast<uint16_t>(rows_area.y + i), rows_area.width, 1};
        if (row_source) render_row(row_source(index), columns, row_area, buf);
        else render_row(rows[index], columns, row_area, buf);
        // Applied after the row is drawn, so the highlight lies over the row's own style.
        if (state.selected == index) buf.set_style(row_area, highlight_style);
    }
}

}  // namespace quorvane::term
