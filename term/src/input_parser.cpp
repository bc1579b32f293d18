/*
 * Turns raw terminal input bytes into key events. feed() appends bytes to a pending buffer and
 * parses complete keys one at a time, keeping an incomplete tail for the next call. timeout()
 * settles whatever is still pending once no more bytes come, which is how a lone Esc is told apart
 * from the start of a sequence. Text between the bracketed-paste start and end markers is consumed
 * without producing events. Plain bytes, Alt-prefixed keys, SS3 and CSI sequences each have their
 * own parsing step.
 */
#include "term/input_parser.h"

#include <utf8proc.h>

#include <optional>

#include "utf8/utf8.h"

namespace quorvane::term {

namespace {

constexpr char ESC = '\x1b';
// The bracketed-paste end marker; the start marker is recognised in parse_csi as CSI 200~.
constexpr std::string_view PASTE_END = "\x1b[201~";
// Longer CSI sequences than this are garbage, not keys.
constexpr size_t MAX_CSI = 64;

KeyEvent named(KeyCodeKind kind, uint8_t mods = NONE) { return KeyEvent(KeyCode::named(kind), mods); }

// A printable character as a key: upper-case letters carry Shift.
KeyEvent char_event(char32_t cp) {
    uint8_t mods = NONE;
    // Shift is inferred only for letters; shifted punctuation arrives as its own character with no
    // modifier.
    if (cp >= 'A' && cp <= 'Z') {
        mods = SHIFT;
    } else if (cp >= 0x80) {
        const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
        // Outside ASCII, utf8proc's category decides whether the character is an upper-case
        // letter.
        if (prop && prop->category == UTF8PROC_CATEGORY_LU) mods = SHIFT;
    }
    return KeyEvent(KeyCode::character(cp), mods);
}

// A single-byte control character (anything below 0x20 but Esc, and 0x7f).
KeyEvent control_event(unsigned char c) {
    switch (c) {
        case '\r':
        case '\n': return named(KeyCodeKind::Enter);
        case '\t': return named(KeyCodeKind::Tab);
        case 0x7f:
        case 0x08: return named(KeyCodeKind::Backspace);
        // NUL is reported as Ctrl+Space.
        case 0x00: return KeyEvent(KeyCode::character(' '), CTRL);
        default: break;
    }
    // Example: 0x01 is Ctrl+a and 0x1a is Ctrl+z; the Tab, Enter and Backspace bytes in this range
    // were matched above.
    if (c >= 0x01 && c <= 0x1a) return KeyEvent(KeyCode::character(U'a' + (c - 1)), CTRL);
    // 0x1c-0x1f: Ctrl+4 .. Ctrl+7 on the usual keyboards.
    return KeyEvent(KeyCode::character(U'4' + (c - 0x1c)), CTRL);
}

// One key that is not an escape sequence: a control character or a UTF-8
// character. Returns bytes used (0 = incomplete); invalid bytes are used
// without an event.
size_t parse_plain(std::string_view s, std::optional<KeyEvent>& event) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x20 || lead == 0x7f) {
        event = control_event(lead);
        return 1;
    }
    const size_t len = utf8::sequence_length(lead);
    // A byte that cannot start a UTF-8 sequence is consumed alone with no event.
    if (len == 0) return 1;
    if (s.size() < len) {
        for (size_t i = 1; i < s.size(); ++i) {
            if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 1;  // broken: drop lead
        }
        // Every byte so far is a valid continuation, so wait for the rest of the character.
        return 0;
    }
    size_t pos = 0;
    char32_t cp;
    if (!utf8::decode(s, pos, cp)) return 1;
    event = char_event(cp);
    return pos;
}

uint8_t xterm_modifiers(int param) {
    // xterm sends modifiers as 1 plus a bit mask, so 0 and 1 mean none; e.g. 6 gives bits 5, that
    // is Shift and Ctrl.
    if (param < 2) return NONE;
    const int bits = param - 1;
    uint8_t mods = NONE;
    if (bits & 1) mods |= SHIFT;
    if (bits & 2) mods |= ALT;
    if (bits & 4) mods |= CTRL;
    return mods;
}

// The number in a CSI n ~ sequence; function-key numbers skip 16 and 22, hence three offsets: 15
// is F5, 17 is F6, 24 is F12.
std::optional<KeyCode> tilde_key(int n) {
    switch (n) {
        case 1:
        case 7: return KeyCode::named(KeyCodeKind::Home);
        case 2: return KeyCode::named(KeyCodeKind::Insert);
        case 3: return KeyCode::named(KeyCodeKind::Delete);
        case 4:
        case 8: return KeyCode::named(KeyCodeKind::End);
        case 5: return KeyCode::named(KeyCodeKind::PageUp);
        case 6: return KeyCode::named(KeyCodeKind::PageDown);
        case 11: case 12: case 13: case 14: case 15: return KeyCode::function(n - 10);
        case 17: case 18: case 19: case 20: case 21: return KeyCode::function(n - 11);
        case 23: case 24: return KeyCode::function(n - 12);
        default: return std::nullopt;
    }
}

// The key of a CSI or SS3 final letter.
std::optional<KeyCode> letter_key(char final) {
    switch (final) {
        case 'A': return KeyCode::named(KeyCodeKind::Up);
        case 'B': return KeyCode::named(KeyCodeKind::Down);
        case 'C': return KeyCode::named(KeyCodeKind::Right);
        case 'D': return KeyCode::named(KeyCodeKind::Left);
        case 'H': return KeyCode::named(KeyCodeKind::Home);
        case 'F': return KeyCode::named(KeyCodeKind::End);
        case 'P': return KeyCode::function(1);
        case 'Q': return KeyCode::function(2);
        case 'R': return KeyCode::function(3);
        case 'S': return KeyCode::function(4);
        default: return std::nullopt;
    }
}

// Numeric parameters separated by ';' (sub-parameters after ':' ignored);
// a missing number is 0.
std::vector<int> csi_params(std::string_view text) {
    std::vector<int> out;
    int value = 0;
    bool in_sub = false;
    for (char c : text) {
        if (c == ';') {
            out.push_back(value);
            value = 0;
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else if (c >= '0' && c <= '9' && !in_sub) {
            // Capped so a long run of digits cannot overflow int.
            value = std::min(value * 10 + (c - '0'), 1000000);
        }
    }
    // The last parameter has no ';' after it; empty text yields a single 0.
    out.push_back(value);
    return out;
}

}  // namespace

std::vector<KeyEvent> InputParser::feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<KeyEvent> out;
    size_t pos = 0;
    while (pos < buffer_.size()) {
        std::string_view rest = std::string_view(buffer_).substr(pos);
        if (in_paste_) {
            const size_t end = rest.find(PASTE_END);
            if (end != std::string_view::npos) {
                pos += end + PASTE_END.size();
                in_paste_ = false;
                continue;
            }
            // Keep only a tail that may be the start of the end marker.
            size_t keep = 0;
            // Example: if the pending text ends with ESC[20, the first four bytes of the marker,
            // those four are kept so the marker can complete on the next feed.
            for (size_t n = std::min(rest.size(), PASTE_END.size() - 1); n > 0; --n) {
                if (PASTE_END.substr(0, n) == rest.substr(rest.size() - n)) {
                    keep = n;
                    break;
                }
            }
            // Everything before the kept tail is pasted text and is thrown away.
            pos = buffer_.size() - keep;
            break;
        }
        const size_t used = parse_one(rest, out);
        // An incomplete key stays in the buffer for the next feed or timeout.
        if (used == 0) break;
        pos += used;
    }
    // Only the consumed bytes are removed; the unparsed tail waits.
    buffer_.erase(0, pos);
    return out;
}

std::vector<KeyEvent> InputParser::timeout() {
    std::vector<KeyEvent> out;
    if (in_paste_ || buffer_.empty()) return out;
    // No byte followed Esc within the wait, so it was the Esc key itself.
    if (buffer_ == "\x1b") {
        out.push_back(named(KeyCodeKind::Esc));
    } else if (buffer_ == "\x1b[" || buffer_ == "\x1bO") {
        // A pending ESC [ or ESC O is taken as Alt with '[' or 'O'.
        KeyEvent e = char_event(static_cast<unsigned char>(buffer_[1]));
        e.modifiers |= ALT;
        out.push_back(e);
    }
    // Anything else waiting is a sequence cut short: dropped.
    buffer_.clear();
    return out;
}

size_t InputParser::parse_one(std::string_view s, std::vector<KeyEvent>& out) {
    if (s[0] != ESC) {
        std::optional<KeyEvent> event;
        const size_t used = parse_plain(s, event);
        if (event) out.push_back(*event);
        return used;
    }
    if (s.size() < 2) return 0;
    if (s[1] == '[') return parse_csi(s, out);
    if (s[1] == 'O') {
        if (s.size() < 3) return 0;
        if (auto key = letter_key(s[2])) out.push_back(KeyEvent(*key));
        // Three bytes are consumed even when the final letter is not a known key.
        return 3;
    }
    if (s[1] == ESC) {
        // Esc pressed, then something else starting with Esc.
        out.push_back(named(KeyCodeKind::Esc));
        return 1;
    }
    // ESC followed by a plain key is that key with Alt.
    std::optional<KeyEvent> event;
    const size_t used = parse_plain(s.substr(1), event);
    if (used == 0) return 0;
    // ESC before a byte that yields no event: report Esc alone and leave the byte for the next
    // round.
    if (!event) {
        out.push_back(named(KeyCodeKind::Esc));
        return 1;
    }
    event->modifiers |= ALT;
    out.push_back(*event);
    return 1 + used;
}

size_t InputParser::parse_csi(std::string_view s, std::vector<KeyEvent>& out) {
    if (s.size() < 3) return 0;
    if (s[2] == 'M') return s.size() < 6 ? 0 : 6;  // X10 mouse report: ESC [ M b x y
    // Find the final byte; parameter and intermediate bytes come before it.
    size_t i = 2;
    while (true) {
        // Incomplete: wait for more bytes, unless the text is already longer than any key, in
        // which case all of it is dropped.
        if (i >= s.size()) return s.size() > MAX_CSI ? s.size() : 0;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x40 && c <= 0x7e) break;
        if (c < 0x20 || c > 0x7e) return i;  // broken sequence: drop what came before
        ++i;
        if (i > MAX_CSI) return i;
    }
    const char final = s[i];
    const size_t used = i + 1;
    const std::string_view params_text = s.substr(2, i - 2);
    // Private sequences (mouse "<", replies to queries "?", ">", "=") are not keys.
    if (!params_text.empty() && (params_text[0] == '<' || params_text[0] == '?' ||
                                 params_text[0] == '>' || params_text[0] == '=')) {
        return used;
    }
    const std::vector<int> params = csi_params(params_text);
    // The second parameter carries modifiers, e.g. ESC[1;5A is Ctrl+Up.
    const uint8_t mods = params.size() > 1 ? xterm_modifiers(params[1]) : uint8_t{NONE};

    if (final == '~') {
        if (params[0] == 200) {
            // CSI 200~ starts a paste; feed() then consumes bytes up to the end marker.
            in_paste_ = true;
        } else if (auto key = tilde_key(params[0])) {
            out.push_back(KeyEvent(*key, mods));
        }
        return used;
    }
    if (final == 'Z') {
        // Shift is set on BackTab even when no modifier parameter came.
        out.push_back(named(KeyCodeKind::BackTab, SHIFT | mods));
        return used;
    }
    if (auto key = letter_key(final)) out.push_back(KeyEvent(*key, mods));
    return used;
}

}  // namespace quorvane::term
