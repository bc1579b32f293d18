/*
 * Keeps one username and password pair in memory in place of the keyring, with a switch that makes
 * saves fail and a count of save calls. Every member locks the same mutex, so calls from several
 * threads take turns.
 */
#include "quorvane/memory_credential_store.h"

#include <fmt/format.h>

namespace quorvane {

Result<Credentials> MemoryCredentialStore::load() const {
    std::lock_guard lock(mutex_);
    if (!stored_) return Error::config("Failed to load username from keyring: No matching entry found in secure storage");
    return *stored_;
}

Status MemoryCredentialStore::save(std::string_view username, std::string_view password) {
    std::lock_guard lock(mutex_);
    // The count goes up before the failure check, so failed saves are counted too.
    ++saves_;
    if (save_failure_) return Error::config(fmt::format("Failed to save username to keyring: {}", *save_failure_));
    stored_ = Credentials{std::string(username), std::string(password)};
    return {};
}

std::optional<Credentials> MemoryCredentialStore::stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

void MemoryCredentialStore::fail_saves(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    save_failure_ = std::move(reason);
}

int MemoryCredentialStore::save_count() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

}  // namespace quorvane
