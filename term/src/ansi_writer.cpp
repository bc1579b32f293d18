/*
 * Turns a list of changed cells into the bytes that redraw them. For each update it moves the
 * cursor only when the cell is not where the previous write left it. It then emits one SGR
 * sequence with just the attributes that differ from what the terminal has, and writes the symbol.
 * The terminal's attributes are tracked in an Attrs value that starts at the default and is put
 * back to the default at the end, so each call can assume defaults on entry.
 */
#include "term/ansi_writer.h"

#include <fmt/format.h>

#include "term/width.h"

namespace quorvane::term {

namespace {

// ANSI colour index 0-15 of a named colour; -1 for Reset.
int ansi_index(Color color) {
    // Indices 0-7 are the normal colours and 8-15 the bright ones; fg_code and bg_code rely on
    // this split.
    switch (color) {
        case Color::Reset: return -1;
        case Color::Black: return 0;
        case Color::Red: return 1;
        case Color::Green: return 2;
        case Color::Yellow: return 3;
        case Color::Blue: return 4;
        case Color::Magenta: return 5;
        case Color::Cyan: return 6;
        case Color::Gray: return 7;
        case Color::DarkGray: return 8;
        case Color::LightRed: return 9;
        case Color::LightGreen: return 10;
        case Color::LightYellow: return 11;
        case Color::LightBlue: return 12;
        case Color::LightMagenta: return 13;
        case Color::LightCyan: return 14;
        case Color::White: return 15;
    }
    // Reached only for a value not among the listed enumerators, which is then treated like Reset.
    return -1;
}

int fg_code(Color color) {
    int i = ansi_index(color);
    if (i < 0) return 39;
    // Example: LightRed is index 9, giving 90 + 1 = 91; Red is 1, giving 31; Reset (-1) gives 39,
    // the default foreground.
    return i < 8 ? 30 + i : 90 + (i - 8);
}

int bg_code(Color color) {
    int i = ansi_index(color);
    if (i < 0) return 49;
    // Same split for backgrounds: Blue (4) gives 44, White (15) gives 107, Reset gives 49.
    return i < 8 ? 40 + i : 100 + (i - 8);
}

// The attributes the terminal is currently drawing with; all defaults matches the state after SGR
// 0.
struct Attrs {
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const Attrs&) const = default;
};

// One SGR sequence changing `from` into `to`.
void append_sgr(const Attrs& from, const Attrs& to, std::string& out) {
    // Only differing members are emitted, e.g. from defaults to bold with fg Red gives ESC[1;31m;
    // the caller only calls this when the two differ, so the list is never empty.
    fmt::memory_buffer params;
    auto add = [&](int code) {
        if (params.size() > 0) params.push_back(';');
        fmt::format_to(std::back_inserter(params), "{}", code);
    };
    if (from.bold != to.bold) add(to.bold ? 1 : 22);
    if (from.underline != to.underline) add(to.underline ? 4 : 24);
    if (from.reverse != to.reverse) add(to.reverse ? 7 : 27);
    if (from.fg != to.fg) add(fg_code(to.fg));
    if (from.bg != to.bg) add(bg_code(to.bg));
    out += "\x1b[";
    out.append(params.data(), params.size());
    out += 'm';
}

}  // namespace

void encode_updates(const std::vector<CellUpdate>& updates, std::string& out) {
    if (updates.empty()) return;
    Attrs attrs;  // the attributes the terminal has between frames: the default
    bool cursor_known = false;
    uint16_t cx = 0;
    uint16_t cy = 0;
    for (const auto& u : updates) {
        if (!cursor_known || cy != u.y || cx != u.x) {
            // Example: after a write at x=3 the cursor sits at 4, so an update at x=7 on the same
            // row moves with ESC[3C instead of an absolute move.
            if (cursor_known && cy == u.y && u.x > cx && u.x - cx <= 4) {
                // A short forward jump on the same row: "\x1b[nC" beats a full move.
                fmt::format_to(std::back_inserter(out), "\x1b[{}C", u.x - cx);
            } else {
                // Terminal rows and columns are 1-based, hence the +1 on both.
                fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", u.y + 1, u.x + 1);
            }
        }
        Attrs want{u.cell->fg, u.cell->bg, u.cell->bold, u.cell->reverse, u.cell->underline};
        if (want != attrs) {
            append_sgr(attrs, want, out);
            attrs = want;
        }
        out += u.cell->symbol;
        cursor_known = true;
        cy = u.y;
        // Must match how far the terminal advanced the cursor: a wide character moves it two
        // columns, so the next adjacent cell needs no move.
        const size_t width = u.cell->symbol.size() == 1 ? 1 : std::max<size_t>(1, display_width(u.cell->symbol));
        cx = static_cast<uint16_t>(u.x + width);
    }
    // Leaves the terminal in default attributes between frames, which is what `attrs` assumes at
    // the start of the next call.
    if (attrs != Attrs{}) out += "\x1b[0m";
}

}  // namespace quorvane::term
