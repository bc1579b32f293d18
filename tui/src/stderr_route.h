// While the full-screen display runs on a terminal, the library's
// diagnostic lines on standard error would paint over it. This routes
// standard error to the debug log file (or discards it) for that time, and
// puts it back afterwards. When standard error is a file or pipe nothing is
// changed.
#pragma once

namespace quorvane::tui {

class StderrRoute {
public:
    StderrRoute();
    ~StderrRoute();
    StderrRoute(const StderrRoute&) = delete;
    StderrRoute& operator=(const StderrRoute&) = delete;

    // Follows a debug log opened or re-pointed since the last call.
    void refresh();
    // Puts standard error back (also done by the destructor).
    void restore();

private:
    int saved_fd_ = -1;   // the original standard error; -1 when not routed
    int routed_to_ = -2;  // debug log fd in use; -1 means /dev/null
};

}  // namespace quorvane::tui
