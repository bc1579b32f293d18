// Keyring: the DXtrade login name and password kept in the operating
// system's secret store (the freedesktop Secret Service), never in the
// configuration file. Two entries under service "quorvane", named
// "username" and "password"; each holds its text as the secret.
//
// Every operation fails promptly with a Config error when no Secret Service
// is reachable, the keyring is locked or the service does not answer within
// a few seconds; nothing ever waits for an unlock prompt.
#pragma once

#include <string>
#include <string_view>

#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/result.h"

namespace quorvane {

// The service name every entry is stored under.
inline constexpr std::string_view KEYRING_SERVICE = "quorvane";

// One keyring entry, addressed by service and entry name. Naming an entry
// touches nothing; reading and writing talk to the Secret Service.
class KeyringEntry {
public:
    const std::string& service() const { return service_; }
    const std::string& name() const { return name_; }

    // The stored secret, or an error (also when the entry does not exist).
    Result<std::string> get_password() const;
    // Creates the entry in the default keyring or replaces its secret.
    Status set_password(std::string_view secret) const;

private:
    friend Result<KeyringEntry> get_entry(std::string_view name);
    KeyringEntry(std::string service, std::string name) : service_(std::move(service)), name_(std::move(name)) {}

    std::string service_;
    std::string name_;
};

// The entry for service "quorvane" and `name`; fails only for an empty name.
Result<KeyringEntry> get_entry(std::string_view name);

// The credential store over the two entries above: the program's store.
class KeyringCredentialStore : public CredentialStore {
public:
    Result<Credentials> load() const override;
    Status save(std::string_view username, std::string_view password) override;
};

// The one-time move of credentials written into the configuration file:
// takes broker.username and broker.password out of `config` (always), and
// when both were present and non-empty stores them in `store` and, if that
// worked, saves `config` to `start_path` (the default path when empty) so
// the file no longer holds them. Returns the keyring's or the save's error
// (the credentials then stay in the file, and the next start tries again);
// start-up reports it and goes on. Nothing to move is success.
Status move_credentials_to_keyring(Config& config, std::string start_path, CredentialStore& store);

}  // namespace quorvane
