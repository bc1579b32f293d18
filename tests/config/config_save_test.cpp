// Writing the configuration: key order and omissions, round trips, the
// error texts and the atomic replacement of the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/test_files.h"
#include "quorvane/config.h"

namespace quorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Fills every field, credentials included. The two hotkeys mirror each other: F1 has a quantity
// but no price offset, and F2 the reverse. That way each optional hotkey key is seen both written
// and left out.
Config full_config() {
    Config config;
    config.theme = "dark";
    config.broker = {BrokerType::Ibkr, "https://x", "127.0.0.1:4002", 7, "alice", "secret", false};
    config.account = {"ACC-1", true};
    config.tui = {250, "/tmp/q.log"};
    config.hotkeys = {{"F1", "limit_buy", 3.0, std::nullopt}, {"F2", "limit_sell", std::nullopt, -0.5}};
    return config;
}

// Returns the sorted file names in one directory, so they can be compared with a fixed vector
// whatever order the iterator gives. The tests use it to show that no temporary file is left next
// to the configuration.
std::vector<std::string> directory_entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The expected text fixes the layout. theme comes first at top level, then the broker, account and
// tui tables, then one [[hotkeys]] block per hotkey. Username and password are not written
// although set. A nullopt hotkey field is left out, and 3.0 keeps its decimal point.
TEST(ConfigSave, WritesKeysInOrderAndNeverCredentials) {
    auto text = full_config().to_toml();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "theme = \"dark\"\n"
              "\n[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://x\"\n"
              "gateway_address = \"127.0.0.1:4002\"\nclient_id = 7\nauto_reconnect = false\n"
              "\n[account]\nid = \"ACC-1\"\nallow_live = true\n"
              "\n[tui]\nrefresh_ms = 250\ndebug_log = \"/tmp/q.log\"\n"
              "\n[[hotkeys]]\nkey = \"F1\"\naction = \"limit_buy\"\nquantity = 3.0\n"
              "\n[[hotkeys]]\nkey = \"F2\"\naction = \"limit_sell\"\nprice_offset = -0.5\n");
}

// The file's credentials are checked three ways: by both key names and by the password value
// itself.
TEST(ConfigSave, RoundTripDropsCredentialsAndKeepsEverythingElse) {
    TempDir dir;
    const auto path = dir / "config.toml";
    const Config original = full_config();
    ASSERT_TRUE(original.save(path.string()).ok());

    const std::string text = read_text(path);
    EXPECT_THAT(text, Not(HasSubstr("username")));
    EXPECT_THAT(text, Not(HasSubstr("password")));
    EXPECT_THAT(text, Not(HasSubstr("secret")));

    auto loaded = Config::load_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    // The loaded config must equal the original with only the two credential fields reset. This
    // shows the save drops exactly those fields and nothing else.
    Config expected = original;
    expected.broker.username.reset();
    expected.broker.password.reset();
    EXPECT_EQ(*loaded, expected);
}

// Starts from a default Config with only base_url and one hotkey set. None of the unset optional
// keys may appear in the text. The "id =" pattern includes the assignment, so it only matches a
// key ending in id, not other text containing the letters.
TEST(ConfigSave, OptionalKeysAbsentStayAbsent) {
    TempDir dir;
    const auto path = dir / "config.toml";
    Config config;
    config.broker.base_url = "https://x";
    config.hotkeys = {{"F1", "limit_buy", 2.0, std::nullopt}};
    ASSERT_TRUE(config.save(path.string()).ok());

    const std::string text = read_text(path);
    for (const char* key : {"theme", "gateway_address", "client_id", "id =", "debug_log", "price_offset"}) {
        EXPECT_THAT(text, Not(HasSubstr(key))) << key;
    }
    auto loaded = Config::load_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    // Loading must reproduce the same Config, so a key left out reads back as unset rather than as
    // some default value.
    EXPECT_EQ(*loaded, config);
}

// An empty hotkey list is written as an inline empty array, not left out. Reading back theme "t"
// shows the rest of the file still parses after that line.
TEST(ConfigSave, EmptyHotkeyListIsWrittenAsAnEmptyArray) {
    TempDir dir;
    const auto path = dir / "config.toml";
    Config config;
    config.broker.base_url = "u";
    config.theme = "t";
    // Cleared explicitly, so the test does not depend on whatever hotkeys a default Config holds.
    config.hotkeys.clear();
    ASSERT_TRUE(config.save(path.string()).ok());
    EXPECT_THAT(read_text(path), HasSubstr("hotkeys = []\n"));
    auto loaded = Config::load_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_TRUE(loaded->hotkeys.empty());
    EXPECT_EQ(loaded->theme, "t");
}

// The strings hold a quote, a backslash, control characters, DEL and multi-byte UTF-8, and the
// account id is empty. refresh_ms is 2^63-1, the largest signed 64-bit integer. The doubles
// include 1e-7, 1e21 and -0.0. All must survive to_toml and then load_from_string unchanged.
TEST(ConfigSave, AwkwardTextAndNumbersReadBackUnchanged) {
    Config config;
    config.broker.base_url = "quote\" backslash\\ newline\n tab\t cr\r bell\x07 del\x7f unicode é€😀";
    config.account.id = "";
    config.tui.debug_log = "C:\\logs\\\"q\".log";
    config.tui.refresh_ms = 9223372036854775807u;
    config.hotkeys = {{"Shift+\"", "limit_buy", 0.1, 1e-7}, {"Alt+=", "limit_sell", 1e21, -0.0}};
    auto text = config.to_toml();
    ASSERT_TRUE(text.ok());
    auto loaded = Config::load_from_string(*text);
    // On a parse failure, prints the generated text as well, so the offending line can be seen.
    ASSERT_TRUE(loaded.ok()) << loaded.error().message() << "\n" << *text;
    EXPECT_EQ(*loaded, config);
}

// Two values the writer must refuse. refresh_ms is 2^63, one past the signed 64-bit range that
// TOML integers allow, and the byte 0xff is never valid UTF-8. The untouched "old" content and the
// one-entry listing show that serializing happens before any file is opened or created.
TEST(ConfigSave, UnwritableValuesFailBeforeTouchingTheFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_text(path, "old");

    Config too_large;
    too_large.tui.refresh_ms = 9223372036854775808u;
    auto status = too_large.save(path.string());
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().message(), StartsWith("Failed to serialize config: "));
    EXPECT_THAT(status.error().message(), HasSubstr("refresh_ms"));

    Config not_utf8;
    not_utf8.broker.base_url = "https://\xff";
    status = not_utf8.save(path.string());
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().message(), StartsWith("Failed to serialize config: "));

    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"config.toml"});
}

// Both an empty string and nullopt select $HOME/.config/quorvane/config.toml. That folder chain
// does not exist in the fresh temporary directory, so the first save must create it, and the
// second overwrites the first.
TEST(ConfigSave, EmptyPathSavesUnderHomeCreatingTheDirectory) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    Config config;
    config.broker.base_url = "u";
    ASSERT_TRUE(config.save(std::string()).ok());
    ASSERT_TRUE(config.save(std::nullopt).ok());
    auto loaded = Config::load_file(dir / ".config/quorvane/config.toml");
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(*loaded, config);
}

// The file may hold a password until the move into the keyring: whatever
// the umask, what a save creates is private to the user.
TEST(ConfigSave, CreatedFoldersAndFileArePrivate) {
    // A 022 umask would normally give folders 0755 and files 0644. Expecting 0700 and 0600 shows
    // the save sets the modes itself.
    TempDir dir;
    const mode_t old_umask = ::umask(022);
    const auto path = dir / "made/for/us/config.toml";
    Config config;
    config.broker.base_url = "https://x";
    // The umask is restored before the first assertion, so a failing test does not leave the
    // process with a changed umask.
    Status saved = config.save(path.string());
    ::umask(old_umask);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    namespace fs = std::filesystem;
    for (const fs::path& folder : {dir / "made", dir / "made/for", dir / "made/for/us"}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A folder that was there already is left as it was.
    EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::owner_all);  // mkdtemp's own
}

// With HOME unset there is no default path, and the error must be exactly this config-kind error.
TEST(ConfigSave, EmptyPathWithoutHomeReturnsThePathError) {
    ScopedEnv home("HOME", std::nullopt);
    auto status = Config().save(std::nullopt);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), Error::config("Cannot determine home directory"));
}

// First case: a regular file named plain sits where a folder is needed, so creating plain/sub
// fails, and the message names that folder, the parent of the target. Second case: the target
// itself is a directory, so the write fails, and the message names the target.
TEST(ConfigSave, ReportsDirectoryAndWriteFailures) {
    TempDir dir;
    write_text(dir / "plain", "x");
    auto status = Config().save((dir / "plain/sub/config.toml").string());
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().message(),
                StartsWith("Failed to create config directory " + (dir / "plain/sub").string() + ": "));

    std::filesystem::create_directory(dir / "taken");
    status = Config().save((dir / "taken").string());
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().message(), StartsWith("Failed to write " + (dir / "taken").string() + ": "));
    // Only the two entries the test made remain, so neither failure leaves a partial or temporary
    // file. The extra parentheses stop the comma in the braces from splitting the macro arguments.
    EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"plain", "taken"}));
}

// The target gets mode 0640, unlike the 0600 a save gives a new file, and is reached through a
// relative symlink. After the save the link must still be a link, and the real file must have the
// new content and its old mode.
TEST(ConfigSave, KeepsPermissionsAndFollowsSymlinks) {
    TempDir dir;
    const auto real = dir / "real.toml";
    write_text(real, "old");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink("real.toml", dir / "link.toml");

    Config config;
    config.broker.base_url = "u";
    ASSERT_TRUE(config.save((dir / "link.toml").string()).ok());

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.toml"));
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    auto loaded = Config::load_file(real);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->broker.base_url, "u");
}

// A configuration large enough that a small file-size limit cuts its write.
Config large_config() {
    // 200 hotkeys of several lines each give text far beyond SMALL_FILE_LIMIT, while OLD_TEXT
    // stays well below it.
    Config config;
    config.broker.base_url = "https://new.example";
    for (int i = 0; i < 200; ++i) config.hotkeys.push_back({"F" + std::to_string(i), "limit_buy", 1.0, 0.01});
    return config;
}

// Byte limit for RLIMIT_FSIZE in the interruption tests.
constexpr rlim_t SMALL_FILE_LIMIT = 512;
const char* const OLD_TEXT = "[broker]\nbase_url = \"https://old.example\"\n";

// The write fails part-way (file-size limit, EFBIG): the error is returned
// and the old file is whole, with no temporary left behind.
TEST(ConfigSaveInterrupted, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_text(path, OLD_TEXT);

    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of killing
    // the process, so save sees an ordinary write error.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays at its old value, so the soft limit can
    // be raised back afterwards.
    struct rlimit small = {SMALL_FILE_LIMIT, old_limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and signal handler are restored right after the save, before any assertion can
    // return early.
    auto status = large_config().save(path.string());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().message(), StartsWith("Failed to write " + path.string() + ": "));
    EXPECT_EQ(read_text(path), OLD_TEXT);
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"config.toml"});
}

// The process dies in the middle of the write (SIGXFSZ at the file-size
// limit): the configuration file still holds its old content.
TEST(ConfigSaveInterrupted, CrashMidWriteLeavesTheOldFile) {
    TempDir dir;
    const auto path = dir / "config.toml";
    write_text(path, OLD_TEXT);
    const Config config = large_config();

    // Forked because this time the default SIGXFSZ action kills the process, and only a child can
    // be allowed to die.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ terminates with a core dump by default, so core files are disabled to keep the
        // kill from writing one.
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit small = {SMALL_FILE_LIMIT, SMALL_FILE_LIMIT};
        ::setrlimit(RLIMIT_FSIZE, &small);
        (void)config.save(path.string());
        ::_exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wait_status)) << "the save was expected to be killed part-way";
    EXPECT_EQ(WTERMSIG(wait_status), SIGXFSZ);

    // Killed mid-write, the save still has not touched the real file.
    EXPECT_EQ(read_text(path), OLD_TEXT);
    auto loaded = Config::load_file(path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->broker.base_url, "https://old.example");

    // The next save completes and replaces the file.
    ASSERT_TRUE(config.save(path.string()).ok());
    // The parent has no file-size limit, so this save runs to the end, and the file must now hold
    // the large config.
    loaded = Config::load_file(path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, config);
}

}  // namespace
}  // namespace quorvane
