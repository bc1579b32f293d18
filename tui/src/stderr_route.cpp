#include "stderr_route.h"

#include <fcntl.h>
#include <unistd.h>

#include "debug_log.h"

namespace quorvane::tui {

StderrRoute::StderrRoute() {
    if (!::isatty(STDERR_FILENO)) return;
    saved_fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    refresh();
}

StderrRoute::~StderrRoute() { restore(); }

void StderrRoute::refresh() {
    if (saved_fd_ < 0) return;
    const int log_fd = debug_log_fd();
    if (log_fd == routed_to_) return;
    if (log_fd >= 0) {
        ::dup2(log_fd, STDERR_FILENO);
    } else {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDERR_FILENO);
            ::close(null_fd);
        }
    }
    routed_to_ = log_fd;
}

void StderrRoute::restore() {
    if (saved_fd_ < 0) return;
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    saved_fd_ = -1;
    routed_to_ = -2;
}

}  // namespace quorvane::tui
