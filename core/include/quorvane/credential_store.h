// CredentialStore: where the DXtrade user name and password live. The
// program uses the system keyring (KeyringCredentialStore, keyring.h); tests
// and tools that must not touch it use MemoryCredentialStore
// (memory_credential_store.h). Whoever needs the credentials is handed a
// store instead of reaching for the keyring itself.
//
// Implementations may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "quorvane/result.h"

namespace quorvane {

struct Credentials {
    std::string username;
    std::string password;

    bool operator==(const Credentials&) const = default;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Both entries. Config errors: "Failed to load username from keyring: {}",
    // "Failed to load password from keyring: {}".
    virtual Result<Credentials> load() const = 0;

    // Stores the user name, then the password, exactly as given. Config
    // errors: "Failed to save username to keyring: {}" (the password is then
    // not stored), "Failed to save password to keyring: {}" (the stored user
    // name stays).
    virtual Status save(std::string_view username, std::string_view password) = 0;
};

}  // namespace quorvane
