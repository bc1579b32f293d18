#include "term/terminal.h"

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

void on_winch(int) { g_resized.store(true); }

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
