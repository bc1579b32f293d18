// Cell: one screen position. It holds the text shown there (one character
// plus any combining marks; a blank by default), its colours and its
// attributes (bold, reverse video, underline).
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
    bool reverse = false;
    bool underline = false;

    void set_style(const Style& style) {
        if (style.fg) fg = *style.fg;
        if (style.bg) bg = *style.bg;
        if (style.bold) bold = *style.bold;
        if (style.reverse) reverse = *style.reverse;
        if (style.underline) underline = *style.underline;
    }
    // Colours and bold are always set; reverse and underline only when on,
    // so a cell without them reads as the plain three-member style.
    Style style() const {
        Style s{fg, bg, bold};
        if (reverse) s.reverse = true;
        if (underline) s.underline = true;
        return s;
    }
    void reset() { *this = Cell{}; }

    // Every frame compares all cells with the previous frame's: the style
    // first, and one-byte symbols (most of them) without a string compare.
    bool operator==(const Cell& other) const {
        if (fg != other.fg || bg != other.bg || bold != other.bold || reverse != other.reverse ||
            underline != other.underline) {
            return false;
        }
        if (symbol.size() != other.symbol.size()) return false;
        return symbol.size() == 1 ? symbol[0] == other.symbol[0] : symbol == other.symbol;
    }
};

}  // namespace quorvane::term
