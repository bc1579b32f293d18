// Debug switch, debug forms, and the state's diagnostic lines.
#include "quorvane/debug.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorvane/state.h"

// Declared for run_scenario, which copies the whole environment into the spawned child.
extern char** environ;

namespace quorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets or clears QUORVANE_DEBUG for one test and restores it afterwards.
class DebugEnvTest : public ::testing::Test {
protected:
    // Remembers the variable's value so TearDown can restore it, or unset it if it was absent.
    void SetUp() override {
        if (const char* v = std::getenv("QUORVANE_DEBUG")) saved_ = v;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("QUORVANE_DEBUG", saved_->c_str(), 1);
        } else {
            ::unsetenv("QUORVANE_DEBUG");
        }
    }
    std::optional<std::string> saved_;
};

// The switch is on for any set value that is valid UTF-8, even an empty string or "0". It is off
// when the variable is unset or the value is malformed UTF-8: an invalid byte, an overlong
// encoding, a surrogate half or a cut-off sequence.
TEST_F(DebugEnvTest, SwitchFollowsVariableAndRejectsInvalidUtf8) {
    struct Case {
        const char* value;  // nullptr: unset
        bool expected;
    };
    const Case cases[] = {
        {nullptr, false},      {"", true},           {"1", true},
        {"0", true},           {"caf\xc3\xa9", true},  {"\xf0\x9f\x98\x80", true},
        {"\xff", false},       {"\xc0\x80", false},   // overlong NUL
        {"\xed\xa0\x80", false},                      // surrogate half
        {"\xe2\x82", false},                          // truncated sequence
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("QUORVANE_DEBUG", c.value, 1);
        } else {
            ::unsetenv("QUORVANE_DEBUG");
        }
        // The failure message shows the value through debug_form, so raw bytes are printed
        // escaped.
        EXPECT_EQ(debug_enabled(), c.expected) << "value: " << (c.value ? debug_form(c.value) : "unset");
    }
}

// Reals always show a fractional part and never an exponent, even for 1e21 and 1e-7. They use the
// shortest digits that read back the same value, which is why 0.1 + 0.2 shows all its digits. NaN
// and the infinities have fixed spellings, and -0.0 keeps its sign.
TEST(DebugFormTest, Reals) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1e16, "10000000000000000.0"},
        {1.5e21, "1500000000000000000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-7, "0.0000001"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(debug_form(value), expected);
    EXPECT_EQ(debug_form(std::optional<double>(0.00001)), "Some(0.00001)");
    EXPECT_EQ(debug_form(std::optional<double>(1e16)), "Some(10000000000000000.0)");
}

TEST(DebugFormTest, TextIsQuotedAndEscaped) {
    const std::pair<std::string, const char*> cases[] = {
        {"", R"("")"},
        {"AAPL", R"("AAPL")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x7f", R"("\u{7f}")"},
        {"caf\xc3\xa9 it's", "\"caf\xc3\xa9 it's\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},  // invalid byte shown as U+FFFD
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(debug_form(text), expected) << expected;
}

// What a log line may carry from the network, and how it is written.
TEST(VisibleLineTest, ControlCharactersBecomeVisibleTextStays) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain line\n", "plain line\n"},
        {"no newline", "no newline"},
        {"quotes \" and \\ stay\n", "quotes \" and \\ stay\n"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n"},
        {"\x1b]0;owned\x07title\n", R"(\u{1b}]0;owned\u{7}title)" "\n"},
        {"\x1b[2J\x1b[31mred\n", R"(\u{1b}[2J\u{1b}[31mred)" "\n"},
        {"csi\xc2\x9b" "31m\n", R"(csi\u{9b}31m)" "\n"},  // the one-byte (C1) CSI
        {"a\rb\tc\x7f\n", R"(a\rb\tc\u{7f})" "\n"},
        {"two\nlines\n", R"(two\nlines)" "\n"},  // only the end of the line stays a line feed
        {std::string("nul\0\n", 5), R"(nul\0)" "\n"},
        {"bad\xff\n", "bad\xef\xbf\xbd\n"},
        {"\n", "\n"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(visible_line(line), expected) << expected;
}

// debug_line writes the visible form to stderr and ends it with a line feed of its own.
TEST(VisibleLineTest, DiagnosticLinesGoOutVisible) {
    ::testing::internal::CaptureStderr();
    debug_line("[auth] answer: \x1b[2Jgone\nnext");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[auth] answer: \\u{1b}[2Jgone\\nnext\n");
}

// Optionals show as Some(...) or None, and lists are bracketed and comma-separated. Maps print in
// key order, which is why {"k","v"},{"a","b"} prints a first. Nested route maps follow the same
// rules.
TEST(DebugFormTest, OptionalsListsAndMaps) {
    EXPECT_EQ(debug_form(std::optional<double>(2.0)), "Some(2.0)");
    EXPECT_EQ(debug_form(std::optional<double>()), "None");
    EXPECT_EQ(debug_form(std::optional<std::string>("A1")), R"(Some("A1"))");
    EXPECT_EQ(debug_form(std::optional<bool>(false)), "Some(false)");
    EXPECT_EQ(debug_form(std::optional<int64_t>(42)), "Some(42)");
    EXPECT_EQ(debug_form(std::vector<std::string>{}), "[]");
    EXPECT_EQ(debug_form(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
    EXPECT_EQ(debug_form(std::map<std::string, std::string>{{"k", "v"}, {"a", "b"}}), R"({"a": "b", "k": "v"})");
    EXPECT_EQ(debug_form(std::optional<std::map<std::string, std::string>>(std::map<std::string, std::string>{})),
              "Some({})");
    const RouteMap routes{{"STOCK", {{"1234", "SMART"}}}, {"ETF", {}}};
    EXPECT_EQ(debug_form(routes), R"({"ETF": {}, "STOCK": {"1234": "SMART"}})");
}

// The state module caches its switch once per process, so the diagnostic
// lines are checked in a fresh copy of this test binary that runs only the
// disabled scenario below, with stderr captured.
struct ChildRun {
    // Stays -1 when the pipe or spawn fails or the child was killed by a signal, so the callers'
    // exit-status assertions fail.
    int exit_status = -1;
    std::string err;
};

// Runs the disabled scenario in a fresh copy of this binary. The environment is copied minus
// QUORVANE_DEBUG, which is added back only when a value is given (nullptr means unset). Stdout
// goes to /dev/null and stderr into a pipe. The parent closes its write end so the read sees end
// of input when the child exits, and reads everything before waitpid so a full pipe cannot stall
// the child.
ChildRun run_scenario(const char* debug_value) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).starts_with("QUORVANE_DEBUG=")) continue;
        env_text.emplace_back(*e);
    }
    if (debug_value) env_text.push_back(std::string("QUORVANE_DEBUG=") + debug_value);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=StateDiagnosticsScenario.DISABLED_ApplyAll";
    std::string also = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), also.data(), nullptr};

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ChildRun run;
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return run;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Account account(const std::string& id) {
    Account a;
    a.id = id;
    return a;
}

// Run only as a child of the tests below.
TEST(StateDiagnosticsScenario, DISABLED_ApplyAll) {
    AppState state = AppState::make_new();
    state.apply(OrdersUpdated{"A", {Order{}, Order{}}});
    state.apply(PositionsUpdated{"A", {Position{}}});
    state.apply(AccountsUpdated{{account("A"), account("B")}, account("A")});
    // The switch is fixed for the run: clearing the variable changes nothing.
    ::unsetenv("QUORVANE_DEBUG");
    AccountMetrics m;
    m.equity = 1000.0;
    m.openPl = -0.5;
    state.apply(MetricsUpdated{m, "A"});
    // Z is not in the accounts list, so this switch yields the not-found line. The switch to B
    // that follows is the successful one.
    state.apply(AccountSwitched{"Z"});
    state.apply(AccountSwitched{"B"});
    state.apply(QuoteUpdated{PriceQuote{"AAPL", 1.0, std::nullopt, 0.1, std::nullopt}});
    Instrument i;
    i.symbol = "AAPL";
    i.additionalFields = std::map<std::string, std::string>{{"k", "v"}};
    state.apply(InstrumentsUpdated{{i}});
    state.apply(DefaultRoutesUpdated{{{"STOCK", {{"A", "SMART"}}}}});
    state.apply(ShortLocateDestinations{{"LOC1", "LOC2"}});
    state.apply(ShortLocateUpdated{ShortLocateRequest{"r1", "AAPL", "LOC1", "", std::nullopt, 100,
                                                      ShortLocateStatus::Quoted}});
    state.apply(UserSettingsUpdated{{{"a", "1"}, {"b", "2"}}});
}

// An empty value still turns the lines on. Each expected string is a run of consecutive lines
// checked as one substring, so line order within a run is fixed while other output may fall
// between runs.
TEST(StateDiagnosticsTest, LinesWrittenWhenDebugIsSetEvenToEmpty) {
    const ChildRun run = run_scenario("");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const char* expected[] = {
        "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
        "[state] Account changed \xe2\x80\x94 metrics_cached=false\n"
        "[state] Applying 1 buffered positions for account A\n"
        "[state] Applying 2 buffered orders for account A\n",
        "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true\n"
        "[state] Metrics values: equity=Some(1000.0) bp=None openPl=Some(-0.5) dayRpl=None\n",
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"
        "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n",
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
        "[state] Switched to account B, same=false, metrics_cached=false\n",
        "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.0) ask=None last=Some(0.1)\n",
        "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\"})\n",
        "[state] DEFAULT_ROUTES: {\"STOCK\": {\"A\": \"SMART\"}}\n",
        "[state] SHORT_LOCATE_DESTINATIONS: [\"LOC1\", \"LOC2\"]\n",
        "[state] SHORT_LOCATE_UPDATE: id=r1 symbol=AAPL status=Quoted\n",
        "[state] USER_SETTINGS: 2 keys\n",
    };
    for (const char* lines : expected) EXPECT_THAT(run.err, HasSubstr(lines));
}

TEST(StateDiagnosticsTest, NoLinesWhenDebugIsUnsetOrInvalid) {
    // Unset, and a value that is not valid UTF-8, must both leave stderr free of any [state] line.
    for (const char* value : {static_cast<const char*>(nullptr), "\xff"}) {
        const ChildRun run = run_scenario(value);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr("[state]")));
    }
}

}  // namespace
}  // namespace quorvane
