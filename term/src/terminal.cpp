#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "term/ansi_writer.h"
#include "term/restore.h"

namespace quorvane::term {

namespace {

// Set by SIGWINCH; the next frame is redrawn in full.
std::atomic<bool> g_resized{false};

// SIGWINCH also writes a byte here, so a wait that starts just after the
// signal (too late to be interrupted by it) still returns at once. Made once
// and kept for the life of the process; -1 when no pipe could be made (the
// signal then only interrupts a wait already running).
int g_winch_pipe[2] = {-1, -1};

void on_winch(int) {
    g_resized.store(true);
    if (g_winch_pipe[1] >= 0) {
        const int saved_errno = errno;
        const char byte = 0;
        // A full pipe already wakes the next wait.
        [[maybe_unused]] auto n = ::write(g_winch_pipe[1], &byte, 1);
        errno = saved_errno;
    }
}

void make_winch_pipe() {
    if (g_winch_pipe[0] >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_winch_pipe[0] = fds[0];
    g_winch_pipe[1] = fds[1];
}

void drain_winch_pipe() {
    if (g_winch_pipe[0] < 0) return;
    char bytes[64];
    while (::read(g_winch_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

IoError sys_error(const char* what) { return IoError{fmt::format("{}: {}", what, std::strerror(errno))}; }

}  // namespace

Terminal::Terminal(TerminalOptions options)
    : options_(options), input_(options.input_fd, options.esc_timeout_ms) {}

Terminal::~Terminal() {
    if (entered_) [[maybe_unused]] auto s = leave();
}

Rect Terminal::size() const {
    struct winsize ws {};
    if (::ioctl(options_.output_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        return Rect{0, 0, ws.ws_col, ws.ws_row};
    }
    return Rect{0, 0, options_.fallback_width, options_.fallback_height};
}

IoStatus Terminal::enter() {
    if (entered_) return {};
    if (::isatty(options_.input_fd)) {
        struct termios original {};
        if (::tcgetattr(options_.input_fd, &original) != 0) return sys_error("tcgetattr");
        struct termios raw = original;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(options_.input_fd, TCSAFLUSH, &raw) != 0) return sys_error("tcsetattr");
        saved_termios_ = original;
    }
    arm_restore(options_.input_fd, options_.output_fd, saved_termios_ ? &*saved_termios_ : nullptr);

    // No SA_RESTART: a resize interrupts a wait, so the next frame comes at once.
    make_winch_pipe();
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, &saved_winch_);

    entered_ = true;
    need_full_redraw_ = true;
    if (auto s = write_all(ENTER_SEQUENCE); !s.ok()) {
        [[maybe_unused]] auto ignored = leave();
        return s;
    }
    return {};
}

IoStatus Terminal::leave() {
    if (!entered_) return {};
    entered_ = false;
    ::sigaction(SIGWINCH, &saved_winch_, nullptr);
    disarm_restore();
    IoStatus written = write_all(LEAVE_SEQUENCE);
    if (saved_termios_) {
        if (::tcsetattr(options_.input_fd, TCSAFLUSH, &*saved_termios_) != 0) return sys_error("tcsetattr");
        saved_termios_.reset();
    }
    return written;
}

IoStatus Terminal::draw(const std::function<void(Frame&)>& draw_fn) {
    const Rect area = size();
    bool full = need_full_redraw_ || g_resized.exchange(false);
    if (area != current_.area()) {
        current_.resize(area);
        previous_.resize(area);
        full = true;
    } else {
        current_.reset();
    }
    Frame frame(current_);
    draw_fn(frame);

    out_.clear();
    const auto updates = full ? current_.diff(Buffer(area)) : current_.diff(previous_);
    if (full || !updates.empty()) {
        out_ += BEGIN_SYNC;
        if (full) out_ += "\x1b[0m\x1b[2J";
        encode_updates(updates, out_);
        out_ += END_SYNC;
    }
    last_frame_bytes_ = 0;
    if (!out_.empty()) {
        if (auto s = write_all(out_); !s.ok()) {
            need_full_redraw_ = true;  // the screen is in an unknown state now
            return s;
        }
    }
    last_frame_bytes_ = out_.size();
    need_full_redraw_ = false;
    std::swap(current_, previous_);
    return {};
}

bool Terminal::resize_pending() const { return g_resized.load(); }

IoResult<WaitResult> Terminal::wait_for_key(int timeout_ms, std::span<const int> wake_fds) {
    wait_fds_.assign(wake_fds.begin(), wake_fds.end());
    if (entered_) wait_fds_.push_back(g_winch_pipe[0]);
    auto waited = input_.wait_for_key(timeout_ms, wait_fds_);
    // The flag stays set for draw(); the pipe has done its work.
    if (entered_) drain_winch_pipe();
    return waited;
}

IoStatus Terminal::write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(options_.output_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{options_.output_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return sys_error("write");
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace quorvane::term
