// quorvane-tui: a keyboard-first full-screen trading terminal.
#include <memory>

#include "quorvane/keyring.h"
#include "startup.h"

int main(int argc, char** argv) {
    return quorvane::tui::run_program(argc, argv, std::make_shared<quorvane::KeyringCredentialStore>());
}
