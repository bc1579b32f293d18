// Start-up of the program: command line, configuration, credential move,
// debug log, then the main loop. Returns the process exit status.
#pragma once

namespace quorvane::tui {

int run_program(int argc, char** argv);

}  // namespace quorvane::tui
