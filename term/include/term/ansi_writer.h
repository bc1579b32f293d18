// Turns cell updates into the bytes that put them on a terminal: cursor
// moves only where the next cell is not where the cursor already stands,
// SGR (colour / bold / underline / reverse) sequences only when the style
// changes. Colours use
// the standard codes: 30-37 / 90-97 foreground, 40-47 / 100-107 background.
#pragma once

#include <string>
#include <vector>

#include "term/buffer.h"

namespace quorvane::term {

// Appends the bytes for `updates` (row-major, as Buffer::diff makes them) to
// `out`. Assumes nothing about the cursor position on entry and leaves the
// attributes at the default at the end. No updates, no bytes.
void encode_updates(const std::vector<CellUpdate>& updates, std::string& out);

// Synchronized-output markers: the terminal shows the frame in between at once.
inline constexpr const char* BEGIN_SYNC = "\x1b[?2026h";
inline constexpr const char* END_SYNC = "\x1b[?2026l";

}  // namespace quorvane::term
