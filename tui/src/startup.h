// Start-up of the program: command line, configuration, credential move,
// debug log, then the main loop; and the way the process ends.
#pragma once

#include <memory>

#include "quorvane/credential_store.h"

namespace quorvane::tui {

// Runs the program with the credentials kept in `credentials` (the system
// keyring in the real program). Returns the process exit status.
int run_program(int argc, char** argv, std::shared_ptr<CredentialStore> credentials);

// Ends the process with `status` once everything that must be written is
// written: flushes the standard streams, then exits without running static
// destructors. A connect abandoned by quitting may still be blocked in the
// network on its own thread; ending here neither waits for it nor lets it
// touch objects that static destruction has already torn down.
[[noreturn]] void exit_program(int status);

}  // namespace quorvane::tui
