// A keyring read or write for the configuration editor, run on a thread of
// its own: the Secret Service is another process, and the screen never waits
// on one. The loop polls `done` (its wake descriptor joins the loop's wait)
// and finishes the editor's work when the answer is there.
#pragma once

#include <memory>
#include <optional>

#include "quorvane/channel.h"
#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/result.h"

namespace quorvane::tui {

struct KeyringTask {
    enum class Kind {
        Load,  // the editor opened: fill in the stored user name and password
        Save,  // the editor saves: `pending_config` is written once the credentials are stored
    };
    Kind kind = Kind::Load;
    // Exactly one answer: the credentials read, or those stored, or the error.
    Receiver<Result<Credentials>> done;
    std::optional<Config> pending_config;
};

// The thread's name, as ps and debuggers show it.
inline constexpr const char* KEYRING_THREAD_NAME = "keyring";

// Starts the read of both entries; nullopt when no thread could be started
// (the editor then simply shows no credentials).
std::optional<KeyringTask> start_keyring_load(std::shared_ptr<CredentialStore> store);

// Starts storing `credentials`; when no thread can be started the answer is
// an error on `done` at once.
KeyringTask start_keyring_save(std::shared_ptr<CredentialStore> store, Credentials credentials,
                               Config pending_config);

}  // namespace quorvane::tui
