// Configurable hotkeys: the key texts of config.hotkeys ("Shift+C",
// "Alt+1") matched against key presses, and the four actions they run on
// the active symbol (limit buy, limit sell, close half, close position).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "term/key_event.h"

namespace quorvane::tui {

// A key text parsed into its modifier set and key code.
struct ParsedHotkey {
    uint8_t modifiers = term::NONE;
    term::KeyCode code;

    bool operator==(const ParsedHotkey&) const = default;
};

// Splits at every "+": the words before the last add Shift / Alt / Ctrl
// (other words are ignored), the last is one ASCII character (case kept)
// or a key name (Enter, Esc, Tab, Backspace, Up, Down, Left, Right,
// Space). Anything else makes the binding unusable: nullopt.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text);

// Same key, and the binding's modifiers equal the event's with or without
// Shift added: "Shift+!" fires whether or not the terminal reports Shift,
// "C" only when no modifier is reported.
bool hotkey_matches(const HotkeyBinding& binding, const term::KeyEvent& key);

// The first matching binding in table order, or null.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const term::KeyEvent& key);

// The price a hotkey order would use: the ask (buy) or bid (sell), falling
// back to the last price, plus the offset when given, then put on the
// symbol's tick: up for a buy, down for a sell (round_to_tick).
std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

// Runs a matched binding's action on app.active_symbol: the order or close
// goes to the session's worker and the status line shows it in flight.
// REQUIRES: connected.
void run_hotkey(App& app, const HotkeyBinding& binding);

// x on a position and the close_position hotkey: asks the broker to close
// `position` (over TWS, a market order for the whole quantity, so a flat
// position sends nothing). REQUIRES: connected.
void close_position_of(App& app, const Position& position);

// A quantity as the messages show it: truncated toward zero, saturating,
// NaN as 0.
int64_t truncated_quantity(double quantity);

}  // namespace quorvane::tui
