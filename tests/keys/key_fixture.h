// Shared set-up for the key handling tests: an App connected to a scripted
// broker (state filled directly), and short ways to make key presses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app.h"
#include "keys.h"
#include "quorvane/memory_credential_store.h"
#include "support/scripted_broker.h"
#include "term/key_event.h"

namespace quorvane::tui::testing {

using quorvane::testing::ScriptedHandle;

inline term::KeyEvent ch(char32_t c, uint8_t modifiers = term::NONE) {
    return term::KeyEvent(term::KeyCode::character(c), modifiers);
}
inline term::KeyEvent key(term::KeyCodeKind kind, uint8_t modifiers = term::NONE) {
    return term::KeyEvent(term::KeyCode::named(kind), modifiers);
}

// An App with no hotkeys, connected to a ScriptedHandle with one paper
// account "ACC". Its credentials live in memory: no keyring is touched.
class ConnectedApp : public ::testing::Test {
protected:
    ConnectedApp() : app(Config{}, credentials) {
        app.config.hotkeys.clear();
        app.handle = broker;
        app.state.current_account = quorvane::testing::paper_account("ACC");
        app.state.accounts = {*app.state.current_account};
    }

    // Presses each key in turn, by mode.
    void press(std::initializer_list<term::KeyEvent> keys) {
        for (const term::KeyEvent& k : keys) handle_key_and_check(k);
    }
    void type(const std::string& text) {
        for (char c : text) handle_key_and_check(ch(static_cast<unsigned char>(c)));
    }

    std::shared_ptr<ScriptedHandle> broker = std::make_shared<ScriptedHandle>();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    App app;

private:
    void handle_key_and_check(const term::KeyEvent& k) { EXPECT_FALSE(handle_key(app, k)) << "quit on a key"; }
};

}  // namespace quorvane::tui::testing
