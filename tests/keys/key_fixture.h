// Shared set-up for the key handling tests: an App connected to a scripted
// broker (state filled directly), and short ways to make key presses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <chrono>
#include <thread>

#include "app.h"
#include "connection.h"
#include "keys.h"
#include "quorvane/memory_credential_store.h"
#include "support/manual_runner.h"
#include "support/scripted_broker.h"
#include "term/key_event.h"

namespace quorvane::tui::testing {

using quorvane::testing::ManualCommands;
using quorvane::testing::manual_session;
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
        app.connection = manual_session(broker, &commands);
        app.state.current_account = quorvane::testing::paper_account("ACC");
        app.state.accounts = {*app.state.current_account};
    }

    // Presses each key in turn, by mode, and lets every command it gave run
    // and answer before the next key (as on an idle, quick broker).
    void press(std::initializer_list<term::KeyEvent> keys) {
        for (const term::KeyEvent& k : keys) {
            handle_key_and_check(k);
            settle();
        }
    }
    void type(const std::string& text) {
        for (char c : text) {
            handle_key_and_check(ch(static_cast<unsigned char>(c)));
            settle();
        }
    }
    // Presses keys and leaves their commands queued (in flight).
    void press_only(std::initializer_list<term::KeyEvent> keys) {
        for (const term::KeyEvent& k : keys) handle_key_and_check(k);
    }

    // Runs the queued commands and takes their replies; waits (bounded) for
    // the configuration editor's keyring thread.
    void settle() {
        if (commands) commands->run_all();
        take_command_replies(app);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (app.keyring_task && std::chrono::steady_clock::now() < deadline) {
            if (!take_keyring_answer(app)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Drops the session, as a disconnect does, and waits (bounded) for the
    // broker's disconnect on its own thread; the calls are cleared after.
    void disconnect_session() {
        app.connection = Disconnected{};
        EXPECT_TRUE(wait_for_call("disconnect()"));
        broker->clear_calls();
    }
    // Waits at most 10 s for `call` to be among the broker's calls.
    bool wait_for_call(const std::string& call) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& made : broker->calls()) {
                if (made == call) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<ScriptedHandle> broker = std::make_shared<ScriptedHandle>();
    std::shared_ptr<ManualCommands> commands;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    App app;

private:
    void handle_key_and_check(const term::KeyEvent& k) { EXPECT_FALSE(handle_key(app, k)) << "quit on a key"; }
};

}  // namespace quorvane::tui::testing
