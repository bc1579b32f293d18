// Start-up's handling of credentials found in the configuration file: the
// move into the keyring, and what the trader is told when the file was
// readable by others or the keyring refused; and core dumps turned off.
#include "startup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug_log.h"
#include "quorvane/memory_credential_store.h"

namespace quorvane::tui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One start-up scenario: the credential lines written into the config file, its permission bits,
// whether the keyring accepts saves, the fragments the returned status must contain, and whether
// the word password must still be in the file afterwards.
struct MoveCase {
    const char* name;
    const char* credential_lines;
    fs::perms mode;
    bool keyring_works;
    std::vector<std::string> status_parts;  // each in the status text; none: the status is empty
    bool file_keeps_password;
};

class CredentialMoveReport : public ::testing::TestWithParam<MoveCase> {
protected:
    // Each case gets its own fresh directory from mkdtemp, so config files and debug logs never
    // mix between cases; TearDown removes it and ignores any error.
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-startup-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// PRIVATE is owner read and write only; SHARED adds group and other read, the mode that brings the
// readable-by-others warnings.
constexpr fs::perms PRIVATE = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms SHARED = PRIVATE | fs::perms::group_read | fs::perms::others_read;

TEST_P(CredentialMoveReport, TellsWhatTheTraderMustKnow) {
    const MoveCase& c = GetParam();
    const fs::path config_path = dir_ / "config.toml";
    const std::string original =
        std::string("[broker]\nbase_url = \"https://x\"\n") + c.credential_lines + "\n";
    std::ofstream(config_path) << original;
    fs::permissions(config_path, c.mode);
    const fs::path log = dir_ / "debug.log";
    init_debug_log(log.string());

    auto config = Config::load_file(config_path);
    ASSERT_TRUE(config.ok()) << config.error().message();
    MemoryCredentialStore store;
    if (!c.keyring_works) store.fail_saves("the keyring is locked");
    // Runs the move against an in-memory store; when keyring_works is false every save fails with
    // the text that the expected status and log line repeat.
    const std::string status = move_credentials_and_report(*config, config_path, store);

    if (c.status_parts.empty()) {
        EXPECT_EQ(status, "");
    }
    for (const std::string& part : c.status_parts) EXPECT_THAT(status, HasSubstr(part));
    EXPECT_EQ(config->broker.password, std::nullopt);  // never used from memory
    EXPECT_EQ(read_file(config_path).find("password") != std::string::npos, c.file_keeps_password);
    // A refused save is expected only when the lines hold a username; then the log must carry the
    // refusal and the file must be left byte for byte as written.
    const bool failed = !c.keyring_works && std::string(c.credential_lines).find("username") != std::string::npos;
    if (failed) {
        EXPECT_THAT(read_file(log), HasSubstr("Credentials not moved into the keyring (Failed to save username to "
                                              "keyring: the keyring is locked); they stay in " +
                                              config_path.string() + "\n"));
        EXPECT_EQ(read_file(config_path), original);
    } else {
        // After a successful move, and when there was nothing to move, the debug log must stay
        // empty.
        EXPECT_EQ(read_file(log), "");
    }
}

const char* BOTH = "username = \"alice\"\npassword = \"secret\"";

// Empty status_parts means the status must be exactly empty. An empty password in a shared file
// draws no warning and stays in the file, and a file without credentials gives no status at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialMoveReport,
    ::testing::Values(
        MoveCase{"PrivateFileMoved", BOTH, PRIVATE, true, {}, false},
        MoveCase{"SharedFileMovedStillReported", BOTH, SHARED, true,
                 {"held the password readable by others: change the password"}, false},
        MoveCase{"PrivateFileKeyringRefuses", BOTH, PRIVATE, false,
                 {"Credentials not moved into the keyring (Failed to save username to keyring: the keyring is "
                  "locked); they stay in "}, true},
        MoveCase{"SharedFileKeyringRefuses", BOTH, SHARED, false,
                 {"Credentials not moved into the keyring (", " | ",
                  "holds the password and others can read it: chmod 600 it and change the password"}, true},
        MoveCase{"SharedFilePasswordWithoutUser", "password = \"secret\"", SHARED, true,
                 {"holds the password and others can read it"}, true},
        MoveCase{"SharedFileEmptyPassword", "username = \"alice\"\npassword = \"\"", SHARED, true, {}, true},
        MoveCase{"SharedFileNoCredentials", "", SHARED, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads RLIMIT_CORE back after disable_core_dumps: both the soft and the hard limit must be zero,
// so an unprivileged process cannot raise the soft limit again.
TEST(CoreDumps, TurnedOffForTheProcess) {
    ASSERT_TRUE(disable_core_dumps());
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 0u);
    EXPECT_EQ(limit.rlim_max, 0u);
}

}  // namespace
}  // namespace quorvane::tui
