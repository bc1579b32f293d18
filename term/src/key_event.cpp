/*
 * Formats a KeyEvent as readable text for messages and googletest output. Modifier prefixes come
 * in the fixed order Shift, Ctrl, Alt, then the key, then a suffix only for repeat or release
 * events.
 */
#include "term/key_event.h"

#include <fmt/format.h>

#include <ostream>

#include "utf8/utf8.h"

namespace quorvane::term {

namespace {

// Only kinds other than Char and F reach this; a value outside the listed enumerators gives "?".
const char* kind_name(KeyCodeKind kind) {
    switch (kind) {
        case KeyCodeKind::Char: return "Char";
        case KeyCodeKind::Enter: return "Enter";
        case KeyCodeKind::Tab: return "Tab";
        case KeyCodeKind::BackTab: return "BackTab";
        case KeyCodeKind::Backspace: return "Backspace";
        case KeyCodeKind::Esc: return "Esc";
        case KeyCodeKind::Up: return "Up";
        case KeyCodeKind::Down: return "Down";
        case KeyCodeKind::Left: return "Left";
        case KeyCodeKind::Right: return "Right";
        case KeyCodeKind::Home: return "Home";
        case KeyCodeKind::End: return "End";
        case KeyCodeKind::PageUp: return "PageUp";
        case KeyCodeKind::PageDown: return "PageDown";
        case KeyCodeKind::Insert: return "Insert";
        case KeyCodeKind::Delete: return "Delete";
        case KeyCodeKind::F: return "F";
    }
    return "?";
}

}  // namespace

std::string to_string(const KeyEvent& event) {
    std::string out;
    // Example: Ctrl and Alt with Char 'x' give "Ctrl+Alt+Char('x')".
    if (event.modifiers & SHIFT) out += "Shift+";
    if (event.modifiers & CTRL) out += "Ctrl+";
    if (event.modifiers & ALT) out += "Alt+";
    if (event.code.kind == KeyCodeKind::Char) {
        out += "Char('";
        // value holds a code point, which is written out encoded as UTF-8.
        utf8::append(out, event.code.value);
        out += "')";
    } else if (event.code.kind == KeyCodeKind::F) {
        // For F keys value is the function number, so 5 gives "F5".
        out += fmt::format("F{}", static_cast<unsigned>(event.code.value));
    } else {
        out += kind_name(event.code.kind);
    }
    if (event.kind == KeyEventKind::Repeat) out += " (repeat)";
    if (event.kind == KeyEventKind::Release) out += " (release)";
    return out;
}

// Lets googletest print a KeyEvent in failure messages as this same text.
void PrintTo(const KeyEvent& event, std::ostream* os) { *os << to_string(event); }

}  // namespace quorvane::term
