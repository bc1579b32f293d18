// Putting the terminal back the way it was found, from anywhere, including
// a signal handler. Terminal::enter() records the saved settings here;
// restore_terminal() uses only write(2) and tcsetattr(3), both
// async-signal-safe, and does nothing when no terminal is entered.
#pragma once

#include <termios.h>

namespace quorvane::term {

// Bytes that leave the full-screen state: end of synchronized output,
// default attributes, bracketed paste off, cursor shown, main screen.
inline constexpr char LEAVE_SEQUENCE[] = "\x1b[?2026l\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";
// Bytes that enter it: alternate screen, cursor hidden, bracketed paste on
// (so pasted text is recognised and ignored instead of being typed).
inline constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h";

// Records what restore_terminal() must undo. `saved` may be null when the
// input is not a terminal (no raw mode to undo).
void arm_restore(int input_fd, int output_fd, const struct termios* saved) noexcept;
// Forgets it (after a normal restore).
void disarm_restore() noexcept;

// Async-signal-safe: writes LEAVE_SEQUENCE and puts back the saved terminal
// settings, once. Later calls do nothing until the next arm_restore().
void restore_terminal() noexcept;

// Installs handlers for SIGTERM, SIGHUP and SIGINT that call
// restore_terminal() and then end the process by the same signal.
void install_restore_handlers() noexcept;

}  // namespace quorvane::term
