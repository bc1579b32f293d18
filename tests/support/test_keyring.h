// Helpers for tests that use the suite's private Secret Service.
#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvane::testing {

// CTest runs test programs in parallel against the suite's one keyring; every
// test that touches it holds this lock (a file in the suite's HOME) so no
// test sees another's entries. Take it before changing HOME.
class KeyringLock {
public:
    KeyringLock() {
        const char* home = std::getenv("HOME");
        const std::string path = std::string(home ? home : "/tmp") + "/.quorvane-keyring-test.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    KeyringLock(const KeyringLock&) = delete;
    KeyringLock& operator=(const KeyringLock&) = delete;
    ~KeyringLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }

private:
    int fd_ = -1;
};

// Removes every "quorvane" item, so a test starts with no entries.
inline void clear_quorvane_items() {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("quorvane"));
    GError* error = nullptr;
    secret_service_clear_sync(nullptr, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        ADD_FAILURE() << "clearing the test keyring failed: " << error->message;
        g_error_free(error);
    }
}

}  // namespace quorvane::testing
