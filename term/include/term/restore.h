// Putting the terminal back the way it was found, from anywhere: after a
// normal leave, on a terminating signal, on a crash (abort, bad memory
// access, arithmetic fault) and on std::terminate. Terminal::enter()
// records the saved settings here; restore_terminal() uses only write(2),
// tcsetattr(3) and dup2(2), all async-signal-safe, and does nothing when no
// terminal is entered.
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

// While standard error is sent elsewhere during full-screen mode, `fd` is a
// copy of the original one: on a crash or a terminating signal it is put
// back (after the terminal), so the report of what went wrong reaches the
// user. -1 forgets it.
void set_crash_stderr(int fd) noexcept;

// Installs, once per process:
//  - handlers for SIGTERM, SIGHUP and SIGINT, and for SIGABRT, SIGSEGV,
//    SIGBUS and SIGFPE (on an alternate stack, so a stack overflow of the
//    main thread is caught too): each restores the terminal and standard
//    error, then lets the signal take its normal course with its default
//    action, so the exit status and any core file are unchanged;
//  - a std::terminate handler that restores the terminal and standard
//    error, then hands over to the handler it replaced (which reports the
//    exception and aborts).
void install_restore_handlers() noexcept;

}  // namespace quorvane::term
