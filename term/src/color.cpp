/*
 * Gives each Color a printable name, used where a buffer's styles are written out as text.
 */
#include "term/color.h"

namespace quorvane::term {

std::string_view color_name(Color color) {
    // Each name is the enumerator's own spelling.
    switch (color) {
        case Color::Reset: return "Reset";
        case Color::Black: return "Black";
        case Color::Red: return "Red";
        case Color::Green: return "Green";
        case Color::Yellow: return "Yellow";
        case Color::Blue: return "Blue";
        case Color::Magenta: return "Magenta";
        case Color::Cyan: return "Cyan";
        case Color::Gray: return "Gray";
        case Color::DarkGray: return "DarkGray";
        case Color::LightRed: return "LightRed";
        case Color::LightGreen: return "LightGreen";
        case Color::LightYellow: return "LightYellow";
        case Color::LightBlue: return "LightBlue";
        case Color::LightMagenta: return "LightMagenta";
        case Color::LightCyan: return "LightCyan";
        case Color::White: return "White";
    }
    // Returned for a value outside the listed enumerators, so naming a colour always yields some
    // text.
    return "?";
}

}  // namespace quorvane::term
