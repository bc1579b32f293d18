// Terminal: the one place that talks to the terminal. It switches it into
// full-screen mode (raw input, alternate screen, hidden cursor) and back,
// draws frames by sending only what changed since the previous frame, and
// reads keys.
//
// Each frame goes out in one write, wrapped in synchronized-output markers;
// a frame identical to the previous one writes nothing. When the size
// changes (checked every frame, and flagged by SIGWINCH) the screen is
// cleared and redrawn in full.
//
// Main thread only. The restore path (restore.h) may run from signal handlers.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "term/buffer.h"
#include "term/frame.h"
#include "term/input_reader.h"
#include "term/io_result.h"

namespace quorvane::term {

struct TerminalOptions {
    int input_fd = STDIN_FILENO;
    int output_fd = STDOUT_FILENO;
    // The size used when the output is not a terminal (tests over a pipe).
    uint16_t fallback_width = 80;
    uint16_t fallback_height = 24;
    int esc_timeout_ms = 30;
};

class Terminal {
public:
    // The descriptors stay owned by the caller and must outlive the Terminal.
    explicit Terminal(TerminalOptions options = {});
    // Leaves full-screen mode if still in it.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw mode (when the input is a terminal), alternate screen, cursor
    // hidden, bracketed paste on; arms the signal-safe restore path.
    IoStatus enter();
    // Undoes enter(): main screen, cursor shown, saved settings back.
    IoStatus leave();
    bool entered() const { return entered_; }

    // Builds the next frame with `draw_fn`, writes the difference to the
    // screen in one write and keeps the frame for the next comparison.
    IoStatus draw(const std::function<void(Frame&)>& draw_fn);
    // Bytes the last draw() wrote (0 when nothing changed).
    size_t last_frame_bytes() const { return last_frame_bytes_; }
    // The next frame is sent in full after clearing the screen.
    void force_full_redraw() { need_full_redraw_ = true; }

    // The terminal's size now (the fallback size when it has none).
    Rect size() const;

    // See InputReader::wait_for_key. While entered, a resize also ends the
    // wait (as Woken), even one that came just before the wait began.
    IoResult<WaitResult> wait_for_key(int timeout_ms, std::span<const int> wake_fds = {});

    // A resize was signalled since the last draw(): the next frame differs
    // even when nothing it shows has changed.
    bool resize_pending() const;

private:
    IoStatus write_all(const std::string& bytes);

    TerminalOptions options_;
    InputReader input_;
    Buffer current_;
    Buffer previous_;
    std::string out_;
    std::vector<int> wait_fds_;
    std::optional<struct termios> saved_termios_;
    struct sigaction saved_winch_ {};
    bool entered_ = false;
    bool need_full_redraw_ = true;
    size_t last_frame_bytes_ = 0;
};

}  // namespace quorvane::term
