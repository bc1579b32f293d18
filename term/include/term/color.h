// Color: the sixteen named ANSI colours plus Reset, the terminal's default.
// The names follow the usual toolkit convention: Gray is ANSI 7 (normal
// white), DarkGray is ANSI 8 (bright black), White is ANSI 15.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane::term {

enum class Color : uint8_t {
    Reset,
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    Gray,
    DarkGray,
    LightRed,
    LightGreen,
    LightYellow,
    LightBlue,
    LightMagenta,
    LightCyan,
    White,
};

// The colour's name as written above ("DarkGray"); used by test printers.
std::string_view color_name(Color color);

}  // namespace quorvane::term
