// The program's event loop on the full-screen terminal.
#pragma once

#include "app.h"
#include "quorvane/result.h"
#include "term/terminal.h"

namespace quorvane::tui {

// Switches the terminal to full screen, runs the loop until the quit key or
// a terminal error, and restores the terminal. Returns the terminal error.
Status run_tui(App& app);

// The same loop on a given terminal (tests and benchmarks use one over
// pipes). `terminal` must not be entered yet.
Status run_loop(App& app, term::Terminal& terminal);

// A terminal failure as the program's error: an Io error with its text.
Error terminal_error(const term::IoError& error);

}  // namespace quorvane::tui
