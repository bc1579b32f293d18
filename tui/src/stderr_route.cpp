/*
 * Points a terminal descriptor at the debug log, or at /dev/null when no log is open, and keeps a
 * close-on-exec copy of the original. refresh follows a changed log generation, and restore or
 * keep_until_exit release the copy.
 */
#include "stderr_route.h"

#include <fcntl.h>

#include "debug_log.h"
#include "term/restore.h"

namespace quorvane::tui {

StderrRoute::StderrRoute(int fd) : fd_(fd) {
    if (!::isatty(fd_)) return;
    // Asks for descriptor 3 or above, so the copy never lands on standard input, output or error.
    saved_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (saved_fd_ < 0) return;
    if (fd_ == STDERR_FILENO) term::set_crash_stderr(saved_fd_);
    refresh();
}

StderrRoute::~StderrRoute() { restore(); }

void StderrRoute::refresh() {
    if (saved_fd_ < 0) return;
    const DebugLogState log = debug_log_state();
    // The generation is the same as last time, so the descriptor is already routed and a main-loop
    // pass costs one state read.
    if (log.generation == routed_to_) return;
    if (log.fd >= 0) {
        ::dup2(log.fd, fd_);
    } else {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, fd_);
            ::close(null_fd);
        }
    }
    routed_to_ = log.generation;
}

void StderrRoute::restore() {
    if (saved_fd_ < 0) return;
    if (fd_ == STDERR_FILENO) term::set_crash_stderr(-1);
    ::dup2(saved_fd_, fd_);
    ::close(saved_fd_);
    saved_fd_ = -1;
    routed_to_ = 0;
}

void StderrRoute::keep_until_exit() {
    if (saved_fd_ < 0) return;
    if (fd_ == STDERR_FILENO) term::set_crash_stderr(-1);
    ::close(saved_fd_);
    saved_fd_ = -1;
}

}  // namespace quorvane::tui
