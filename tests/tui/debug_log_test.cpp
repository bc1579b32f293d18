#include "debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST_F(DebugLogTest, UnopenablePathKeepsThePreviousLog) {
    const fs::path good = dir_ / "good.log";
    init_debug_log(good.string());
    const fs::path blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    init_debug_log((blocker / "sub" / "bad.log").string());  // parent is a regular file
    log_debug("still here\n");
    EXPECT_EQ(read_file(good), "still here\n");
}

TEST_F(DebugLogTest, HomeExpansionFallsBackToDot) {
    ::unsetenv("HOME");
    EXPECT_EQ(expand_home("~/logs/t.log"), "./logs/t.log");
    EXPECT_EQ(expand_home("~user/x"), "~user/x");  // no other form of ~ expands
    EXPECT_EQ(expand_home("/abs/x"), "/abs/x");
}

}  // namespace
}  // namespace quorvane::tui
