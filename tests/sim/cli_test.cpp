// The quorvane-sim program: its listening line, its help, its exit codes,
// its log file and the fault flags reaching the platform.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "sim/process.h"
#include "sim/sim_fixture.h"
#include "sim/tws_wire.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// CTest runs the tests in the build directory.
std::string program() {
    // QUORVANE_BINARY_DIR, when set, names the build directory. When it is not set the path is
    // relative to the working directory, so the program is looked up at ./sim/quorvane-sim.
    const char* dir = std::getenv("QUORVANE_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/sim/quorvane-sim";
}

// Each test owns one ChildProcess. A test starts it through launch or child.start and ends it with
// SIGTERM or SIGINT, always expecting exit code 0.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing binary skips the test instead of failing it, so a build without the program
        // still passes the suite.
        if (!std::filesystem::exists(program())) GTEST_SKIP() << program() << " is not built";
    }

    // Starts the program and returns its base URL from the listening line.
    std::string launch(std::vector<std::string> args) {
        // The program path is put in front as argv[0]. The argument list is taken by value, so the
        // caller's list is left as it was.
        args.insert(args.begin(), program());
        EXPECT_TRUE(child.start(args));
        // The first line the child prints must be the DXtrade listening line. The read gives up
        // after WAIT and then yields no value.
        const auto line = child.read_line(WAIT);
        EXPECT_TRUE(line.has_value());
        std::smatch match;
        const std::string text = line.value_or("");
        EXPECT_TRUE(std::regex_match(text, match, std::regex("dxtrade listening on (http://127\\.0\\.0\\.1:[0-9]+)"))) << text;
        // When the line did not match, the empty string is returned. Callers check this with
        // ASSERT_FALSE(url.empty()) before they use it.
        return match.size() > 1 ? match[1].str() : std::string();
    }

    // The port of the next line, which must be the TWS listener's; 0 when not.
    std::uint16_t read_tws_port() {
        // Only one line is read, so this must be called when the TWS line is the next one printed.
        // That is after launch, or first of all when no DXtrade listener runs.
        const auto line = child.read_line(WAIT);
        std::smatch match;
        const std::string text = line.value_or("");
        EXPECT_TRUE(std::regex_match(text, match, std::regex("tws listening on 127\\.0\\.0\\.1:([0-9]+)"))) << text;
        return match.size() > 1 ? static_cast<std::uint16_t>(std::stoi(match[1].str())) : 0;
    }

    ChildProcess child;
};

// The log file name carries the process id and sits in the gtest temp directory, so parallel runs
// of the suite do not write to one file. The file is removed at the end of the test.
TEST_F(CliTest, PrintsWhereItListensServesAndStopsOnSigterm) {
    const std::string log = ::testing::TempDir() + "sim_cli_log_" + std::to_string(::getpid()) + ".jsonl";
    // --log makes the program write one JSON object per line, each with a "kind" field. --seed 5
    // fixes the seed.
    const std::string url = launch({"--quote-rate", "0", "--log", log, "--seed", "5"});
    ASSERT_FALSE(url.empty());
    TestHttpClient http(url);
    // log_in makes two HTTP exchanges: the login page, then the login POST. That is why the log
    // must hold exactly two request/response pairs.
    const WebLogin login = log_in(http);
    EXPECT_EQ(login.answer.status, 200);
    EXPECT_EQ(json::parse(login.answer.body)["loginInfoTO"]["successful"], true);

    // SIGTERM must end the program with exit code 0. The log is read only after the wait, so the
    // program has finished with the file.
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
    std::ifstream file(log);
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(file, line)) kinds.push_back(json::parse(line)["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"request", "response", "request", "response"}));
    std::filesystem::remove(log);
}

TEST_F(CliTest, FaultFlagsReachThePlatform) {
    // The login below uses exactly the credentials given by --user and --password. A refusal
    // therefore comes from --refuse-login, not from a wrong password.
    const std::string url = launch({"--quote-rate", "0", "--refuse-login", "--redirect-root", "--user", "ann", "--password", "pw"});
    ASSERT_FALSE(url.empty());
    TestHttpClient http(url);
    // With --redirect-root, GET / answers 302 instead of the login page.
    EXPECT_EQ(http.request("GET", "/").status, 302);
    // The login page is fetched before the POST, as a browser would do. Its answer is not checked.
    http.request("GET", "/web/login");
    const HttpAnswer answer = http.request("POST", "/api/auth/login", {}, R"({"password":"pw","username":"ann"})");
    // Even with correct credentials, the login answers errorCode LOGIN_DISABLED.
    EXPECT_EQ(json::parse(answer.body)["loginInfoTO"]["errorCode"], "LOGIN_DISABLED");
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, HelpNamesEveryFlag) {
    // run_command goes through a shell, so the program path is quoted. --help must exit with 0.
    const CommandResult help = run_command(shell_quote(program()) + " --help");
    EXPECT_EQ(help.exit_code, 0);
    // Each name is searched as a substring of the whole help text, and any that is missing is
    // reported by name.
    for (const char* flag : {"--dxtrade-port", "--tls-cert", "--tls-key", "--user", "--password", "--seed", "--log",
                             "--quote-rate", "--heartbeat-seconds", "--locate-quote-seconds", "--locate-expiry-seconds",
                             "--empty", "--refuse-login", "--refuse-switch", "--close-push-after", "--garbage-frames",
                             "--batch-frames", "--split-frames", "--split-chunk", "--non-ascii", "--delay-ms",
                             "--precheck-500", "--order-never-answers", "--redirect-root", "--gzip", "--tws-port", "--tws-version",
                             "--tws-pnl-seconds", "--tws-summary-seconds", "--tws-refuse-handshake",
                             "--tws-answer-version", "--tws-drop-after", "--tws-malformed", "--tws-non-ascii",
                             "--drop-push-after-seconds", "--silent-push-after-seconds", "--tws-restart-after",
                             "--tws-restart-down", "--control-port", "--journal", "--unanswered-orders",
                             "--unanswered-orders-placed", "--login-status", "--login-retry-after", "--tws-delay-ms",
                             "--tws-unanswered-orders", "--tws-hold-client-id-seconds", "--tws-max-tickers",
                             "--tws-accept-drop-seconds", "--tws-restart-fill", "--tws-restart-cancel",
                             "--tws-forget-executions"})
        EXPECT_NE(help.output.find(flag), std::string::npos) << flag;
    // The control commands too.
    for (const char* command : {"push-drop", "push-silent", "tws-restart", "tws-link", "farm down|up", "slow MS",
                                "order-unanswered", "garble", "accept-drop", "hold-client-id", "max-tickers",
                                "login-refuse", "counts"})
        EXPECT_NE(help.output.find(command), std::string::npos) << command;
    // The help shows the default credentials as "demo / demo", which the curl test logs in with.
    EXPECT_NE(help.output.find("demo / demo"), std::string::npos);
}

TEST_F(CliTest, WithoutPortFlagsBothListenersRunAndTheTwsAnswers) {
    // No port flag is given, so both listeners start. The DXtrade line is printed first, then the
    // TWS line.
    const std::string url = launch({"--quote-rate", "0", "--tws-version", "187"});
    ASSERT_FALSE(url.empty());
    const std::uint16_t port = read_tws_port();
    ASSERT_NE(port, 0);
    TwsWireClient tws;
    ASSERT_TRUE(tws.connect(port));
    // The first field of what start returns is the server version, which must be the 187 given by
    // --tws-version.
    EXPECT_EQ(tws.start(9).at(0), "187");
    // The first message of the opening is "15", followed by the accounts as one comma-separated
    // field.
    EXPECT_EQ(tws.opening.at(0), (TwsFields{"15", "1", "DU1000001,DU1000002,U2000001"}));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, ATwsPortFlagAloneRunsOnlyTheTws) {
    // Only --tws-port is given, so no DXtrade line is printed and read_tws_port reads the very
    // first line. Port 0 lets the system choose.
    ASSERT_TRUE(child.start({program(), "--tws-port", "0", "--tws-drop-after", "2"}));
    const std::uint16_t port = read_tws_port();
    ASSERT_NE(port, 0);
    TwsWireClient tws;
    ASSERT_TRUE(tws.connect(port));
    tws.send_raw(tws_handshake());
    // Without --tws-version the handshake answers version 193. 187 is accepted as well, while 175
    // and 194 are refused at the command line.
    EXPECT_EQ(tws.read().value_or(TwsFields{}).at(0), "193");
    // This is the start message as raw fields. Its two answers, "15" and "9", are read before the
    // connection is seen to close under --tws-drop-after 2.
    tws.send({"71", "2", "1", ""});
    EXPECT_EQ(tws.read().value_or(TwsFields{}).at(0), "15");
    EXPECT_EQ(tws.read().value_or(TwsFields{}).at(0), "9");
    EXPECT_TRUE(tws.wait_closed());  // the fault flag reached the TWS
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

// The restart flags reach the TWS: the first connection is cut, connects
// are refused for a while, then served again.
TEST_F(CliTest, TwsRestartFlagsRestartTheTwsOnce) {
    // Both durations are given in seconds, as decimals: a restart 0.1 s in, then 0.5 s down.
    ASSERT_TRUE(child.start({program(), "--tws-port", "0", "--tws-restart-after", "0.1", "--tws-restart-down", "0.5"}));
    const std::uint16_t port = read_tws_port();
    ASSERT_NE(port, 0);
    TwsWireClient first;
    ASSERT_TRUE(first.connect(port));
    EXPECT_EQ(first.start(1).at(0), "193");
    // The restart cuts the first connection, which had been served.
    EXPECT_TRUE(first.wait_closed());
    bool refused = false, served = false;
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    // The loop tries again until a connection is served or WAIT runs out. Each refused connect
    // sets refused and waits 20 ms, so a 0.5 s down period gives roughly 25 refused probes.
    while (!served && std::chrono::steady_clock::now() < deadline) {
        TwsWireClient probe;
        if (!probe.connect(port)) {
            refused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // A connection that is accepted but whose start answers nothing leaves served false, and
        // the loop tries again.
        served = !probe.start(1).empty();
    }
    // Both flags are needed. refused proves the down period happened, and served proves the TWS
    // came back.
    EXPECT_TRUE(refused);
    EXPECT_TRUE(served);
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, DropPushFlagReachesThePlatform) {
    // 0.2 s after it opens, the push channel is dropped.
    const std::string url = launch({"--quote-rate", "0", "--drop-push-after-seconds", "0.2"});
    ASSERT_FALSE(url.empty());
    TestHttpClient http(url);
    ASSERT_EQ(log_in(http).answer.status, 200);
    Push push;
    // open returns an error text, which is empty on success. The login's session cookie is what
    // lets the channel open.
    ASSERT_EQ(push.open(url, http.cookie_header()), "");
    // Messages are read until the server closes the channel. The ACCOUNTS message must have
    // arrived before the drop.
    EXPECT_TRUE(push.read_until([&] { return push.client.closed(); }));
    EXPECT_TRUE(push.has("ACCOUNTS"));
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, AControlPortPrintsItsLineAfterTheBrokersAndTakesQuotes) {
    // This run has only the TWS and control listeners. The control line is printed after the TWS
    // line.
    ASSERT_TRUE(child.start({program(), "--tws-port", "0", "--control-port", "0", "--quote-rate", "0"}));
    ASSERT_NE(read_tws_port(), 0);
    const std::string text = child.read_line(WAIT).value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, std::regex("control listening on 127\\.0\\.0\\.1:([0-9]+)"))) << text;
    // The control speaks lines, not TWS frames: the test client's raw side only.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port comes from the printed control line, captured by the regex above.
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(match[1].str())));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string lines = "quote AAPL 190.10 190.12\nquote ZZZZ 1.00 1.01\n";
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE in the test process.
    ASSERT_EQ(::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    std::string answers;
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    // Reading goes on until two newlines have arrived, one answer per command line, or until WAIT
    // runs out. poll waits 200 ms at most, so the deadline is checked regularly.
    while (std::count(answers.begin(), answers.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed and a negative value means an error. Either one ends reading
        // with what has arrived so far.
        if (n <= 0) break;
        answers.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The answers come in command order: AAPL is a known symbol and ZZZZ is not.
    EXPECT_EQ(answers, "ok\nerror: Unknown symbol ZZZZ\n");
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, LoginStatusFlagsRefuseTheLoginOnly) {
    const std::string url = launch({"--quote-rate", "0", "--login-status", "429", "--login-retry-after", "7"});
    ASSERT_FALSE(url.empty());
    TestHttpClient http(url);
    const WebLogin login = log_in(http);
    // The login page itself still answers 200. Only the login POST answers 429.
    EXPECT_EQ(login.page.status, 200);
    EXPECT_EQ(login.answer.status, 429);
    // The Retry-After header carries the value of --login-retry-after.
    EXPECT_EQ(login.answer.header("Retry-After"), std::optional<std::string>("7"));
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

// The TWS flags reach the TWS: one line at most, each connection cut after
// a while, and its client id held a while after.
TEST_F(CliTest, TwsFaultFlagsReachTheTws) {
    ASSERT_TRUE(child.start({program(), "--tws-port", "0", "--tws-max-tickers", "1", "--tws-accept-drop-seconds", "0.5",
                             "--tws-hold-client-id-seconds", "3600"}));
    const std::uint16_t port = read_tws_port();
    ASSERT_NE(port, 0);
    TwsWireClient tws;
    ASSERT_TRUE(tws.connect(port));
    ASSERT_FALSE(tws.start(1).empty());
    // These are two market data requests, with ids 8001 and 8002. Under --tws-max-tickers 1 the
    // second one is refused.
    tws.send({"1", "11", "8001", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""});
    tws.send({"1", "11", "8002", "0", "MSFT", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""});
    bool refused = false;
    while (auto f = tws.read()) refused = refused || (f->size() > 3 && f->at(0) == "4" && f->at(3) == "101");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(tws.closed());  // cut half a second after it was accepted
    TwsWireClient again;
    ASSERT_TRUE(again.connect(port));
    // A new connection gets the same handshake and start as before. Its client id is still held
    // for 3600 s, so the start answer has "326" in its fourth field.
    again.send_raw(tws_handshake());
    ASSERT_TRUE(again.read());
    again.send({"71", "2", "1", ""});
    EXPECT_EQ(again.read().value_or(TwsFields{}).at(3), "326");
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(WAIT), std::optional<int>(0));
}

TEST_F(CliTest, BadCommandLinesExitWithTwo) {
    // Each case here is a bad command line, which must exit with 2.
    EXPECT_EQ(run_command(shell_quote(program()) + " --no-such-flag").exit_code, 2);
    EXPECT_EQ(run_command(shell_quote(program()) + " --user ann").exit_code, 2);  // a user needs a password
    // TLS files that cannot be read are a command line error (2), not a start failure (1).
    EXPECT_EQ(run_command(shell_quote(program()) + " --tls-cert /nonexistent --tls-key /nonexistent").exit_code, 2);
    // TWS versions 175 and 194 are refused, while 187 and 193 work in the tests above.
    EXPECT_EQ(run_command(shell_quote(program()) + " --tws-version 175").exit_code, 2);
    EXPECT_EQ(run_command(shell_quote(program()) + " --tws-version 194").exit_code, 2);
    // 200 is not a refusal status, so it is rejected as a login status.
    EXPECT_EQ(run_command(shell_quote(program()) + " --login-status 200").exit_code, 2);
}

TEST_F(CliTest, APortInUseIsAStartFailure) {
    // An in-process SimServer holds the DXtrade port, so the program cannot listen on it.
    SimServer holder(quiet_options());
    ASSERT_TRUE(holder.start());
    const CommandResult taken =
        run_command(shell_quote(program()) + " --dxtrade-port " + std::to_string(holder.dxtrade_port()), true);
    // Exit code 1 marks a failure to start, kept apart from the 2 of a bad command line.
    EXPECT_EQ(taken.exit_code, 1);
    EXPECT_NE(taken.output.find("Cannot listen"), std::string::npos) << taken.output;
}

}  // namespace
}  // namespace quorvane::sim::test
