// InputParser: turns the bytes a terminal sends into key events. It is pure
// (no terminal, no clock): the caller feeds bytes as they arrive and calls
// timeout() when no further byte came within a short time, which is how a
// lone Esc press is told apart from the start of an escape sequence.
//
// Understood: UTF-8 characters; control characters (Ctrl+letter, Enter,
// Tab, Backspace, Esc); Esc followed by a key as Alt+key; CSI and SS3
// sequences for arrows, Home/End, Insert/Delete, PageUp/PageDown, F1-F12
// with xterm modifier parameters ("\x1b[1;3A" is Alt+Up); "\x1b[Z" BackTab.
// Read and dropped: mouse reports (SGR and X10), bracketed paste including
// its content, focus reports, unknown sequences, invalid UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/key_event.h"

namespace quorvane::term {

class InputParser {
public:
    // Adds bytes and returns the key events they complete, in order.
    std::vector<KeyEvent> feed(std::string_view bytes);

    // No byte arrived for a while: resolves what is waiting (a lone Esc
    // becomes the Esc key, "\x1b[" becomes Alt+'[', a cut sequence is dropped).
    std::vector<KeyEvent> timeout();

    // True when bytes wait for either more input or timeout().
    bool pending() const { return !buffer_.empty() && !in_paste_; }

private:
    // Parses one event from the start of `s`. Returns the bytes used
    // (0 = incomplete, wait for more); `out` gets the event if any.
    size_t parse_one(std::string_view s, std::vector<KeyEvent>& out);
    size_t parse_csi(std::string_view s, std::vector<KeyEvent>& out);

    std::string buffer_;
    bool in_paste_ = false;
};

}  // namespace quorvane::term
