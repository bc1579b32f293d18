// Drawing one frame of the full-screen interface from the App: header,
// metrics, active symbol and hotkey legend, Positions and Orders tables,
// footer, and the popup of the current mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app.h"
#include "term/color.h"
#include "term/frame.h"
#include "term/rect.h"

namespace quorvane::tui {

// "{:.2}" of the value, or "--" when absent.
std::string fmt_value(std::optional<double> value);

struct ColoredText {
    std::string text;
    term::Color color;
};
// fmt_value plus a colour: Green for zero or more, Red for negative or NaN,
// DarkGray when absent.
ColoredText fmt_colored(std::optional<double> value);

// A w x h rectangle (clipped to r) centred in r.
term::Rect popup_rect(uint16_t width, uint16_t height, const term::Rect& r);

// The hotkey legend's short form of a key text: "Shift+C" -> "S-C".
std::string short_key(const std::string& key);
// The hotkey legend's label of a binding: "buy×2", "sell×1", "½close", "close".
std::string action_label(const HotkeyBinding& binding);

// Draws the whole frame. Only the table view states of `app` change.
void render(term::Frame& frame, App& app);

}  // namespace quorvane::tui
