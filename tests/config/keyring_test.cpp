// Credentials in a real Secret Service. scripts/test runs the suite in a
// private D-Bus session with a throw-away, unlocked gnome-keyring and sets
// QUORVANE_KEYRING_AVAILABLE; without it these tests skip rather than touch
// the keyring of whoever runs the binary by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/file.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "config/test_files.h"
#include "quorvane/keyring.h"
#include "support/test_keyring.h"

namespace quorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

using quorvane::testing::clear_quorvane_items;

// Number of items stored for one entry name.
int count_items(const char* name) {
    // Counts every stored item whose service attribute is quorvane and whose username attribute is
    // the given entry name. SECRET_SEARCH_ALL returns all matches rather than the first. A search
    // error is dropped, and an empty or null list counts as 0. The const_casts only satisfy
    // GHashTable's gpointer types; the table was made without destroy functions and does not free
    // the literals.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("quorvane"));
    g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(name));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) g_error_free(error);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

using quorvane::testing::KeyringLock;

// Skips unless the private Secret Service is announced, then takes the keyring lock and empties
// the quorvane items. Each test therefore starts from an empty store, and the items are cleared
// again before the lock is released.
class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("QUORVANE_KEYRING_AVAILABLE") == nullptr) {
            GTEST_SKIP() << "needs the private Secret Service of scripts/test (QUORVANE_KEYRING_AVAILABLE unset)";
        }
        lock_.emplace();
        clear_quorvane_items();
    }
    void TearDown() override {
        // gtest still calls TearDown after a skip in SetUp, so the lock doubles as a flag that the
        // keyring may be touched.
        if (lock_) clear_quorvane_items();
        lock_.reset();
    }

private:
    std::optional<KeyringLock> lock_;
};

// Load reads the username first. With nothing stored it fails naming the username; once only the
// username entry exists, it fails naming the password.
TEST_F(Keyring, MissingEntriesFailWithTheLoadTexts) {
    auto loaded = KeyringCredentialStore().load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), Error::Kind::Config);
    EXPECT_THAT(loaded.error().message(), StartsWith("Failed to load username from keyring: "));

    auto username = get_entry("username");
    ASSERT_TRUE(username.ok());
    ASSERT_TRUE(username->set_password("alice").ok());
    loaded = KeyringCredentialStore().load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().message(), StartsWith("Failed to load password from keyring: "));
}

// A second save replaces both secrets, an empty password included, instead of adding items. The
// search counts show one item per entry name.
TEST_F(Keyring, CredentialsRoundTripAndAreReplacedOnSave) {
    ASSERT_TRUE(KeyringCredentialStore().save("alice", "first pässword \"quoted\"").ok());
    auto loaded = KeyringCredentialStore().load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(*loaded, (Credentials{"alice", "first pässword \"quoted\""}));

    ASSERT_TRUE(KeyringCredentialStore().save("bob", "").ok());
    loaded = KeyringCredentialStore().load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(*loaded, (Credentials{"bob", ""}));
    EXPECT_EQ(count_items("username"), 1);
    EXPECT_EQ(count_items("password"), 1);
}

// Other tools find the entries by the same attributes.
TEST_F(Keyring, EntriesAreVisibleToSecretTool) {
    ASSERT_TRUE(KeyringCredentialStore().save("alice", "s3cret").ok());
    // Looks up the password entry as an outside tool would, by service quorvane and username
    // attribute password, and reads what it prints until end of output.
    FILE* pipe = ::popen("secret-tool lookup service quorvane username password", "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    // A zero status from pclose means secret-tool exited normally with status 0.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(std::string(buffer, n), "s3cret");
}

// A plain TEST without the fixture, so it also runs outside the private keyring session.
TEST(KeyringEntry, NamesTheServiceAndEntryAndRejectsAnEmptyName) {
    auto entry = get_entry("username");
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->service(), "quorvane");
    EXPECT_EQ(entry->name(), "username");
    EXPECT_FALSE(get_entry("").ok());
}

// Without a session bus every operation fails at once with a reason, rather
// than trying to autolaunch a bus or waiting for a prompt.
TEST(KeyringUnreachable, EveryOperationFailsWithAReason) {
    // With both variables unset, the client has no session bus address to connect to, and the
    // expectation is an immediate failure whose message mentions D-Bus.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);

    auto loaded = KeyringCredentialStore().load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().message(), StartsWith("Failed to load username from keyring: "));
    EXPECT_THAT(loaded.error().message(), HasSubstr("D-Bus"));

    auto saved = KeyringCredentialStore().save("alice", "secret");
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error().message(), StartsWith("Failed to save username to keyring: "));
    EXPECT_THAT(saved.error().message(), HasSubstr("D-Bus"));
}

// A bus that accepts the connection and then never answers: the operation is
// abandoned after its deadline instead of freezing the program. Runs in a
// child process, since a process keeps its first session-bus connection.
TEST(KeyringHung, GivesUpOnABusThatNeverAnswers) {
    // Child mode: when the marker variable is set, this process was spawned below with the bus
    // address pointing at the silent socket. Its own assertion failures make it exit non-zero,
    // which the parent checks.
    if (std::getenv("QUORVANE_HUNG_BUS_CHILD") != nullptr) {
        auto loaded = KeyringCredentialStore().load();
        ASSERT_FALSE(loaded.ok());
        EXPECT_THAT(loaded.error().message(), StartsWith("Failed to load username from keyring: "));
        EXPECT_THAT(loaded.error().message(), HasSubstr("did not answer"));
        return;
    }
    TempDir dir;
    const std::string socket_path = (dir / "bus").string();
    // The socket is bound and listening but never accepted from. A client's connect succeeds
    // through the backlog, and no bytes ever come back. SOCK_CLOEXEC keeps the listener out of the
    // spawned child.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size, and the path plus its terminating NUL must fit.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, unanswered

    // The child's environment gets the fake bus address and the child marker, plus every inherited
    // variable except any existing bus address, so only one DBUS_SESSION_BUS_ADDRESS reaches the
    // child.
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_path;
    std::vector<std::string> env_strings = {bus, "QUORVANE_HUNG_BUS_CHILD=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env_strings.emplace_back(*e);
    }
    std::vector<char*> child_env;
    for (auto& entry : env_strings) child_env.push_back(entry.data());
    child_env.push_back(nullptr);
    std::string filter = "--gtest_filter=KeyringHung.GivesUpOnABusThatNeverAnswers";
    char* argv[] = {const_cast<char*>("config_tests"), filter.data(), nullptr};

    pid_t child = 0;
    // /proc/self/exe runs this same test binary again, and the filter runs only this test in it.
    ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, child_env.data()), 0);
    int status = 0;
    // The listener stays open until the child has exited, so the child's connection stays queued
    // and unanswered rather than being refused.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(listener);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failure is printed above";
}

// The one-time move of credentials written into the configuration file.
struct MoveCase {
    // Case name, used both as the test-name suffix and by PrintTo.
    const char* name;
    // Lines inserted into the [broker] table of the hand-written file.
    const char* credential_lines;
    // Whether the pair is expected in the keyring and the file rewritten.
    bool moved;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// Inherits the Keyring fixture, so the skip, lock and clearing apply to every case.
class KeyringMove : public Keyring, public ::testing::WithParamInterface<MoveCase> {};

// Whatever the case, the in-memory config ends without credentials. Only a complete pair with both
// values non-empty is stored, and only then is the file rewritten. Otherwise the keyring stays
// empty and the file stays byte for byte, comment line included.
TEST_P(KeyringMove, StoresOnlyACompletePairAndRewritesTheFileOnlyThen) {
    TempDir dir;
    const auto path = dir / "config.toml";
    const std::string original = std::string("# hand-written\n[broker]\nbase_url = \"https://x\"\n") +
                                 GetParam().credential_lines + "\n[account]\nallow_live = true\n";
    write_text(path, original);

    auto config = Config::load_file(path);
    ASSERT_TRUE(config.ok()) << config.error().message();
    KeyringCredentialStore store;
    Status moved = move_credentials_to_keyring(*config, path.string(), store);
    EXPECT_TRUE(moved.ok()) << moved.error().message();  // nothing to move is no failure

    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    auto stored = KeyringCredentialStore().load();
    if (GetParam().moved) {
        ASSERT_TRUE(stored.ok()) << stored.error().message();
        EXPECT_EQ(*stored, (Credentials{"alice", "secret"}));
        auto reread = Config::load_file(path);
        ASSERT_TRUE(reread.ok()) << reread.error().message();
        EXPECT_EQ(reread->broker.username, std::nullopt);
        EXPECT_EQ(reread->broker.password, std::nullopt);
        // The rewritten file reads back as the in-memory config, so only the credentials left it.
        EXPECT_EQ(*reread, *config);
    } else {
        EXPECT_FALSE(stored.ok());
        EXPECT_EQ(read_text(path), original);
    }
}

// Six cases: both present, each one missing, each one empty, and neither. The generator names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringMove,
    ::testing::Values(MoveCase{"BothPresent", "username = \"alice\"\npassword = \"secret\"", true},
                      MoveCase{"PasswordMissing", "username = \"alice\"", false},
                      MoveCase{"UsernameMissing", "password = \"secret\"", false},
                      MoveCase{"PasswordEmpty", "username = \"alice\"\npassword = \"\"", false},
                      MoveCase{"UsernameEmpty", "username = \"\"\npassword = \"secret\"", false},
                      MoveCase{"NeitherPresent", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// When the keyring refuses the credentials the file keeps them.
TEST(KeyringMoveUnreachable, FileIsKeptWhenTheKeyringRefuses) {
    // The file is loaded before the bus variables are cleared, so only the keyring save fails. The
    // error is returned, the in-memory credentials are still cleared, and the file keeps them for
    // the next start.
    TempDir dir;
    const auto path = dir / "config.toml";
    const std::string original = "[broker]\nbase_url = \"https://x\"\nusername = \"alice\"\npassword = \"secret\"\n";
    write_text(path, original);
    auto config = Config::load_file(path);
    ASSERT_TRUE(config.ok());

    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    KeyringCredentialStore store;
    Status moved = move_credentials_to_keyring(*config, path.string(), store);
    ASSERT_FALSE(moved.ok());  // reported, so start-up can say so
    EXPECT_THAT(moved.error().message(), ::testing::StartsWith("Failed to save username to keyring: "));
    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    EXPECT_EQ(read_text(path), original);
}

}  // namespace
}  // namespace quorvane
