// The program's event loop on the full-screen terminal.
#pragma once

#include <functional>

#include "app.h"
#include "quorvane/result.h"
#include "term/terminal.h"

namespace quorvane::tui {

// Switches the terminal to full screen, runs the loop until the quit key or
// a terminal error, and restores the terminal. Returns the terminal error.
// Installs the crash handlers that restore the terminal (term/restore.h).
// After a quit, standard error stays routed away from the terminal: the
// caller is expected to end the process next (exit_program, startup.h).
Status run_tui(App& app);

// The same loop on a given terminal (tests and benchmarks use one over
// pipes). `terminal` must not be entered yet. `each_pass` runs at the start
// of every pass of the loop.
Status run_loop(App& app, term::Terminal& terminal, const std::function<void()>& each_pass = {});

// A terminal failure as the program's error: an Io error with its text.
Error terminal_error(const term::IoError& error);

}  // namespace quorvane::tui
