#include "debug_log.h"

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stderr_route.h"

namespace quorvane::tui {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorvane-debuglog-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const char* home = std::getenv("HOME");
        if (home) saved_home_ = home;
    }
    void TearDown() override {
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        else ::unsetenv("HOME");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<std::string> saved_home_;
};

TEST_F(DebugLogTest, AppendsAcrossReopensAndExpandsHome) {
    ::setenv("HOME", dir_.c_str(), 1);
    init_debug_log("~/logs/t.log");
    log_debug("first\n");
    init_debug_log("~/logs/t.log");  // a second start with the same path appends
    log_debug("second\n");
    EXPECT_EQ(read_file(dir_ / "logs" / "t.log"), "first\nsecond\n");
}

// The log receives order payloads and the platform's answers.
TEST_F(DebugLogTest, FileAndNewFoldersArePrivate) {
    const mode_t old_umask = ::umask(022);
    init_debug_log((dir_ / "new" / "deeper" / "d.log").string());
    ::umask(old_umask);
    log_debug("x\n");
    EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir_ / "new" / "deeper").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir_ / "new" / "deeper" / "d.log").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(dir_ / "new" / "deeper" / "d.log"), "x\n");
}

// `tail -f` on the log must not run what a server put into a symbol or an
// error text: every line is written in its visible form.
TEST_F(DebugLogTest, EscapeSequencesAreWrittenVisibly) {
    const fs::path log = dir_ / "e.log";
    init_debug_log(log.string());
    // A lone C1 byte (0x9B) is not UTF-8: it shows as U+FFFD.
    log_debug("order error: \x1b]2;pwned\x07 \x1b[2J\x9b" "1m bad\rline\n");
    log_debug("symbol \xc3\xa9t\xc3\xa9 \"quoted\" back\\slash\n");
    log_debug("no line end \x1b[0m");
    const std::string text = read_file(log);
    EXPECT_EQ(text, "order error: \\u{1b}]2;pwned\\u{7} \\u{1b}[2J\xef\xbf\xbd" "1m bad\\rline\n"
                    "symbol \xc3\xa9t\xc3\xa9 \"quoted\" back\\slash\n"
                    "no line end \\u{1b}[0m");
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(DebugLogTest, UnopenablePathKeepsThePreviousLog) {
    const fs::path good = dir_ / "good.log";
    init_debug_log(good.string());
    const fs::path blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    init_debug_log((blocker / "sub" / "bad.log").string());  // parent is a regular file
    log_debug("still here\n");
    EXPECT_EQ(read_file(good), "still here\n");
}

// While the full screen runs, standard error goes to the debug log; a log
// opened later (the configuration editor) takes over from the next refresh,
// also when the new file got the number of an earlier, closed one.
TEST_F(DebugLogTest, StderrRouteFollowsTheCurrentDebugLog) {
    // A terminal stands in for standard error: a pty's slave on its own descriptor.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    auto say = [&](const char* text) { ASSERT_EQ(::write(slave, text, std::strlen(text)), ssize_t(std::strlen(text))); };
    const fs::path first = dir_ / "first.log";
    const fs::path second = dir_ / "second.log";
    const fs::path third = dir_ / "third.log";
    init_debug_log(first.string());
    {
        StderrRoute route(slave);
        say("one\n");
        init_debug_log(second.string());
        route.refresh();
        say("two\n");
        init_debug_log(third.string());  // likely reuses first.log's closed descriptor number
        route.refresh();
        say("three\n");
        route.refresh();  // nothing new: stays
        say("four\n");
    }
    say("back\n");  // the route is gone: the terminal again
    EXPECT_EQ(read_file(first), "one\n");
    EXPECT_EQ(read_file(second), "two\n");
    EXPECT_EQ(read_file(third), "three\nfour\n");
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char bytes[64] = {};
    ASSERT_GT(::read(master, bytes, sizeof bytes - 1), 0);
    EXPECT_EQ(std::string(bytes).find("back"), 0u) << bytes;
    ::close(slave);
    ::close(master);
}

TEST_F(DebugLogTest, HomeExpansionFallsBackToDot) {
    ::unsetenv("HOME");
    EXPECT_EQ(expand_home("~/logs/t.log"), "./logs/t.log");
    EXPECT_EQ(expand_home("~user/x"), "~user/x");  // no other form of ~ expands
    EXPECT_EQ(expand_home("/abs/x"), "/abs/x");
}

}  // namespace
}  // namespace quorvane::tui
