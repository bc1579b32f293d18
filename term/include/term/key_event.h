// KeyEvent: one key press as the program sees it, a key code plus the
// Shift / Ctrl / Alt modifiers that the terminal reported with it.
//
// Conventions (shared with common terminal libraries): an upper-case letter
// arrives as Char('A') with Shift; other printable characters ('!', '1')
// carry no Shift; Ctrl+letter arrives as the lower-case letter with Ctrl;
// Shift+Tab arrives as its own key, BackTab (with Shift).
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::term {

enum class KeyCodeKind : uint8_t {
    Char,
    Enter,
    Tab,
    BackTab,
    Backspace,
    Esc,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,
};

struct KeyCode {
    KeyCodeKind kind = KeyCodeKind::Esc;
    // The character for Char, the number (1-12) for F; 0 otherwise.
    char32_t value = 0;

    static KeyCode character(char32_t c) { return {KeyCodeKind::Char, c}; }
    static KeyCode function(int n) { return {KeyCodeKind::F, static_cast<char32_t>(n)}; }
    static KeyCode named(KeyCodeKind k) { return {k, 0}; }

    bool operator==(const KeyCode&) const = default;
};

// Bit set of modifiers.
enum KeyModifiers : uint8_t {
    NONE = 0,
    SHIFT = 1,
    CTRL = 2,
    ALT = 4,
};

// Only presses are produced: a terminal without extended keyboard reporting
// does not tell repeats or releases apart.
enum class KeyEventKind : uint8_t { Press, Repeat, Release };

struct KeyEvent {
    KeyCode code;
    uint8_t modifiers = NONE;
    KeyEventKind kind = KeyEventKind::Press;

    KeyEvent() = default;
    KeyEvent(KeyCode c, uint8_t m = NONE) : code(c), modifiers(m) {}

    bool operator==(const KeyEvent&) const = default;
};

// Readable form for logs and test failures: "Ctrl+Alt+Up", "Char('é')", "F5".
std::string to_string(const KeyEvent& event);
void PrintTo(const KeyEvent& event, std::ostream* os);

}  // namespace quorvane::term
