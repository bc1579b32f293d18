// Cell: one screen position. It holds the text shown there (one character
// plus any combining marks; a blank by default) and its colours and bold.
// The cell after a double-width character keeps a blank and is never
// written to the terminal on its own: the wide character covers it.
#pragma once

#include <string>

#include "term/color.h"
#include "term/style.h"

namespace quorvane::term {

struct Cell {
    std::string symbol = " ";
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;

    void set_style(const Style& style) {
        if (style.fg) fg = *style.fg;
        if (style.bg) bg = *style.bg;
        if (style.bold) bold = *style.bold;
    }
    Style style() const { return Style{fg, bg, bold}; }
    void reset() { *this = Cell{}; }

    // Every frame compares all cells with the previous frame's: the style
    // first, and one-byte symbols (most of them) without a string compare.
    bool operator==(const Cell& other) const {
        if (fg != other.fg || bg != other.bg || bold != other.bold) return false;
        if (symbol.size() != other.symbol.size()) return false;
        return symbol.size() == 1 ? symbol[0] == other.symbol[0] : symbol == other.symbol;
    }
};

}  // namespace quorvane::term
