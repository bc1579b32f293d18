// Buffer: a rectangle of cells that widgets draw into. The terminal keeps
// two of them, the frame on screen and the one being built, and sends only
// the difference (see diff() and ansi_writer.h).
//
// Drawing never fails: anything outside the buffer's area is clipped.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/cell.h"
#include "term/rect.h"
#include "term/style.h"
#include "term/text.h"

namespace quorvane::term {

// One cell to write at (x, y).
struct CellUpdate {
    uint16_t x;
    uint16_t y;
    const Cell* cell;
};

class Buffer {
public:
    Buffer() = default;
    // A buffer of blank, default-styled cells covering `area`.
    explicit Buffer(Rect area);

    // A buffer whose rows are the given texts, unstyled; the width is the
    // widest row's display width. Handy for expected screens in tests.
    static Buffer with_lines(const std::vector<std::string>& lines);

    const Rect& area() const { return area_; }
    const std::vector<Cell>& content() const { return content_; }

    // The cell at absolute (x, y), or nullptr outside the area.
    Cell* cell(uint16_t x, uint16_t y);
    const Cell* cell(uint16_t x, uint16_t y) const;
    // Checked access for tests; outside the area gives a static blank cell.
    const Cell& at(uint16_t x, uint16_t y) const;

    // Writes text from (x, y) rightwards, at most `max_width` cells and never
    // past the right edge. Control characters are skipped, combining marks
    // join the previous cell, a wide character that does not fit entirely is
    // not drawn. Returns the position after the last cell written.
    std::pair<uint16_t, uint16_t> set_string(uint16_t x, uint16_t y, std::string_view text,
                                             const Style& style, size_t max_width = SIZE_MAX);
    // The spans of a line, each span's style patched over the line's style.
    std::pair<uint16_t, uint16_t> set_line(uint16_t x, uint16_t y, const Line& line,
                                           size_t max_width);
    // Patches `style` over every cell of the area (clipped).
    void set_style(const Rect& area, const Style& style);

    // Blank, default-styled cells everywhere.
    void reset();
    // Changes the area; all cells become blank.
    void resize(Rect area);

    // Cells of this buffer that differ from `previous` (same area assumed),
    // in row-major order. The blank behind a wide character is skipped;
    // cells that a previous wide character covered are re-sent.
    std::vector<CellUpdate> diff(const Buffer& previous) const;

    // The rows as text (the blank behind a wide character left out).
    std::vector<std::string> lines() const;

    bool operator==(const Buffer&) const = default;

private:
    size_t index_of(uint16_t x, uint16_t y) const {
        return size_t(y - area_.y) * area_.width + size_t(x - area_.x);
    }

    Rect area_;
    std::vector<Cell> content_;
};

// GoogleTest printer: the rows as quoted text, then every run of cells with
// a non-default style ("x=3 y=0 fg=Red bold").
void PrintTo(const Buffer& buffer, std::ostream* os);

}  // namespace quorvane::term
