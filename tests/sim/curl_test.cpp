// The web side driven by a client we did not write: the curl command-line
// tool, with its own cookie jar, keep-alive, gzip decoding, redirects and
// certificate checks.
#include <filesystem>

#include "sim/process.h"
#include "sim/sim_fixture.h"
#include "quorvane_sim/testing/test_certs.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

class CurlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests are skipped when curl is not installed.
        if (run_command("curl --version").exit_code != 0) GTEST_SKIP() << "curl is not installed";
        // The jar file name carries the process id and the test name. The file is removed before
        // the test and after it, so no cookie carries over.
        jar = ::testing::TempDir() + "sim_curl_cookies_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove(jar);
    }
    void TearDown() override { std::filesystem::remove(jar); }

    // curl with the cookie jar, silent, answer body then a line with the status.
    CommandResult curl(const std::string& arguments) {
        // -c writes cookies to the jar and -b reads them back. -w appends a newline and the HTTP
        // status to the output, which status_of and body_of split at the last newline.
        return run_command("curl -sS -c " + shell_quote(jar) + " -b " + shell_quote(jar) + " -w '\\n%{http_code}' " + arguments);
    }
    static int status_of(const CommandResult& r) {
        // Everything after the last newline is the status. For example, "...</html>\n200" gives
        // 200.
        return std::stoi(r.output.substr(r.output.rfind('\n') + 1));
    }
    static std::string body_of(const CommandResult& r) { return r.output.substr(0, r.output.rfind('\n')); }

    std::string jar;
};

TEST_F(CurlTest, LogsInAndTradesWithCookiesAndTheCsrfToken) {
    SimServer sim(quiet_options());
    ASSERT_TRUE(sim.start());
    const std::string url = sim.dxtrade_url();

    // This GET / carries no cookies yet. The page holds the CSRF token.
    const CommandResult page = curl(shell_quote(url + "/"));
    ASSERT_EQ(page.exit_code, 0);
    ASSERT_EQ(status_of(page), 200);
    const std::string csrf = testing::scrape_csrf(body_of(page));
    ASSERT_FALSE(csrf.empty());

    // --data-binary makes curl POST the body exactly as given. The session cookie from the answer
    // is saved to the jar.
    const CommandResult login = curl("-H 'Content-Type: application/json; charset=UTF-8' --data-binary "
                                     "'{\"password\":\"demo\",\"username\":\"demo\"}' " + shell_quote(url + "/api/auth/login"));
    ASSERT_EQ(status_of(login), 200);
    EXPECT_EQ(json::parse(body_of(login))["loginInfoTO"]["successful"], true);

    // This prefix is reused for API calls: the JSON content type plus the scraped CSRF token.
    const std::string api = "-H 'Content-Type: application/json; charset=UTF-8' -H " + shell_quote("X-CSRF-Token: " + csrf) + " ";
    const CommandResult order = curl(
        api + "--data-binary '{\"accountId\":\"1000001\",\"legs\":[{\"positionEffect\":\"OPENING\",\"ratioQuantity\":1,"
              "\"symbol\":\"NVDA\"}],\"orderSide\":\"BUY\",\"orderType\":\"MARKET\",\"quantity\":25,"
              "\"requestId\":\"gwt-uid-2000-curl\",\"timeInForce\":\"DAY\"}' " + shell_quote(url + "/api/orders/single"));
    ASSERT_EQ(status_of(order), 200) << order.output;
    // The market order answers FILLED, and the 25 NVDA shows up in the account's positions
    // in-process.
    EXPECT_EQ(json::parse(body_of(order))["status"], "FILLED");
    const auto positions = sim.positions("1000001");
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(),
                            [](const Position& p) { return p.symbol == "NVDA" && p.quantity == 25; }));

    // Wrong token, then no cookies at all.
    EXPECT_EQ(status_of(curl("-H 'X-CSRF-Token: nope' " + shell_quote(url + "/api/suggest?text=A"))), 403);
    // Without -c or -b no session cookie is sent, so the answer is 401 even though the token is
    // correct.
    EXPECT_EQ(status_of(run_command("curl -sS -o /dev/null -w '\\n%{http_code}' -H " + shell_quote("X-CSRF-Token: " + csrf) + " " +
                                    shell_quote(url + "/api/suggest?text=A"))),
              401);

    // Two requests in one curl run share one kept-alive connection.
    const auto before = sim.log().last_seq();
    const CommandResult twice = curl(api + shell_quote(url + "/api/suggest?text=A") + " " + shell_quote(url + "/api/suggest?text=M"));
    ASSERT_EQ(twice.exit_code, 0);
    std::vector<std::uint64_t> connections;
    for (const LogEntry& e : sim.log().since(before))
        if (e.kind == "request") connections.push_back(e.connection);
    ASSERT_EQ(connections.size(), 2u);
    // Both requests carry the same connection id, which shows the connection was kept alive.
    EXPECT_EQ(connections[0], connections[1]);
}

TEST_F(CurlTest, FollowsTheRedirectAndDecodesGzipOverVerifiedHttps) {
    testing::TestCertificates certs;
    ASSERT_TRUE(testing::make_test_certificates(certs));
    SimOptions options = quiet_options();
    options.tls_cert_file = certs.cert_file;
    options.tls_key_file = certs.key_file;
    // These two options make the server redirect the root and serve gzip.
    options.faults.redirect_root = true;
    options.faults.gzip = true;
    SimServer sim(options);
    ASSERT_TRUE(sim.start());
    const std::string url = sim.dxtrade_url();

    // -L follows the 302 from /, --compressed asks for gzip and decodes it, and --cacert trusts
    // the test CA.
    const CommandResult page = curl("-L --compressed --cacert " + shell_quote(certs.ca_file) + " " + shell_quote(url + "/"));
    ASSERT_EQ(page.exit_code, 0) << page.output;
    EXPECT_EQ(status_of(page), 200);
    EXPECT_FALSE(testing::scrape_csrf(body_of(page)).empty());
    bool gzipped = false;
    for (const LogEntry& e : sim.log().entries("request"))
        if (e.path == "/web/login") gzipped = e.header("Accept-Encoding").value_or("").find("gzip") != std::string::npos;
    EXPECT_TRUE(gzipped);

    // Without the test CA curl refuses the certificate (exit 60).
    EXPECT_EQ(run_command("curl -sS -o /dev/null " + shell_quote(url + "/")).exit_code, 60);
    // For localhost as well as 127.0.0.1.
    const std::string localhost = "https://localhost:" + std::to_string(sim.dxtrade_port()) + "/web/login";
    EXPECT_EQ(run_command("curl -sS -o /dev/null --cacert " + shell_quote(certs.ca_file) + " " + shell_quote(localhost)).exit_code, 0);
    testing::remove_test_certificates(certs);
}

}  // namespace
}  // namespace quorvane::sim::test
