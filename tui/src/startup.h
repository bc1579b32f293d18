// Start-up of the program: command line, configuration, credential move,
// debug log, then the main loop; and the way the process ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "quorvane/config.h"
#include "quorvane/credential_store.h"

namespace quorvane::tui {

// The one-time move of plain-text credentials out of the configuration
// file at `path` (into `credentials`), and what the trader must be told
// about it: the status-line text, empty when there is nothing to say. A
// file that others can read while it holds a password is reported (the
// move still happens); so is a move the keyring refused (the file then
// keeps the credentials), which also goes to the debug log.
std::string move_credentials_and_report(Config& config, const std::filesystem::path& path,
                                        CredentialStore& credentials);

// Turns core dumps off for this process: it holds the password in memory.
// True when the limit is in force.
bool disable_core_dumps();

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
