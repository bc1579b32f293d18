// The terminal over real descriptors: pipes for the byte stream, a
// pseudo-terminal for raw mode and window size.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "term/paragraph.h"
#include "term/restore.h"
#include "term/terminal.h"

namespace quorvane::term {
namespace {

// Everything readable on `fd` within a short time.
std::string drain(int fd, int wait_ms = 50) {
    // Runs Terminal and InputReader against real descriptors: pipes when only the written bytes
    // matter, a pseudo-terminal pair when raw mode, window size or SIGWINCH must be real. Each
    // frame is wrapped in the "\x1b[?2026h" and "\x1b[?2026l" markers; the first frame, a forced
    // redraw and a size change start with a reset and a full clear, later frames carry only
    // changed cells, and an unchanged frame writes nothing. drain() polls: it waits up to wait_ms
    // for the first bytes, then 10 ms between reads, so it returns soon after the writer stops.
    std::string out;
    char bytes[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, wait_ms) > 0) {
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        // End of file or a read error stops the loop with what was gathered.
        if (n <= 0) break;
        out.append(bytes, size_t(n));
        wait_ms = 10;
    }
    return out;
}

// rfind from position 0 can only match at the start.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        // Goes through close_write so a write end already closed by the test is not closed twice.
        close_write();
        ::close(fds_[0]);
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Marked closed; closing the write end is also what gives the read end its end of file.
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

auto text_at(uint16_t x, uint16_t y, std::string text) {
    // Captures by value because the returned callable runs after this call has returned.
    return [=](Frame& f) { f.buffer().set_string(x, y, text, Style{}); };
}

TEST(TerminalPipeTest, FramesAreSynchronizedDiffsAndEmptyWhenUnchanged) {
    Pipe input;
    Pipe output;
    // Pipes have no window size, so the width and height are given; they become the frame area, as
    // the next test shows.
    Terminal term(TerminalOptions{input.read_end(), output.write_end(), 20, 4});
    ASSERT_TRUE(term.enter().ok());
    EXPECT_EQ(drain(output.read_end()), ENTER_SEQUENCE);

    // First frame: full clear, then the text.
    ASSERT_TRUE(term.draw(text_at(0, 0, "hello")).ok());
    std::string first = drain(output.read_end());
    EXPECT_EQ(first, "\x1b[?2026h\x1b[0m\x1b[2J\x1b[1;1Hhello\x1b[?2026l");
    // last_frame_bytes counts exactly the bytes the frame wrote.
    EXPECT_EQ(term.last_frame_bytes(), first.size());

    // Same frame again: nothing at all is written.
    ASSERT_TRUE(term.draw(text_at(0, 0, "hello")).ok());
    EXPECT_EQ(term.last_frame_bytes(), 0u);
    // A shorter drain, as no bytes are expected.
    EXPECT_EQ(drain(output.read_end(), 20), "");

    // One character changed: only that cell, inside the markers.
    ASSERT_TRUE(term.draw(text_at(0, 0, "hellO")).ok());
    EXPECT_EQ(drain(output.read_end()), "\x1b[?2026h\x1b[1;5HO\x1b[?2026l");

    // Text removed: the cells go back to blanks.
    ASSERT_TRUE(term.draw([](Frame&) {}).ok());
    // The five cells that held "hello" are sent again as blanks in one run from (1,1).
    EXPECT_EQ(drain(output.read_end()), "\x1b[?2026h\x1b[1;1H     \x1b[?2026l");

    // The next frame starts with reset and clear even though its content is unchanged.
    term.force_full_redraw();
    ASSERT_TRUE(term.draw([](Frame&) {}).ok());
    EXPECT_EQ(drain(output.read_end()), "\x1b[?2026h\x1b[0m\x1b[2J\x1b[?2026l");

    ASSERT_TRUE(term.leave().ok());
    EXPECT_EQ(drain(output.read_end()), LEAVE_SEQUENCE);
}

TEST(TerminalPipeTest, FrameAreaIsTheWholeTerminal) {
    Pipe input;
    Pipe output;
    Terminal term(TerminalOptions{input.read_end(), output.write_end(), 33, 7});
    Rect seen;
    ASSERT_TRUE(term.draw([&](Frame& f) { seen = f.area(); }).ok());
    EXPECT_EQ(seen, (Rect{0, 0, 33, 7}));
}

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        // The size is set on the master and read back through the slave.
        resize(20, 5);
    }
    void TearDown() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    void resize(uint16_t cols, uint16_t rows) {
        struct winsize ws {};
        ws.ws_col = cols;
        ws.ws_row = rows;
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
    }
    // Checks both ICANON and ECHO, the two flags raw mode is expected to clear.
    bool canonical() {
        struct termios t {};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
    }

    int master_ = -1;
    int slave_ = -1;
};

TEST_F(PtyTest, RawModeOnEnterRestoredOnLeave) {
    ASSERT_TRUE(canonical());
    {
        // No size is given, so the size is read from the pty: 20 by 5 from SetUp.
        Terminal term(TerminalOptions{slave_, slave_});
        ASSERT_TRUE(term.enter().ok());
        EXPECT_FALSE(canonical());
        EXPECT_EQ(term.size(), (Rect{0, 0, 20, 5}));
        EXPECT_EQ(drain(master_), ENTER_SEQUENCE);
        ASSERT_TRUE(term.leave().ok());
        EXPECT_TRUE(canonical());
        EXPECT_EQ(drain(master_), LEAVE_SEQUENCE);

        // The destructor leaves as well.
        ASSERT_TRUE(term.enter().ok());
        EXPECT_FALSE(canonical());
    }
    // The destructor restored cooked mode after the second enter().
    EXPECT_TRUE(canonical());
}

TEST_F(PtyTest, SignalRestorePathPutsTheTerminalBack) {
    Terminal term(TerminalOptions{slave_, slave_});
    ASSERT_TRUE(term.enter().ok());
    drain(master_);
    // The restore used on the signal path puts back the mode and writes the leave bytes without
    // Terminal::leave().
    restore_terminal();
    EXPECT_TRUE(canonical());
    EXPECT_EQ(drain(master_), LEAVE_SEQUENCE);
    restore_terminal();  // only once
    EXPECT_EQ(drain(master_, 20), "");
}

TEST_F(PtyTest, SizeChangeClearsAndRedrawsEverything) {
    Terminal term(TerminalOptions{slave_, slave_});
    ASSERT_TRUE(term.enter().ok());
    ASSERT_TRUE(term.draw(text_at(1, 1, "ab")).ok());
    drain(master_);
    // A second identical frame writes nothing, which is the baseline for the resize below.
    ASSERT_TRUE(term.draw(text_at(1, 1, "ab")).ok());
    EXPECT_EQ(term.last_frame_bytes(), 0u);

    // The size change is picked up by the next draw, which clears and sends the whole frame.
    resize(30, 6);
    Rect seen;
    ASSERT_TRUE(term.draw([&](Frame& f) {
                        seen = f.area();
                        f.buffer().set_string(1, 1, "ab", Style{});
                    }).ok());
    EXPECT_EQ(seen, (Rect{0, 0, 30, 6}));
    const std::string frame = drain(master_);
    EXPECT_TRUE(starts_with(frame, "\x1b[?2026h\x1b[0m\x1b[2J")) << frame;
    EXPECT_TRUE(ends_with(frame, "\x1b[2;2Hab\x1b[?2026l")) << frame;
}

// A resize that lands between two waits (not during one, so no wait is
// interrupted) still ends the next wait at once, and the next frame is drawn
// whole even though nothing in it changed.
TEST_F(PtyTest, AResizeBeforeTheWaitEndsItAtOnce) {
    Terminal term(TerminalOptions{slave_, slave_});
    ASSERT_TRUE(term.enter().ok());
    ASSERT_TRUE(term.draw(text_at(1, 1, "ab")).ok());
    drain(master_);
    EXPECT_FALSE(term.resize_pending());

    resize(30, 6);
    // The signal is raised directly so the test does not depend on the size change delivering one.
    ASSERT_EQ(::raise(SIGWINCH), 0);
    EXPECT_TRUE(term.resize_pending());
    // The long limit shows the wait ends at once because of the pending resize, not by timing out.
    auto waited = term.wait_for_key(10000);
    ASSERT_TRUE(waited.ok());
    EXPECT_EQ(waited->kind, WaitResult::Kind::Woken);
    EXPECT_TRUE(term.resize_pending());  // until the frame that answers it

    ASSERT_TRUE(term.draw(text_at(1, 1, "ab")).ok());
    EXPECT_FALSE(term.resize_pending());
    EXPECT_TRUE(starts_with(drain(master_), "\x1b[?2026h\x1b[0m\x1b[2J"));
    // Answered: the next wait sleeps its time out.
    waited = term.wait_for_key(20);
    ASSERT_TRUE(waited.ok());
    EXPECT_EQ(waited->kind, WaitResult::Kind::Timeout);
}

TEST(InputReaderTest, KeysWakeUpsAndTimeouts) {
    Pipe input;
    InputReader reader(input.read_end(), 20);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    // The -1 slot sits beside the eventfd in the wake list; only the eventfd is written to.
    const int wakes[] = {-1, wake};

    auto r = reader.wait_for_key(30, wakes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, WaitResult::Kind::Timeout);

    uint64_t one = 1;
    // An eventfd takes an 8-byte counter value.
    ASSERT_EQ(::write(wake, &one, sizeof one), 8);
    r = reader.wait_for_key(1000, wakes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, WaitResult::Kind::Woken);
    // Reading resets the counter, so the next waits are not woken again.
    ASSERT_EQ(::read(wake, &one, sizeof one), 8);

    // Two keys in one read: the second comes from the queue at once.
    ASSERT_EQ(::write(input.write_end(), "a\x1b[1;3A", 7), 7);
    r = reader.wait_for_key(1000, wakes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (WaitResult{WaitResult::Kind::Key, KeyEvent(KeyCode::character('a'))}));
    // A zero limit still returns the key already queued from the earlier read.
    r = reader.wait_for_key(0, wakes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (WaitResult{WaitResult::Kind::Key, KeyEvent(KeyCode::named(KeyCodeKind::Up), ALT)}));

    // A lone Esc is reported after the short wait, even with a zero limit.
    ASSERT_EQ(::write(input.write_end(), "\x1b", 1), 1);
    r = reader.wait_for_key(1000, wakes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->key, KeyEvent(KeyCode::named(KeyCodeKind::Esc)));

    // Closing the write end gives end of file, which the reader reports as an error.
    input.close_write();
    r = reader.wait_for_key(1000, wakes);
    EXPECT_FALSE(r.ok());
    ::close(wake);
}

}  // namespace
}  // namespace quorvane::term
