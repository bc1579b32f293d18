// quorvane-tui: a keyboard-first full-screen trading terminal.
#include <memory>

#include "quorvane/keyring.h"
#include "startup.h"

int main(int argc, char** argv) {
    using namespace quorvane;
    tui::exit_program(tui::run_program(argc, argv, std::make_shared<KeyringCredentialStore>()));
}
