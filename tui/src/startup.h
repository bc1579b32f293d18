// Start-up of the program: command line, configuration, credential move,
// debug log, then the main loop. Returns the process exit status.
#pragma once

#include <memory>

#include "quorvane/credential_store.h"

namespace quorvane::tui {

// Runs the program with the credentials kept in `credentials` (the system
// keyring in the real program). Returns the process exit status.
int run_program(int argc, char** argv, std::shared_ptr<CredentialStore> credentials);

}  // namespace quorvane::tui
