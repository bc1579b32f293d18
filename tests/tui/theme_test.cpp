// Themes: which one is in force (the configuration, NO_COLOR, unknown
// names) and what each does to a drawn cell.
#include "theme.h"

#include <gtest/gtest.h>

namespace quorvane::tui {
namespace {

using term::Color;
using term::Style;

// Table of configured theme name and NO_COLOR value against the chosen theme and the warning. A
// NO_COLOR that is null or empty leaves the file's choice in force, and any other value forces
// Mono. An unknown or miscased name falls back to Dark, or to Mono under NO_COLOR, and the warning
// names the theme actually used.
TEST(ThemeTest, ChoiceFromTheFileAndNoColor) {
    struct Case {
        std::optional<std::string> configured;
        const char* no_color;
        Theme theme;
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, Theme::Dark, std::nullopt},
        {"dark", nullptr, Theme::Dark, std::nullopt},
        {"light", nullptr, Theme::Light, std::nullopt},
        {"mono", nullptr, Theme::Mono, std::nullopt},
        // NO_COLOR set and not empty: mono whatever the file says.
        {"light", "1", Theme::Mono, std::nullopt},
        {std::nullopt, "yes", Theme::Mono, std::nullopt},
        // Set but empty counts as unset.
        {"light", "", Theme::Light, std::nullopt},
        // Names are exact.
        {"Light", nullptr, Theme::Dark, "Unknown theme \"Light\" — using dark (themes: dark, light, mono)"},
        {"solarized", nullptr, Theme::Dark, "Unknown theme \"solarized\" — using dark (themes: dark, light, mono)"},
        {"", nullptr, Theme::Dark, "Unknown theme \"\" — using dark (themes: dark, light, mono)"},
        // The unknown name is still reported when NO_COLOR decides.
        {"solarized", "1", Theme::Mono, "Unknown theme \"solarized\" — using mono (themes: dark, light, mono)"},
    };
    for (const Case& c : cases) {
        const ThemeChoice choice = choose_theme(c.configured, c.no_color);
        // Label for the failure output, since every case is checked inside one test.
        const std::string name = c.configured.value_or("(none)") + " / " + (c.no_color ? c.no_color : "(unset)");
        EXPECT_EQ(choice.theme, c.theme) << name;
        EXPECT_EQ(choice.warning, c.warning) << name;
    }
    // theme_name and theme_from_name must round-trip for each of the three themes.
    for (Theme theme : {Theme::Dark, Theme::Light, Theme::Mono}) {
        EXPECT_EQ(theme_from_name(theme_name(theme)), theme);
    }
}

// One cell drawn in `style`, restyled by `theme`.
Style themed(Style style, Theme theme) {
    // A one-cell buffer is enough: apply_theme restyles the buffer it is given, so the result is
    // read back from cell (0, 0).
    term::Buffer buf(term::Rect{0, 0, 1, 1});
    buf.set_string(0, 0, "x", style);
    apply_theme(buf, theme);
    return buf.at(0, 0).style();
}

// Each row gives a style as drawn and what Light and Mono must turn it into; Dark must leave every
// style unchanged. Light swaps the foregrounds meant for a dark background (White to Black, Gray
// to DarkGray, Yellow to Magenta, Cyan to Blue), keeps Red and coloured backgrounds, and flips the
// text cursor. Mono drops every colour and keeps emphasis through bold and the further Style
// fields.
TEST(ThemeTest, WhatEachThemeMakesOfACell) {
    const Style plain{Color::Reset, Color::Reset, false};
    struct Case {
        const char* what;
        Style drawn;
        Style light;
        Style mono;
    };
    const Case cases[] = {
        {"default text", plain, plain, plain},
        {"values, White bold", Style{Color::White, Color::Reset, true}, Style{Color::Black, Color::Reset, true},
         Style{Color::Reset, Color::Reset, true}},
        {"labels and borders, Gray", Style{Color::Gray, Color::Reset, false},
         Style{Color::DarkGray, Color::Reset, false}, plain},
        {"table headings, Yellow bold", Style{Color::Yellow, Color::Reset, true},
         Style{Color::Magenta, Color::Reset, true}, Style{Color::Reset, Color::Reset, true, std::nullopt, true}},
        {"focused border, Cyan", Style{Color::Cyan, Color::Reset, false}, Style{Color::Blue, Color::Reset, false},
         Style{Color::Reset, Color::Reset, true}},
        {"active symbol, Cyan bold", Style{Color::Cyan, Color::Reset, true}, Style{Color::Blue, Color::Reset, true},
         Style{Color::Reset, Color::Reset, true, std::nullopt, true}},
        {"loss, Red bold", Style{Color::Red, Color::Reset, true}, Style{Color::Red, Color::Reset, true},
         Style{Color::Reset, Color::Reset, true}},
        {"selected row, White on Blue", Style{Color::White, Color::Blue, true}, Style{Color::White, Color::Blue, true},
         Style{Color::Reset, Color::Reset, true, true}},
        {"badge, Black on Green", Style{Color::Black, Color::Green, true}, Style{Color::Black, Color::Green, true},
         Style{Color::Reset, Color::Reset, true, true}},
        {"status, White on DarkGray", Style{Color::White, Color::DarkGray, false},
         Style{Color::White, Color::DarkGray, false}, Style{Color::Reset, Color::Reset, false, true}},
        {"text cursor, Black on White", Style{Color::Black, Color::White, true},
         Style{Color::White, Color::Black, true}, Style{Color::Reset, Color::Reset, true, true}},
    };
    // Every case runs under all three themes, with the row name in the failure output.
    for (const Case& c : cases) {
        EXPECT_EQ(themed(c.drawn, Theme::Dark), c.drawn) << c.what;
        EXPECT_EQ(themed(c.drawn, Theme::Light), c.light) << c.what;
        EXPECT_EQ(themed(c.drawn, Theme::Mono), c.mono) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::tui
