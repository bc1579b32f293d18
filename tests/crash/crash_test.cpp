// Crash paths of the real program in a pseudo-terminal. A child process runs
// the program as main() does (run_program, then exit_program) on a fresh
// pty, with a connect function that fails in the chosen way once c is
// pressed. Afterwards the parent checks how the child ended, the pty's
// terminal modes and the bytes the child wrote: whatever happened, the
// shell must get its cooked terminal and its main screen back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "connection.h"
#include "quorvane/debug.h"
#include "quorvane/memory_credential_store.h"
#include "startup.h"
#include "term/restore.h"
#include "term/width.h"
#include "utf8/utf8.h"

namespace quorvane::tui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may take seconds to start a process.
constexpr auto DEADLINE = 60s;

constexpr std::string_view ENTER_SCREEN = "\x1b[?1049h";
constexpr std::string_view LEAVE_SCREEN = "\x1b[?1049l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

// ---- What the connect does in the child ------------------------------------

volatile int g_zero = 0;
volatile int g_seven = 7;

// The faults below are the point of the tests: in a build with
// UndefinedBehaviorSanitizer its checks would end the child before the
// signal is raised, so they are left out of these functions only.
#define QUORVANE_DELIBERATE_FAULT __attribute__((no_sanitize("undefined")))

Result<BrokerSession> abort_now(const Config&, const CredentialStore&) { std::abort(); }

QUORVANE_DELIBERATE_FAULT Result<BrokerSession> bad_pointer(const Config&, const CredentialStore&) {
    volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(g_zero));
    *nowhere = 1;
    return Error::io("still alive");
}

QUORVANE_DELIBERATE_FAULT Result<BrokerSession> divide_by_zero(const Config&, const CredentialStore&) {
    volatile int quotient = g_seven / g_zero;
    return Error::io("still alive: " + std::to_string(quotient));
}

// Touches a page of a file mapping that lies past the end of the file.
Result<BrokerSession> bus_error(const Config&, const CredentialStore&) {
    FILE* file = std::tmpfile();
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, ::fileno(file), 0);
    if (page == MAP_FAILED) return Error::io("mmap failed");
    static_cast<volatile char*>(page)[0] = 1;
    return Error::io("still alive");
}

// A thread that is not one of ours (no guard) lets an exception escape.
Result<BrokerSession> throw_from_unguarded_thread(const Config&, const CredentialStore&) {
    std::thread([] { throw std::runtime_error("escaped from a library thread"); }).join();
    return Error::io("still alive");
}

// The connect itself throws: the guard of the connection thread catches it.
Result<BrokerSession> throw_in_connect(const Config&, const CredentialStore&) {
    throw std::runtime_error("connector bug");
}

// A connect that never ends and keeps writing diagnostics, as a real one
// blocked on the network may.
Result<BrokerSession> connect_forever(const Config&, const CredentialStore&) {
    while (true) {
        debug_line("[connect] still trying");
        std::this_thread::sleep_for(2ms);
    }
}

// ---- The screen as the child drew it ----------------------------------------

// Replays the bytes on an 80x24 grid: cursor positioning and moving right,
// clearing and text (the program draws frames with nothing else; colours
// are ignored). Frames
// are diffs, so a text on screen need not stand in the bytes in one piece.
std::vector<std::u32string> replay_screen(const std::string& bytes) {
    constexpr size_t WIDTH = 80;
    constexpr size_t HEIGHT = 24;
    std::vector<std::u32string> rows(HEIGHT, std::u32string(WIDTH, U' '));
    size_t row = 0;
    size_t column = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        if (bytes[pos] == '\x1b' && pos + 1 < bytes.size() && bytes[pos + 1] == '[') {
            size_t end = pos + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
            if (end >= bytes.size()) break;
            const std::string params = bytes.substr(pos + 2, end - pos - 2);
            if (bytes[end] == 'H') {
                int r = 1, c = 1;
                std::sscanf(params.c_str(), "%d;%d", &r, &c);
                row = size_t(std::max(r, 1) - 1);
                column = size_t(std::max(c, 1) - 1);
            } else if (bytes[end] == 'C') {
                int n = 1;
                std::sscanf(params.c_str(), "%d", &n);
                column += size_t(std::max(n, 1));
            } else if (bytes[end] == 'J' && params == "2") {
                for (auto& line : rows) line.assign(WIDTH, U' ');
            }
            pos = end + 1;
            continue;
        }
        char32_t cp = 0;
        if (!utf8::decode(bytes, pos, cp)) continue;
        if (cp == U'\r') {
            column = 0;
        } else if (cp == U'\n') {
            row = std::min(row + 1, HEIGHT - 1);
        } else if (cp >= 0x20 && row < HEIGHT && column < WIDTH) {
            rows[row][column] = cp;
            column += std::max(1, term::char_width(cp));
        }
    }
    return rows;
}

bool screen_shows(const std::string& bytes, std::string_view text) {
    std::u32string wanted;
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        if (utf8::decode(text, pos, cp)) wanted += cp;
    }
    for (const auto& row : replay_screen(bytes)) {
        if (row.find(wanted) != std::u32string::npos) return true;
    }
    return false;
}

// ---- The child on a pty ------------------------------------------------------

struct ChildRun {
    std::string output;          // every byte the child wrote to the terminal
    int wait_status = 0;         // as waitpid reports it
    bool ended = false;          // false: it was still running at the deadline
    struct termios before {};    // the pty's modes before the child started
    struct termios after {};     // and after it ended
};

[[noreturn]] void child_main(int slave, const fs::path& dir, ConnectFunction connect) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    // No core files from the deliberate crashes; the signal itself is unchanged.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("QUORVANE_DEBUG");
    set_connect_function(std::move(connect));
    std::string config = (dir / "config.toml").string();
    char program[] = "quorvane-tui";
    char option[] = "--config";
    char* argv[] = {program, option, config.data(), nullptr};
    exit_program(run_program(3, argv, std::make_shared<MemoryCredentialStore>()));
}

class PtyChild {
public:
    PtyChild() {
        dir_ = fs::temp_directory_path() / ("quorvane-crash-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        std::ofstream(dir_ / "config.toml") << "[broker]\nbase_url = \"https://broker.invalid\"\n";
    }
    ~PtyChild() {
        if (pid_ > 0 && !run_.ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts the program on a new 80x24 pty; false when that failed.
    bool start(ConnectFunction connect) {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::tcgetattr(slave_, &run_.before);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::close(master_);
            child_main(slave_, dir_, std::move(connect));
        }
        // The parent keeps the slave open, so the pty outlives the child and
        // its modes can be read afterwards.
        return true;
    }

    // Reads output until the screen shows `text`; false at the deadline.
    bool wait_for(std::string_view text) {
        const auto deadline = Clock::now() + DEADLINE;
        while (!screen_shows(run_.output, text)) {
            if (Clock::now() >= deadline) return false;
            read_some(100);
        }
        return true;
    }

    void press(std::string_view keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Waits for the child to end (reading what it writes meanwhile), then
    // collects the rest of the output and the pty's modes.
    const ChildRun& finish() {
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            const pid_t done = ::waitpid(pid_, &run_.wait_status, WNOHANG);
            if (done == pid_) {
                run_.ended = true;
                break;
            }
            read_some(20);
        }
        while (read_some(200)) {
        }
        ::tcgetattr(slave_, &run_.after);
        return run_;
    }

    const std::string& output() const { return run_.output; }

private:
    // Reads what is there within `wait_ms`; false when nothing came.
    bool read_some(int wait_ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return false;
        char bytes[4096];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        if (n <= 0) return false;
        run_.output.append(bytes, size_t(n));
        return true;
    }

    fs::path dir_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    ChildRun run_;
};

// The terminal is as the shell left it: same modes, main screen, cursor shown.
void expect_terminal_restored(const ChildRun& run) {
    EXPECT_EQ(run.after.c_iflag, run.before.c_iflag);
    EXPECT_EQ(run.after.c_oflag, run.before.c_oflag);
    EXPECT_EQ(run.after.c_cflag, run.before.c_cflag);
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
    EXPECT_NE(run.after.c_lflag & ICANON, 0u) << "left in raw mode";
    EXPECT_NE(run.after.c_lflag & ECHO, 0u) << "left without echo";
    EXPECT_EQ(std::memcmp(run.after.c_cc, run.before.c_cc, sizeof run.before.c_cc), 0);

    const size_t entered = run.output.rfind(ENTER_SCREEN);
    ASSERT_NE(entered, std::string::npos) << "never entered full-screen mode";
    const std::string tail = run.output.substr(entered);
    EXPECT_NE(tail.find(LEAVE_SCREEN), std::string::npos) << "the alternate screen was not left";
    EXPECT_NE(tail.find(SHOW_CURSOR), std::string::npos) << "the cursor was not shown again";
}

// Everything written after the terminal was put back.
std::string after_restore(const std::string& output) {
    const size_t left = output.rfind(term::LEAVE_SEQUENCE);
    return left == std::string::npos ? output : output.substr(left + std::strlen(term::LEAVE_SEQUENCE));
}

// ---- The crashes ---------------------------------------------------------------

struct CrashCase {
    const char* name;
    Result<BrokerSession> (*connect)(const Config&, const CredentialStore&);
    int signal;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, TheTerminalIsRestoredAndTheSignalTakesItsCourse) {
    PtyChild child;
    ASSERT_TRUE(child.start(GetParam().connect));
    ASSERT_TRUE(child.wait_for("DISCONNECTED")) << child.output();
    child.press("c");
    const ChildRun& run = child.finish();
    ASSERT_TRUE(run.ended) << "the child did not end";
    ASSERT_TRUE(WIFSIGNALED(run.wait_status)) << "exit status " << WEXITSTATUS(run.wait_status);
    EXPECT_EQ(WTERMSIG(run.wait_status), GetParam().signal) << strsignal(WTERMSIG(run.wait_status));
    expect_terminal_restored(run);
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashTest,
                         ::testing::Values(CrashCase{"abort", abort_now, SIGABRT},
                                           CrashCase{"segfault", bad_pointer, SIGSEGV},
                                           CrashCase{"arithmetic", divide_by_zero, SIGFPE},
                                           CrashCase{"bus", bus_error, SIGBUS},
                                           CrashCase{"unguarded_throw", throw_from_unguarded_thread, SIGABRT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashReportTest, AnEscapedExceptionIsReportedOnTheRestoredTerminal) {
    PtyChild child;
    ASSERT_TRUE(child.start(throw_from_unguarded_thread));
    ASSERT_TRUE(child.wait_for("DISCONNECTED")) << child.output();
    child.press("c");
    const ChildRun& run = child.finish();
    ASSERT_TRUE(run.ended);
    expect_terminal_restored(run);
    // Standard error was routed away from the full screen; the report still
    // reaches the user, after the terminal came back.
    EXPECT_NE(after_restore(run.output).find("escaped from a library thread"), std::string::npos) << run.output;
}

// ---- Not crashes ---------------------------------------------------------------

TEST(GuardedThreadTest, AConnectThatThrowsLeavesTheProgramRunning) {
    PtyChild child;
    ASSERT_TRUE(child.start(throw_in_connect));
    ASSERT_TRUE(child.wait_for("DISCONNECTED"));
    child.press("c");
    ASSERT_TRUE(child.wait_for("Connection thread died")) << child.output();
    child.press("q");
    const ChildRun& run = child.finish();
    ASSERT_TRUE(run.ended);
    ASSERT_TRUE(WIFEXITED(run.wait_status)) << "signal " << WTERMSIG(run.wait_status);
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
    expect_terminal_restored(run);
}

TEST(QuitTest, QuittingWhileAConnectRunsEndsPromptlyAndQuietly) {
    PtyChild child;
    ASSERT_TRUE(child.start(connect_forever));
    ASSERT_TRUE(child.wait_for("DISCONNECTED"));
    child.press("c");
    ASSERT_TRUE(child.wait_for("CONNECTING")) << child.output();
    // Let the connect write a few diagnostics while the screen is up.
    std::this_thread::sleep_for(50ms);
    child.press("q");
    const ChildRun& run = child.finish();
    ASSERT_TRUE(run.ended) << "the program waited for the connect";
    ASSERT_TRUE(WIFEXITED(run.wait_status)) << "signal " << WTERMSIG(run.wait_status);
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
    expect_terminal_restored(run);
    // Nothing reached the terminal after it was restored, and no
    // diagnostic reached it at all.
    EXPECT_EQ(after_restore(run.output), "");
    EXPECT_EQ(run.output.find("[connect]"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::tui
