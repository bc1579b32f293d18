// Reading the configuration: defaults, every key, schema failures, the
// default path and the start-up file errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_files.h"
#include "quorvane/config.h"

namespace quorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ScopedEnv;
using testing::TempDir;

// Only base_url is required; each other field is checked against its default so that a changed
// default fails here.
TEST(ConfigRead, MinimalFileTakesEveryDefault) {
    auto config = Config::load_from_string("[broker]\nbase_url = \"https://demo.example\"\n");
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_EQ(config->broker.broker_type, BrokerType::DxTrade);
    EXPECT_EQ(config->broker.base_url, "https://demo.example");
    EXPECT_EQ(config->broker.gateway_address, std::nullopt);
    EXPECT_EQ(config->broker.client_id, std::nullopt);
    EXPECT_TRUE(config->broker.auto_reconnect);
    EXPECT_EQ(config->account.id, std::nullopt);
    EXPECT_FALSE(config->account.allow_live);
    EXPECT_EQ(config->tui.refresh_ms, 100u);
    EXPECT_EQ(config->tui.debug_log, std::nullopt);
    EXPECT_EQ(config->hotkeys, default_hotkeys());
    EXPECT_EQ(config->theme, std::nullopt);
}

// The two calls must not share storage: clearing the first result must leave the second with all
// six entries, in this order.
TEST(ConfigRead, DefaultHotkeysAreTheSixEntriesFreshEachCall) {
    const std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
    auto first = default_hotkeys();
    EXPECT_EQ(first, expected);
    first.clear();
    EXPECT_EQ(default_hotkeys(), expected);
}

// Unknown top-level keys, unknown tables and extra keys inside known tables must all be ignored
// rather than rejected.
TEST(ConfigRead, EveryKeyIsReadAndUnknownKeysAreIgnored) {
    auto config = Config::load_from_string(R"(
theme = "solarized"
future_option = { nested = [1, 2] }

[broker]
broker_type = "ibkr"
base_url = "https://x"
gateway_address = "127.0.0.1:4002"
client_id = -2147483648
auto_reconnect = false
username = "alice"
password = "secret"
colour = "red"

[account]
id = "ACC-1"
allow_live = true

[tui]
refresh_ms = 18446744073709551
debug_log = "~/q.log"

[[hotkeys]]
key = "F1"
action = "limit_buy"
quantity = 5
extra = true

[[hotkeys]]
key = "F2"
action = "close_half"
price_offset = -0.25

[unknown_table]
x = 1
)");
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_EQ(config->theme, "solarized");
    EXPECT_EQ(config->broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(config->broker.gateway_address, "127.0.0.1:4002");
    // Written this way because INT32_MIN as a single literal would not fit in int.
    EXPECT_EQ(config->broker.client_id, -2147483647 - 1);
    EXPECT_EQ(config->broker.username, "alice");
    EXPECT_EQ(config->broker.password, "secret");
    EXPECT_FALSE(config->broker.auto_reconnect);
    EXPECT_EQ(config->account.id, "ACC-1");
    EXPECT_TRUE(config->account.allow_live);
    // This value is far above 32 bits, so refresh_ms must be read into a wider field.
    EXPECT_EQ(config->tui.refresh_ms, 18446744073709551u);
    EXPECT_EQ(config->tui.debug_log, "~/q.log");
    // The integer quantity 5 comes back as 5.0, and each hotkey field left out stays unset.
    const std::vector<HotkeyBinding> hotkeys = {{"F1", "limit_buy", 5.0, std::nullopt},
                                                {"F2", "close_half", std::nullopt, -0.25}};
    EXPECT_EQ(config->hotkeys, hotkeys);
}

// An explicit empty array is kept and not replaced by the default hotkeys.
TEST(ConfigRead, EmptyHotkeyArrayStaysEmpty) {
    auto config = Config::load_from_string("hotkeys = []\n[broker]\nbase_url = \"u\"\n");
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_TRUE(config->hotkeys.empty());
}

// One failing input; name is also the test-name suffix.
struct BadFile {
    const char* name;
    const char* text;
    const char* message_part;  // the error must name the offending key
};

// Prints only the case name, so failure output does not dump the whole file text.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class ConfigReadFails : public ::testing::TestWithParam<BadFile> {};

// Every case must fail as a Config error whose message contains message_part.
TEST_P(ConfigReadFails, WithAMessageNamingTheKey) {
    auto config = Config::load_from_string(GetParam().text);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().kind(), Error::Kind::Config);
    EXPECT_THAT(config.error().message(), HasSubstr(GetParam().message_part));
}

// Covers missing tables and keys, wrong types, integers out of range, a broker_type that matches
// by case, duplicate keys and tables, and a TOML syntax error, for which only the line is checked.
// HotkeyWithoutAction expects hotkeys[1] because its first entry is complete, so the index in the
// message must point at the failing entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReadFails,
    ::testing::Values(
        BadFile{"NoBrokerTable", "[account]\nid = \"a\"\n", "missing field `broker`"},
        BadFile{"NoBaseUrl", "[broker]\nbroker_type = \"dxtrade\"\n", "missing field `base_url`"},
        BadFile{"UpperCaseBrokerType", "[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
                "unknown broker_type `IBKR`, expected `dxtrade` or `ibkr`"},
        BadFile{"DuplicateKey", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n", "'base_url'"},
        BadFile{"DuplicateTable", "[broker]\nbase_url = \"u\"\n[broker]\n", "'broker'"},
        BadFile{"RefreshAsString", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = \"100\"\n",
                "invalid type for `tui.refresh_ms`: expected an integer, found string"},
        BadFile{"NegativeRefresh", "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
                "`tui.refresh_ms`: -1 is out of range"},
        BadFile{"ClientIdAboveInt32", "[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
                "`broker.client_id`: 2147483648 is out of range"},
        BadFile{"AllowLiveAsString", "[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"yes\"\n",
                "`account.allow_live`"},
        BadFile{"AutoReconnectAsInteger", "[broker]\nbase_url = \"u\"\nauto_reconnect = 1\n",
                "`broker.auto_reconnect`"},
        BadFile{"BrokerNotATable", "broker = \"dxtrade\"\n", "invalid type for `broker`"},
        BadFile{"HotkeysAsTable", "[broker]\nbase_url = \"u\"\n[hotkeys]\nkey = \"F1\"\n",
                "invalid type for `hotkeys`"},
        BadFile{"HotkeyWithoutKey", "[broker]\nbase_url = \"u\"\n[[hotkeys]]\naction = \"close_half\"\n",
                "missing field `key` in hotkeys[0]"},
        BadFile{"HotkeyWithoutAction",
                "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"F1\"\naction = \"close_half\"\n"
                "[[hotkeys]]\nkey = \"F2\"\n",
                "missing field `action` in hotkeys[1]"},
        BadFile{"QuantityAsString",
                "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"F1\"\naction = \"limit_buy\"\nquantity = \"1\"\n",
                "`hotkeys[0].quantity`"},
        BadFile{"NotToml", "[broker\n", "line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigDefaultPath, JoinsHomeWithConfigQuorvane) {
    ScopedEnv home("HOME", "/home/trader");
    auto path = default_config_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, std::filesystem::path("/home/trader/.config/quorvane/config.toml"));
}

TEST(ConfigDefaultPath, FailsWithoutUsableHome) {
    // Both an unset HOME and one holding a byte that is not valid UTF-8 must give the same error.
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("/home/\xff")}) {
        ScopedEnv home("HOME", value);
        auto path = default_config_path();
        ASSERT_FALSE(path.ok());
        EXPECT_EQ(path.error(), Error::config("Cannot determine home directory"));
    }
}

// Each start-up failure names the path: a missing file along with the copy hint, a file that is
// not valid UTF-8, a directory in place of a file, and a schema error. The read errors are checked
// only by prefix, because the rest comes from the system.
TEST(ConfigLoadFile, ReportsEachStartupFailureWithThePath) {
    TempDir dir;
    const std::string missing = (dir / "missing.toml").string();
    auto result = Config::load_file(missing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "Config file not found: " + missing + ". Copy config.example.toml to " + missing);

    const auto not_utf8 = dir / "latin1.toml";
    testing::write_text(not_utf8, "[broker]\nbase_url = \"caf\xe9\"\n");
    result = Config::load_file(not_utf8);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message(), StartsWith("Failed to read " + not_utf8.string() + ": "));

    result = Config::load_file(dir.path());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message(), StartsWith("Failed to read " + dir.path().string() + ": "));

    const auto bad = dir / "bad.toml";
    testing::write_text(bad, "[broker]\n");
    result = Config::load_file(bad);
    ASSERT_FALSE(result.ok());
    // Through load_file the schema message also names the table, which the substring checks above
    // leave open.
    EXPECT_EQ(result.error().message(), "Failed to parse " + bad.string() + ": missing field `base_url` in [broker]");
}

// The shipped example file must parse to the default hotkeys, with no credentials and allow_live
// off.
TEST(ConfigLoadFile, ExampleFileReadsWithTheDefaultHotkeys) {
    const char* source = std::getenv("QUORVANE_SOURCE_DIR");
    const std::filesystem::path root =
        source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    auto config = Config::load_file(root / "config.example.toml");
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_EQ(config->hotkeys, default_hotkeys());
    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    EXPECT_FALSE(config->account.allow_live);
}

}  // namespace
}  // namespace quorvane
