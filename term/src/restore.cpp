#include "term/restore.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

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
std::atomic<int> g_crash_stderr{-1};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::terminate_handler g_previous_terminate = nullptr;

// Room for the fault handlers when the main thread's stack is what overflowed.
alignas(16) char g_alternate_stack[64 * 1024];

void restore_all() noexcept {
    restore_terminal();
    const int saved = g_crash_stderr.exchange(-1);
    if (saved >= 0) ::dup2(saved, STDERR_FILENO);
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    restore_all();
    // The default action for the same signal: the process ends as it would
    // have. The signal stays blocked until this handler returns, so a fault
    // is delivered again then (or re-raised by the faulting instruction).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved_errno;
}

[[noreturn]] void on_terminate() {
    restore_all();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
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

void set_crash_stderr(int fd) noexcept { g_crash_stderr.store(fd); }

void install_restore_handlers() noexcept {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;

    stack_t current {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t alternate {};
        alternate.ss_sp = g_alternate_stack;
        alternate.ss_size = sizeof g_alternate_stack;
        sigaltstack(&alternate, nullptr);
    }

    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
    sa.sa_flags = SA_ONSTACK;
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) sigaction(sig, &sa, nullptr);

    g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace quorvane::term
