/*
 * Holds a rectangle of cells in row-major order and the operations that draw into it and compare
 * it. Text goes in through set_string, and set_line applies a Line's spans through it. A wide
 * character fills its first cell and blanks the cells it covers, while zero-width marks are
 * appended to the preceding cell. diff() walks the current and previous buffers in step and lists
 * the cells that must be re-sent, accounting for wide characters. lines() and PrintTo render the
 * contents as text.
 */
#include "term/buffer.h"

#include <algorithm>
#include <ostream>

#include "term/width.h"
#include "utf8/utf8.h"

namespace quorvane::term {

namespace {

// The width a cell's symbol takes on screen (at least 1: a cell is a cell).
size_t symbol_width(const Cell& cell) {
    if (cell.symbol.size() == 1) return 1;  // ASCII: the common case, no lookup
    return std::max<size_t>(1, display_width(cell.symbol));
}

}  // namespace

Buffer::Buffer(Rect area) : area_(area), content_(area.area()) {}

// Sized to the widest line in display cells and one row per line, both passed through
// Rect::clamp16.
Buffer Buffer::with_lines(const std::vector<std::string>& lines) {
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, display_width(line));
    Buffer buffer(Rect{0, 0, Rect::clamp16(static_cast<long>(width)),
                       Rect::clamp16(static_cast<long>(lines.size()))});
    for (size_t y = 0; y < lines.size() && y < buffer.area_.height; ++y) {
        buffer.set_string(0, static_cast<uint16_t>(y), lines[y], Style{});
    }
    return buffer;
}

Cell* Buffer::cell(uint16_t x, uint16_t y) {
    return area_.contains(x, y) ? &content_[index_of(x, y)] : nullptr;
}

const Cell* Buffer::cell(uint16_t x, uint16_t y) const {
    return area_.contains(x, y) ? &content_[index_of(x, y)] : nullptr;
}

// Coordinates outside the area read as a default Cell instead of failing.
const Cell& Buffer::at(uint16_t x, uint16_t y) const {
    static const Cell BLANK;
    const Cell* c = cell(x, y);
    return c ? *c : BLANK;
}

std::pair<uint16_t, uint16_t> Buffer::set_string(uint16_t x, uint16_t y, std::string_view text,
                                                  const Style& style, size_t max_width) {
    // A start outside the buffer writes nothing and returns the start unchanged.
    if (y < area_.y || y >= area_.bottom() || x < area_.x || x >= area_.right()) return {x, y};
    // The limit is the smaller of the caller's max_width and what is left of the row from x.
    size_t room = std::min<size_t>(max_width, size_t(area_.right() - x));
    uint16_t cx = x;
    Cell* last = nullptr;  // the cell that combining marks attach to
    size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        size_t start = pos;
        int w = 1;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // ASCII: no decoding, no width lookup
            cp = static_cast<unsigned char>(text[pos++]);
            // ASCII control characters take no cell and are skipped.
            if (cp < 0x20 || cp == 0x7f) continue;
        } else {
            if (!utf8::decode(text, pos, cp)) continue;  // invalid bytes are dropped
            if (cp < 0xa0) continue;                       // C1 controls
            w = char_width(cp);
        }
        // Zero-width code points join the last written cell; any that come before the first
        // written cell are dropped.
        if (w == 0) {
            if (last) last->symbol.append(text.substr(start, pos - start));
            continue;
        }
        // A character that does not fit stops the write, so a 2-wide character with 1 cell left
        // leaves that cell untouched.
        if (size_t(w) > room) break;
        Cell& target = content_[index_of(cx, y)];
        target.symbol.assign(text.substr(start, pos - start));
        target.set_style(style);
        last = &target;
        // The cells a wide character covers go blank in the same style.
        for (int i = 1; i < w; ++i) {
            Cell& covered = content_[index_of(static_cast<uint16_t>(cx + i), y)];
            covered.symbol = " ";
            covered.set_style(style);
        }
        // Example: writing 'a' then a 2-wide character from x=0 leaves cx at 3.
        cx = static_cast<uint16_t>(cx + w);
        room -= size_t(w);
    }
    // Returns the cell after the last one written, so a caller can continue on the same row.
    return {cx, y};
}

std::pair<uint16_t, uint16_t> Buffer::set_line(uint16_t x, uint16_t y, const Line& line,
                                                size_t max_width) {
    size_t remaining = max_width;
    uint16_t cx = x;
    for (const auto& span : line.spans) {
        if (remaining == 0) break;
        // The span's style is patched over the line's, so the span wins where both set a member.
        auto [nx, ny] = set_string(cx, y, span.text, line.style.patch(span.style), remaining);
        size_t used = size_t(nx - cx);
        remaining -= std::min(used, remaining);
        cx = nx;
        // A span with visible width that wrote nothing means nothing more fits, so later spans are
        // not tried.
        if (used == 0 && !span.text.empty() && display_width(span.text) > 0) break;  // clipped
    }
    return {cx, y};
}

void Buffer::set_style(const Rect& area, const Style& style) {
    Rect r = area.intersection(area_);
    if (r.width == 0 || r.height == 0) return;
    // Each member the style sets, row by row: every frame styles large areas.
    for (uint16_t y = r.y; y < r.bottom(); ++y) {
        Cell* const first = &content_[index_of(r.x, y)];
        Cell* const end = first + r.width;
        if (style.fg) for (Cell* c = first; c != end; ++c) c->fg = *style.fg;
        if (style.bg) for (Cell* c = first; c != end; ++c) c->bg = *style.bg;
        if (style.bold) for (Cell* c = first; c != end; ++c) c->bold = *style.bold;
        if (style.reverse) for (Cell* c = first; c != end; ++c) c->reverse = *style.reverse;
        if (style.underline) for (Cell* c = first; c != end; ++c) c->underline = *style.underline;
    }
}

void Buffer::reset() {
    for (auto& c : content_) c.reset();
}

// Old contents are not kept: every cell becomes a default Cell.
void Buffer::resize(Rect area) {
    area_ = area;
    content_.assign(area.area(), Cell{});
}

// Cells are matched by index; when the areas differ, each cell is compared with a blank one, so
// every non-blank cell is sent.
std::vector<CellUpdate> Buffer::diff(const Buffer& previous) const {
    static const Cell BLANK;
    const bool same_area = previous.area_ == area_;
    std::vector<CellUpdate> updates;
    // `to_skip`: cells still covered by the wide character just sent.
    // `invalidated`: cells that a wide character covered in either frame;
    // they must be re-sent even when unchanged, since the terminal drew over them.
    size_t to_skip = 0;
    size_t invalidated = 0;
    for (size_t i = 0; i < content_.size(); ++i) {
        const Cell& current = content_[i];
        const Cell& before = same_area ? previous.content_[i] : BLANK;
        if (to_skip == 0 && (current != before || invalidated > 0)) {
            updates.push_back(CellUpdate{static_cast<uint16_t>(area_.x + i % area_.width),
                                         static_cast<uint16_t>(area_.y + i / area_.width), &current});
        }
        size_t current_width = symbol_width(current);
        // Example: a 2-wide character at index i sets to_skip to 1, so the cell it covers at i+1
        // is not sent on its own.
        to_skip = to_skip > 0 ? to_skip - 1 : current_width - 1;
        size_t affected = std::max(current_width, symbol_width(before));
        // A 2-wide cell in either frame sets invalidated to 1, forcing the next cell out even when
        // equal; with only 1-wide cells it stays 0.
        invalidated = std::max(affected, invalidated) - 1;
    }
    return updates;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> out;
    for (uint16_t row = 0; row < area_.height; ++row) {
        std::string line;
        size_t skip = 0;
        for (uint16_t col = 0; col < area_.width; ++col) {
            // Indexes from the buffer's own origin, unlike the absolute coordinates taken by
            // cell() and at().
            const Cell& c = content_[size_t(row) * area_.width + col];
            if (skip > 0) {
                --skip;
                continue;
            }
            line += c.symbol;
            // Cells covered by a wide character are left out, so each line reads as the screen
            // shows it.
            skip = symbol_width(c) - 1;
        }
        out.push_back(std::move(line));
    }
    return out;
}

void PrintTo(const Buffer& buffer, std::ostream* os) {
    const Rect& a = buffer.area();
    *os << "Buffer {x=" << a.x << " y=" << a.y << " w=" << a.width << " h=" << a.height << "}\n";
    for (const auto& line : buffer.lines()) *os << "    \"" << line << "\"\n";
    // Style runs: print where the style changes, row by row.
    Cell def;
    // A style line is printed only where a cell's style differs from the previous cell in the row,
    // starting from the default style.
    for (uint16_t y = a.y; y < a.bottom(); ++y) {
        Style current = def.style();
        for (uint16_t x = a.x; x < a.right(); ++x) {
            Style s = buffer.at(x, y).style();
            if (s == current) continue;
            current = s;
            *os << "    x=" << x << " y=" << y << " fg=" << color_name(*s.fg)
                << " bg=" << color_name(*s.bg) << (*s.bold ? " bold" : "") << (s.reverse ? " reverse" : "")
                << (s.underline ? " underline" : "") << "\n";
        }
    }
}

}  // namespace quorvane::term
