// Theme: how the screen's colours reach the terminal. Every panel and popup
// is drawn in the dark palette; the chosen theme then restyles the finished
// frame cell by cell, so no drawing code needs to know which theme is on.
//   dark  - the palette as drawn (the default);
//   light - for light backgrounds: text on the terminal's own background
//           turns dark (no white or yellow on white);
//   mono  - no colours at all: backgrounds become reverse video, headings
//           are underlined and accents bold, so the selection, the badges
//           and the focused table stay visible. NO_COLOR selects it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "term/buffer.h"

namespace quorvane::tui {

enum class Theme { Dark, Light, Mono };

// "dark", "light" or "mono".
std::string_view theme_name(Theme theme);
// The theme of that exact name, or nothing.
std::optional<Theme> theme_from_name(std::string_view name);

// The theme in force and, when the configured name is unknown, the status
// line that says so.
struct ThemeChoice {
    Theme theme = Theme::Dark;
    std::optional<std::string> warning;
};

// From the configuration's `theme` (absent: dark) and the value of the
// NO_COLOR environment variable (nullptr when unset). NO_COLOR set and not
// empty gives mono whatever the file says; an unknown name gives dark.
ThemeChoice choose_theme(const std::optional<std::string>& configured, const char* no_color);

// Restyles every cell of a frame drawn in the dark palette for `theme`.
// Dark leaves the buffer as it is.
void apply_theme(term::Buffer& buf, Theme theme);

}  // namespace quorvane::tui
