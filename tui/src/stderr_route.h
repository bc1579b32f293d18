// While the full-screen display runs on a terminal, the library's
// diagnostic lines on standard error would paint over it. This routes
// standard error to the debug log file (or discards it) for that time,
// follows the debug log when the configuration editor opens another one, and
// puts standard error back afterwards. When standard error is not a
// terminal (a file or pipe) nothing is changed.
//
// Should the program crash meanwhile, the terminal's crash path puts the
// original standard error back so the report reaches the user.
#pragma once

#include <cstdint>
#include <unistd.h>

namespace quorvane::tui {

class StderrRoute {
public:
    // `fd` is the descriptor to route: standard error, or another one in tests.
    explicit StderrRoute(int fd = STDERR_FILENO);
    ~StderrRoute();
    StderrRoute(const StderrRoute&) = delete;
    StderrRoute& operator=(const StderrRoute&) = delete;

    // Follows a debug log opened or re-pointed since the last call; cheap
    // enough for every pass of the main loop.
    void refresh();
    // Puts the original descriptor back (also done by the destructor).
    void restore();
    // Leaves the route in place for the rest of the process: lines that
    // threads still running write while the program ends go to the debug
    // log (or nowhere), never onto the user's terminal.
    void keep_until_exit();

private:
    int fd_;
    int saved_fd_ = -1;          // copy of the original; -1 when not routed
    uint64_t routed_to_ = 0;     // debug_log_generation() routed to; 0: not yet
};

}  // namespace quorvane::tui
