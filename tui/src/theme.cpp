#include "theme.h"

#include <fmt/format.h>

namespace quorvane::tui {
namespace {

using term::Cell;
using term::Color;

// A foreground on the terminal's own (light) background. Light and white
// tones turn into dark ones; yellow, unreadable on white, becomes magenta
// (table headings); cyan, pale on white, becomes blue.
Color light_foreground(Color color) {
    switch (color) {
        case Color::White: return Color::Black;
        case Color::Gray: return Color::DarkGray;
        case Color::Yellow:
        case Color::LightYellow: return Color::Magenta;
        case Color::Cyan:
        case Color::LightCyan:
        case Color::LightBlue: return Color::Blue;
        case Color::LightRed: return Color::Red;
        case Color::LightGreen: return Color::Green;
        case Color::LightMagenta: return Color::Magenta;
        default: return color;
    }
}

void to_light(Cell& cell) {
    if (cell.bg == Color::Reset) {
        cell.fg = light_foreground(cell.fg);
    } else if (cell.bg == Color::White) {
        // A white patch (the text cursor) would vanish on a white terminal.
        cell.bg = Color::Black;
        if (cell.fg == Color::Black) cell.fg = Color::White;
    }
    // Other backgrounds carry their own contrast and stay.
}

void to_mono(Cell& cell) {
    if (cell.bg != Color::Reset) {
        // Badges, the selected row, the status message, chosen options and
        // the text cursor: all drawn on a background.
        cell.reverse = true;
    } else if (cell.fg == Color::Yellow) {
        // Table headings.
        cell.bold = true;
        cell.underline = true;
    } else if (cell.fg == Color::Cyan) {
        // Accents: the focused table's border, the hotkey legend, order
        // statuses; the active symbol (already bold) is underlined too.
        if (cell.bold) cell.underline = true;
        cell.bold = true;
    }
    cell.fg = Color::Reset;
    cell.bg = Color::Reset;
}

}  // namespace

std::string_view theme_name(Theme theme) {
    switch (theme) {
        case Theme::Dark: return "dark";
        case Theme::Light: return "light";
        case Theme::Mono: return "mono";
    }
    return "dark";
}

std::optional<Theme> theme_from_name(std::string_view name) {
    for (Theme theme : {Theme::Dark, Theme::Light, Theme::Mono}) {
        if (name == theme_name(theme)) return theme;
    }
    return std::nullopt;
}

ThemeChoice choose_theme(const std::optional<std::string>& configured, const char* no_color) {
    ThemeChoice choice;
    const bool colours_off = no_color != nullptr && *no_color != '\0';
    std::optional<Theme> named = configured ? theme_from_name(*configured) : Theme::Dark;
    choice.theme = colours_off ? Theme::Mono : named.value_or(Theme::Dark);
    if (!named) {
        choice.warning = fmt::format("Unknown theme \"{}\" — using {} (themes: dark, light, mono)", *configured,
                                     theme_name(choice.theme));
    }
    return choice;
}

void apply_theme(term::Buffer& buf, Theme theme) {
    if (theme == Theme::Dark) return;
    const term::Rect area = buf.area();
    for (uint16_t y = area.y; y < area.bottom(); ++y) {
        for (uint16_t x = area.x; x < area.right(); ++x) {
            Cell& cell = *buf.cell(x, y);
            if (theme == Theme::Light) to_light(cell);
            else to_mono(cell);
        }
    }
}

}  // namespace quorvane::tui
