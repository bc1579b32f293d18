// The terminal program's debug log: plain lines, no time stamp or prefix,
// appended to a file named by --debug-log or tui.debug_log. Without a file,
// log_debug does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::tui {

// Opens (appending, creating it with mode 0600 and missing folders with
// 0700) the debug log at `path` and installs it in place of the current one. "~/" at the start means the
// home directory ($HOME, "." when unset). On failure the previous log stays.
void init_debug_log(const std::string& path);

// Writes one line (the text should end in "\n") with a single write call,
// control characters and ESC within it made visible (visible_line).
// Silently does nothing without a log file; write errors are ignored.
void log_debug(std::string_view line);

// The open debug log: its descriptor (-1 when none) and a count that grows
// with every log installed, starting at 1 for "none yet", so a new log is
// told from an old one that got the same descriptor number. Used to route
// the library's diagnostics away from a full-screen terminal.
struct DebugLogState {
    int fd = -1;
    uint64_t generation = 1;
};
DebugLogState debug_log_state();

// Expands a leading "~/" with $HOME (or "." when HOME is unset or not UTF-8).
std::string expand_home(const std::string& path);

}  // namespace quorvane::tui
