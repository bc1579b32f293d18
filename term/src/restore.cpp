#include "term/restore.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quorvane::term {

namespace {

// Written before `armed` is set and read only after it was seen set, so a
// signal handler never sees a half-written record.
struct SavedTerminal {
    int input_fd = -1;
    int output_fd = -1;
    bool has_termios = false;
    struct termios termios_state {};
};

SavedTerminal g_saved;
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_fatal_signal(int sig) {
    restore_terminal();
    // Default action for the same signal: the process ends as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

}  // namespace

void arm_restore(int input_fd, int output_fd, const struct termios* saved) noexcept {
    g_armed.store(false);
    g_saved.input_fd = input_fd;
    g_saved.output_fd = output_fd;
    g_saved.has_termios = saved != nullptr;
    if (saved) g_saved.termios_state = *saved;
    g_armed.store(true);
}

void disarm_restore() noexcept { g_armed.store(false); }

void restore_terminal() noexcept {
    if (!g_armed.exchange(false)) return;
    const char* p = LEAVE_SEQUENCE;
    size_t left = sizeof LEAVE_SEQUENCE - 1;
    while (left > 0) {
        ssize_t n = ::write(g_saved.output_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (g_saved.has_termios) ::tcsetattr(g_saved.input_fd, TCSANOW, &g_saved.termios_state);
}

void install_restore_handlers() noexcept {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

}  // namespace quorvane::term
