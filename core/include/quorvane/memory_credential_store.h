// MemoryCredentialStore: credentials kept in memory, for tests and for runs
// that must not touch the system keyring. Starts empty, which loads as the
// keyring's "no entry" failure; failures can also be forced.
#pragma once

#include <mutex>
#include <optional>

#include "quorvane/credential_store.h"

namespace quorvane {

class MemoryCredentialStore : public CredentialStore {
public:
    MemoryCredentialStore() = default;
    explicit MemoryCredentialStore(Credentials stored) : stored_(std::move(stored)) {}

    Result<Credentials> load() const override;
    Status save(std::string_view username, std::string_view password) override;

    // What is stored now, absent before the first save.
    std::optional<Credentials> stored() const;
    // Makes every later save fail with "Failed to save username to keyring:
    // {reason}" and store nothing; nullopt makes saves work again.
    void fail_saves(std::optional<std::string> reason);
    // How many saves were asked for, successful or not.
    int save_count() const;

private:
    mutable std::mutex mutex_;
    std::optional<Credentials> stored_;          // GUARDED_BY(mutex_)
    std::optional<std::string> save_failure_;    // GUARDED_BY(mutex_)
    int saves_ = 0;                              // GUARDED_BY(mutex_)
};

}  // namespace quorvane
