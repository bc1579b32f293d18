// CTest runs test programs in parallel against the suite's one keyring; every
// test that touches it holds this lock (a file in the suite's HOME) so no
// test sees another's entries. Take it before changing HOME.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvane::testing {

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

}  // namespace quorvane::testing
