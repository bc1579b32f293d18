// The platform's HTTP side: login page, login, the cookie and CSRF checks,
// the REST endpoints, the inspection log and the HTTP fault modes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "sim/sim_fixture.h"

namespace quorvane::sim::test {
namespace {

using nlohmann::json;

// A valid market buy of 10 AAPL for account 1000001, shared by several tests. It is sent byte for
// byte as written, so its size() is also the Content-Length of the hand-built request further
// down.
const std::string ORDER_BUY_10_AAPL_MARKET =
    R"({"accountId":"1000001","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)"
    R"("orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":"gwt-uid-1000-t","timeInForce":"DAY"})";

// Fixture for tests that only need HTTP. sim and http stay null until start runs, so every test
// calls start before touching either one.
class WebTest : public ::testing::Test {
protected:
    // ASSERT_TRUE inside a void helper returns only from start, not from the test. If the server
    // fails to start, sim is set, http stays null, and the test goes on after a recorded failure.
    void start(SimOptions options = quiet_options()) {
        sim = std::make_unique<SimServer>(options);
        ASSERT_TRUE(sim->start());
        // The client is pointed at the simulator's DXtrade URL, and each test's requests go
        // through this one client.
        http = std::make_unique<TestHttpClient>(sim->dxtrade_url());
    }
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<TestHttpClient> http;
};

TEST_F(WebTest, LoginPageSetsTheSessionCookieAndCarriesTheCsrfToken) {
    start();
    // This is the first request on a fresh client, so the answer must be the one that opens the
    // session cookie.
    const HttpAnswer page = http->request("GET", "/");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.header("Content-Type").value_or(""), "text/html;charset=UTF-8");
    const auto cookies = page.headers_named("Set-Cookie");
    ASSERT_EQ(cookies.size(), 1u);
    // rfind(prefix, 0) == 0 is a prefix test: rfind with position 0 can only match at the start.
    EXPECT_EQ(cookies[0].rfind("JSESSIONID=", 0), 0u);
    EXPECT_NE(cookies[0].find("HttpOnly"), std::string::npos);
    // The token checked here must appear both on its own (36 characters long) and inside the csrf
    // meta tag of the same page.
    const std::string csrf = testing::scrape_csrf(page.body);
    EXPECT_EQ(csrf.size(), 36u);
    EXPECT_NE(page.body.find("<meta name=\"csrf\" content=\"" + csrf + "\">"), std::string::npos);
    // The same session keeps its token.
    EXPECT_EQ(testing::scrape_csrf(http->request("GET", "/").body), csrf);
}

TEST_F(WebTest, LoginRules) {
    start();
    // Without the login page's cookie there is no session to log in.
    TestHttpClient cold(sim->dxtrade_url());
    EXPECT_EQ(cold.request("POST", "/api/auth/login", {}, R"({"password":"demo","username":"demo"})").status, 401);

    // A wrong password is not an HTTP error: the answer is 200 with successful false, and no
    // cookie is set.
    WebLogin wrong = log_in(*http, "demo", "nope");
    ASSERT_EQ(wrong.answer.status, 200);
    EXPECT_EQ(json::parse(wrong.answer.body)["loginInfoTO"]["successful"], false);
    EXPECT_TRUE(wrong.answer.headers_named("Set-Cookie").empty());
    // The same session with a body that is not JSON gets 400 instead of the 200-with-false answer.
    EXPECT_EQ(http->request("POST", "/api/auth/login", {}, "not json").status, 400);

    WebLogin right = log_in(*http);
    ASSERT_EQ(right.answer.status, 200);
    EXPECT_EQ(json::parse(right.answer.body)["loginInfoTO"]["successful"], true);
    const auto cookies = right.answer.headers_named("Set-Cookie");
    // A successful login sets two cookies, DXT_SESSION first. The client still holds the
    // JSESSIONID from the login page, so it keeps the session it logged in on.
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].rfind("DXT_SESSION=", 0), 0u);
    EXPECT_EQ(http->cookies().count("JSESSIONID"), 1u);

    // The password never reaches the log; the rest of the body does.
    const auto requests = sim->log().entries("request");
    // seen stops the loop from passing when no logged login body matched at all. Filtering on the
    // username picks the login bodies, the wrong-password one included, and each must carry the
    // masked password and never the text nope.
    bool seen = false;
    for (const LogEntry& e : requests) {
        if (e.path != "/api/auth/login" || e.body.find("\"username\":\"demo\"") == std::string::npos) continue;
        seen = true;
        EXPECT_EQ(e.body.find("nope"), std::string::npos);
        EXPECT_NE(e.body.find("\"password\":\"********\""), std::string::npos) << e.body;
    }
    EXPECT_TRUE(seen);
}

TEST_F(WebTest, CustomCredentialsReplaceTheDemoLogin) {
    SimOptions options = quiet_options();
    options.user = "trader7";
    options.password = "s3cret";
    start(options);
    // log_in without credentials uses its defaults. Those are refused once options.user and
    // options.password are set, while the configured pair is accepted.
    EXPECT_EQ(json::parse(log_in(*http).answer.body)["loginInfoTO"]["successful"], false);
    EXPECT_EQ(json::parse(log_in(*http, "trader7", "s3cret").answer.body)["loginInfoTO"]["successful"], true);
}

TEST_F(WebTest, RefusedLoginAnswersUnsuccessful) {
    // The lambda is called on the spot, so the options with refuse_login set are built in a single
    // expression.
    start(SimOptions([] {
        SimOptions o = quiet_options();
        o.faults.refuse_login = true;
        return o;
    }()));
    const WebLogin login = log_in(*http);
    ASSERT_EQ(login.answer.status, 200);
    EXPECT_EQ(json::parse(login.answer.body)["loginInfoTO"]["successful"], false);
    // The refused login left the session logged out, so even a request with the scraped token gets
    // 401.
    EXPECT_EQ(http->request("GET", "/api/suggest?text=A", api_headers(login.csrf)).status, 401);
}

TEST_F(WebTest, ApiCallsNeedTheSessionCookieAndTheCsrfToken) {
    start();
    const WebLogin login = log_in(*http);
    const std::string target = "/api/suggest?text=AA";
    // Each case changes one thing: the cookie, the token, or both. The expected codes show the
    // order of the checks: a missing or unknown session gives 401 before the token is checked
    // (403), and only both together give 200.
    struct Case {
        const char* name;
        Fields headers;
        bool with_cookies;
        int status;
    } cases[] = {
        {"no cookie", api_headers(login.csrf), false, 401},
        {"no token", {{"Content-Type", "application/json; charset=UTF-8"}}, true, 403},
        {"wrong token", api_headers(login.csrf + "x"), true, 403},
        {"both", api_headers(login.csrf), true, 200},
    };
    // headers is copied because the case table is const and the no-cookie case appends to it.
    for (const Case& c : cases) {
        Fields headers = c.headers;
        // The explicit Cookie header names a session id the server never issued, so that case
        // reaches the server as an unknown session and gets 401.
        if (!c.with_cookies) headers.emplace_back("Cookie", "JSESSIONID=nothing");
        EXPECT_EQ(http->request("GET", target, headers).status, c.status) << c.name;
    }
    // An unknown path under /api gives 404, while a known path with the wrong method (GET on an
    // order POST) gives 405.
    EXPECT_EQ(http->request("GET", "/api/nothing-here", api_headers(login.csrf)).status, 404);
    EXPECT_EQ(http->request("GET", "/api/orders/single", api_headers(login.csrf)).status, 405);
    // Every one of those went over the one kept-alive connection.
    EXPECT_EQ(http->connections_opened(), 1);
}

TEST_F(WebTest, RequestsAreLoggedWithHeadersInOrderAndDecodedQuery) {
    SimOptions options = quiet_options();
    // log_file is placed in gtest's temp directory, so the JSONL copy of the log can be read back
    // at the end.
    options.log_file = ::testing::TempDir() + "sim_web_log.jsonl";
    start(options);
    const WebLogin login = log_in(*http);
    Fields headers = api_headers(login.csrf);
    // X-Zeta is appended after the api headers, so the logged header order can be compared with
    // the order the client sent.
    headers.emplace_back("X-Zeta", "last");
    // The target mixes %20, %26 and a plus sign. The log must keep the raw target but decode the
    // values: %20 and + become spaces, and %26 becomes a literal & inside the text value instead
    // of splitting it.
    const HttpAnswer answer = http->request("GET", "/api/suggest?text=Advanced%20Micro%26Co&extra=a+b", headers);
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(json::parse(answer.body)["suggests"].empty());  // "advanced micro&co" matches nothing

    // The loop keeps the last /api/suggest entry. If none was logged, request stays
    // default-constructed and the EXPECTs below fail instead of crashing.
    LogEntry request;
    for (const LogEntry& e : sim->log().entries("request"))
        if (e.path == "/api/suggest") request = e;
    EXPECT_EQ(request.target, "/api/suggest?text=Advanced%20Micro%26Co&extra=a+b");
    EXPECT_EQ(request.query_value("text").value_or(""), "Advanced Micro&Co");
    EXPECT_EQ(request.query_value("extra").value_or(""), "a b");
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    // Cookie comes last in the expected list, after the test's own X-Zeta, which matches how the
    // client appends its cookie header after the caller's headers.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Content-Type", "Accept", "X-CSRF-Token", "X-Zeta", "Cookie"}));

    // Without the &Co that the decoded query kept, the same search finds AMD. This shows the empty
    // result above came from the decoded & and not from a broken search.
    const HttpAnswer found = http->request("GET", "/api/suggest?text=Advanced%20Micro", api_headers(login.csrf));
    EXPECT_EQ(json::parse(found.body)["suggests"][0]["name"], "AMD");

    // The same log, one JSON object per line, in the file.
    std::ifstream file(options.log_file);
    std::string line;
    std::size_t lines = 0;
    // last_seq starts at 0, so the first line's seq must be above 0, and each later line must have
    // a larger seq than the one before it.
    std::uint64_t last_seq = 0;
    while (std::getline(file, line)) {
        const json entry = json::parse(line);
        EXPECT_GT(entry["seq"].get<std::uint64_t>(), last_seq);
        last_seq = entry["seq"];
        ++lines;
    }
    // The file must hold exactly as many lines as the in-memory log has entries, so no entry is
    // missing from the file and none is extra.
    EXPECT_EQ(lines, sim->log().entries().size());
}

// TradingApi adds nothing to SimSession. It only gives these tests their own group name, and they
// use its start, api, push and login members.
class TradingApi : public SimSession {};

TEST_F(TradingApi, OrderBodiesAreCheckedStrictly) {
    start();
    // Each case breaks one rule of an otherwise valid order body. Shape errors give 400, an
    // account that is not the session's gives 403, and an unknown symbol gives 404; only the
    // unchanged valid body gives 200.
    struct Case {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"a sell with a positive quantity",
         R"({"accountId":"1000001","legs":[{"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         400},
        {"a market order with a limit price",
         R"({"accountId":"1000001","legs":[{"symbol":"AAPL"}],"limitPrice":10.0,"orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         400},
        {"a limit order without a price",
         R"({"accountId":"1000001","legs":[{"symbol":"AAPL"}],"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         400},
        {"no legs",
         R"({"accountId":"1000001","legs":[],"orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         400},
        {"half a share",
         R"({"accountId":"1000001","legs":[{"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":0.5,"requestId":"r","timeInForce":"DAY"})",
         400},
        {"an unknown account",
         R"({"accountId":"42","legs":[{"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         403},
        {"an unknown symbol",
         R"({"accountId":"1000001","legs":[{"symbol":"ZZZZ"}],"orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":"r","timeInForce":"DAY"})",
         404},
        {"a valid order", ORDER_BUY_10_AAPL_MARKET, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(api("POST", "/api/orders/single", c.body).status, c.status) << c.name;
    // The pre-check endpoint takes the same body as the order endpoint and accepts the valid
    // order.
    EXPECT_EQ(api("POST", "/api/prospectiveMetrics/orders/single", ORDER_BUY_10_AAPL_MARKET).status, 200);
}

TEST_F(TradingApi, CancelNamesTheOrderChain) {
    start();
    // The starting data must include a working order for 1000001, and it has to be the first one
    // listed.
    const auto working = sim->orders("1000001").front();
    ASSERT_EQ(working.status, OrderStatus::Working);
    EXPECT_EQ(api("DELETE", "/api/orders/cancel?accountId=1000001&orderChainId=" + std::to_string(working.id)).status, 404)
        << "the order id is not a chain id";
    // A real chain id under another account is not found (404), not forbidden.
    EXPECT_EQ(api("DELETE", "/api/orders/cancel?accountId=1000002&orderChainId=" + std::to_string(working.chain_id)).status, 404);
    const auto cancelled = api("DELETE", "/api/orders/cancel?accountId=1000001&orderChainId=" + std::to_string(working.chain_id));
    EXPECT_EQ(cancelled.status, 200) << cancelled.body;
    EXPECT_EQ(sim->orders("1000001").front().status, OrderStatus::Cancelled);
    // Cancelling the same chain again once it is cancelled gives 409, so a repeat cancel is a
    // conflict and not a 404.
    EXPECT_EQ(api("DELETE", "/api/orders/cancel?accountId=1000001&orderChainId=" + std::to_string(working.chain_id)).status, 409);
    // An empty accountId gives 403 before the chain id is even looked up.
    EXPECT_EQ(api("DELETE", "/api/orders/cancel?accountId=&orderChainId=1").status, 403);
}

TEST_F(TradingApi, ClosePositionSellsAtMarket) {
    start();
    // The first position for 1000001 must be AAPL; its numeric code goes into the JSON as a
    // string.
    const Position aapl = sim->positions("1000001").front();
    const auto closed = api("POST", "/api/positions/close",
                            R"({"positionKey":{"accountId":"1000001","positionCode":")" + std::to_string(aapl.code) +
                                R"(","symbol":"AAPL"},"requestId":"gwt-uid-1-abc"})");
    ASSERT_EQ(closed.status, 200) << closed.body;
    const auto positions = sim->positions("1000001");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].symbol, "TSLA");
    // The close is done as a new order appended at the end of the account's orders: a filled
    // market sell with the Closing effect.
    const Order close_order = sim->orders("1000001").back();
    EXPECT_EQ(close_order.side, Side::Sell);
    EXPECT_EQ(close_order.type, OrderType::Market);
    EXPECT_EQ(close_order.effect, PositionEffect::Closing);
    EXPECT_EQ(close_order.status, OrderStatus::Filled);
    // Without an account the session's current one is meant; an unknown code is not found.
    EXPECT_EQ(api("POST", "/api/positions/close", R"({"positionKey":{"positionCode":"1","symbol":"TSLA"},"requestId":"r"})").status, 404);
    // An empty positionCode still closes TSLA by symbol: the answer is 200 and the account then
    // has no positions left.
    EXPECT_EQ(api("POST", "/api/positions/close", R"({"positionKey":{"positionCode":"","symbol":"TSLA"},"requestId":"r"})").status, 200);
    EXPECT_TRUE(sim->positions("1000001").empty());
}

TEST_F(TradingApi, InstrumentsSubscriptionsHistoryAndSettings) {
    start();
    const auto info = api("GET", "/api/instruments/info?symbol=MSFT&timezoneOffset=-300&withExDividends=true");
    ASSERT_EQ(info.status, 200);
    const json instrument = json::parse(info.body);
    EXPECT_EQ(instrument["symbol"], "MSFT");
    EXPECT_EQ(instrument["id"], 1002);
    EXPECT_EQ(instrument["precision"], 2);
    EXPECT_EQ(api("GET", "/api/instruments/info?symbol=NOPE&timezoneOffset=-300&withExDividends=true").status, 404);

    // Counting the INSTRUMENTS messages first lets read_type wait for one message more than were
    // already received, so an older push cannot satisfy the check.
    const std::size_t instruments = push.count("INSTRUMENTS");
    EXPECT_EQ(api("PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["NVDA","NOPE"]})").status, 200);
    ASSERT_TRUE(push.read_type("INSTRUMENTS", instruments + 1));
    // The pushed body lists one instrument: NVDA is kept and the unknown NOPE is left out, while
    // the PUT itself still answers 200.
    EXPECT_EQ(push.last("INSTRUMENTS")->at("body").size(), 1u);

    const std::size_t orders = push.count("ORDERS");
    // The history request is answered over HTTP and its result also arrives as an ORDERS push; a
    // non-numeric from gives 400.
    EXPECT_EQ(api("POST", "/api/orders/historyToOrders?from=0&to=9999999999999").status, 200);
    ASSERT_TRUE(push.read_type("ORDERS", orders + 1));
    EXPECT_EQ(api("POST", "/api/orders/historyToOrders?from=x&to=1").status, 400);

    const std::size_t settings = push.count("USER_SETTINGS");
    EXPECT_EQ(api("PUT", "/api/userSettings", R"({"settings":{"THEME":"light"}})").status, 200);
    ASSERT_TRUE(push.read_type("USER_SETTINGS", settings + 1));
    EXPECT_EQ(push.last("USER_SETTINGS")->at("body")["settings"]["THEME"], "light");
    // A setting value that is a number instead of a string is refused with 400.
    EXPECT_EQ(api("PUT", "/api/userSettings", R"({"settings":{"THEME":1}})").status, 400);
}

// The quote delay holds each locate in its pending state for 50 ms before it is quoted, so the
// test can see both states. The offer lifetime is chosen per test.
class ShortLocates : public SimSession {
protected:
    void start_with_offer_life(std::chrono::milliseconds ttl) {
        SimOptions options = quiet_options();
        options.locate_quote_delay = std::chrono::milliseconds(50);
        options.locate_offer_ttl = ttl;
        start(options);
    }
    // issue asks for 200 shares. On a non-200 answer it records a failure and returns 0, so the
    // test can go on without parsing an error body.
    std::uint64_t issue(const std::string& symbol) {
        const auto answer = api("POST", "/api/shortlocate/issue?accountId=1000001&symbol=" + symbol + "&quantity=200");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.status == 200 ? json::parse(answer.body)["orderId"].get<std::uint64_t>() : 0;
    }
};

TEST_F(ShortLocates, PendingThenQuotedThenAcceptedOrDeclined) {
    start_with_offer_life(std::chrono::minutes(5));
    // The symbol reaches the server percent-encoded, and the pushes must show it decoded.
    const auto accepted = issue("GM%45");  // percent-decoded: GME
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_ORDER"));
    const json& pending = push.last("SHORT_LOCATE_ORDER")->at("body")[0];
    EXPECT_EQ(pending["orderId"], accepted);
    EXPECT_EQ(pending["state"], "PRICE_INQUIRED");
    EXPECT_EQ(pending["symbol"], "GME");
    // A locate that has not been priced yet carries offerQuantity 0.
    EXPECT_EQ(pending["offerQuantity"], 0);
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_QUOTE"));
    const json& quoted = push.last("SHORT_LOCATE_QUOTE")->at("body");
    // The quote gives the id as a string, while the order push and issue's answer give it as a
    // number.
    EXPECT_EQ(quoted["id"], std::to_string(accepted));
    EXPECT_EQ(quoted["status"], "QUOTED");
    EXPECT_EQ(quoted["symbol"], "GME");
    EXPECT_EQ(quoted["availableQuantity"], 200);
    EXPECT_TRUE(quoted["ratePerShare"].is_number());
    EXPECT_TRUE(quoted["expirationTime"].is_number_integer());
    EXPECT_EQ(api("POST", "/api/shortlocate/accept?accountId=1000001&shortLocateOrderId=" + std::to_string(accepted)).status, 200);
    // The count 2 waits for the second order push, the one that follows the accept.
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_ORDER", 2));
    EXPECT_EQ(push.last("SHORT_LOCATE_ORDER")->at("body")[0]["state"], "LOCATE_OFFER_ACCEPTED");
    // Accepting an offer that was already accepted gives 409.
    EXPECT_EQ(api("POST", "/api/shortlocate/accept?accountId=1000001&shortLocateOrderId=" + std::to_string(accepted)).status, 409);

    const auto declined = issue("AAPL");
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_QUOTE", 2));
    // Decline takes the id as locateId, while accept takes it as shortLocateOrderId.
    EXPECT_EQ(api("POST", "/api/shortlocate/decline?accountId=1000001&locateId=" + std::to_string(declined)).status, 200);
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_STATUS"));
    EXPECT_EQ(push.last("SHORT_LOCATE_STATUS")->at("body")["status"], "DECLINED");
    EXPECT_EQ(push.last("SHORT_LOCATE_STATUS")->at("body")["symbol"], "AAPL");

    EXPECT_EQ(api("POST", "/api/shortlocate/decline?accountId=1000001&locateId=1").status, 404);
    // A real locate id under another account is not found, so a locate can only be reached through
    // its own account.
    EXPECT_EQ(api("POST", "/api/shortlocate/accept?accountId=1000002&shortLocateOrderId=" + std::to_string(declined)).status, 404);
    EXPECT_EQ(api("POST", "/api/shortlocate/issue?accountId=1000001&symbol=AAPL&quantity=ten").status, 400);

    // A new channel gets the account's locates after the first burst.
    Push second;
    // The second channel reuses the first client's cookies, so it belongs to the same session and
    // account; an empty string from open means it connected.
    ASSERT_EQ(second.open(sim->dxtrade_url(), http->cookie_header()), "");
    ASSERT_TRUE(second.read_type("SHORT_LOCATE_STATUS"));
    // Two locates were issued, yet the ORDER body seen on the new channel lists one entry.
    EXPECT_EQ(second.last("SHORT_LOCATE_ORDER")->at("body").size(), 1u);
}

TEST_F(ShortLocates, AnOfferLeftAloneExpires) {
    // A 200 ms lifetime against the 50 ms quote delay lets the offer be quoted and then run out
    // while the test waits.
    start_with_offer_life(std::chrono::milliseconds(200));
    issue("MSFT");
    ASSERT_TRUE(push.read_type("SHORT_LOCATE_STATUS"));
    EXPECT_EQ(push.last("SHORT_LOCATE_STATUS")->at("body")["status"], "EXPIRED");
    // The QUOTED message was pushed before the expiry.
    EXPECT_TRUE(push.has("SHORT_LOCATE_QUOTE"));
}

// ------------------------------------------------------------- HTTP fault modes

TEST_F(TradingApi, PreCheckFailsWhileTheOrderStillWorks) {
    // precheck_500 breaks only the pre-check endpoint; the order endpoint keeps working with the
    // same body.
    SimOptions options = quiet_options();
    options.faults.precheck_500 = true;
    start(options);
    EXPECT_EQ(api("POST", "/api/prospectiveMetrics/orders/single", ORDER_BUY_10_AAPL_MARKET).status, 500);
    EXPECT_EQ(api("POST", "/api/orders/single", ORDER_BUY_10_AAPL_MARKET).status, 200);
}

// A TCP connection of its own, so the test sees exactly what the server
// does with it.
class RawConnection {
public:
    // The port is the text after the last colon of the URL, and the host part is ignored: the
    // socket always connects to loopback. If connect fails, fd_ is -1 and open() reports false.
    explicit RawConnection(const std::string& url) {
        const auto colon = url.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE. The
    // call counts as a success only when one send took every byte.
    bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    // Neither data nor the end of the stream is waiting: the server keeps
    // the connection open and has said nothing.
    bool silent_and_open() const {
        // A timeout of 0 makes poll report the current state at once without waiting. A result of
        // 0 means no readable data and no end of stream.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

private:
    int fd_ = -1;
};

TEST_F(TradingApi, AnOrderThatIsNeverAnsweredMakesNothingAndKeepsTheConnection) {
    SimOptions options = quiet_options();
    options.faults.order_never_answers = true;
    start(options);
    // The order count and the last log seq are taken before the request, so later checks only look
    // at what came after it.
    const std::size_t orders_before = sim->orders("1000001").size();
    const std::uint64_t before = sim->log().last_seq();

    RawConnection raw(sim->dxtrade_url());
    ASSERT_TRUE(raw.open());
    // The request is written by hand on the test's own socket, so the test can check afterwards
    // that the server neither answered it nor closed it.
    std::string request = "POST /api/orders/single HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : api_headers(login.csrf, push.tracking_id())) request += name + ": " + value + "\r\n";
    request += "Cookie: " + http->cookie_header() + "\r\n";
    // Content-Length must match the body's bytes exactly, or the server would not read the order
    // in full, and the log could not show the complete body.
    request += "Content-Length: " + std::to_string(ORDER_BUY_10_AAPL_MARKET.size()) + "\r\n\r\n";
    request += ORDER_BUY_10_AAPL_MARKET;
    ASSERT_TRUE(raw.send(request));

    // Read in full and logged as left unanswered.
    ASSERT_TRUE(sim->log().wait_for(
        [&](const auto& log) {
            // Only no_answer entries newer than before count, and the wait gives up after ten
            // seconds.
            return std::any_of(log.begin(), log.end(), [&](const LogEntry& e) { return e.seq > before && e.kind == "no_answer"; });
        },
        std::chrono::seconds(10)));
    const auto unanswered = sim->log().entries("no_answer");
    // The whole log holds exactly one no_answer entry, so the request was recorded once and not
    // once per poll or retry.
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_EQ(unanswered[0].path, "/api/orders/single");
    EXPECT_EQ(unanswered[0].body, ORDER_BUY_10_AAPL_MARKET);

    // Other requests are served meanwhile; once one is answered, the
    // simulator's one thread is done with the hung request too.
    EXPECT_EQ(api("POST", "/api/prospectiveMetrics/orders/single", ORDER_BUY_10_AAPL_MARKET).status, 200);
    // After another request has been served, the raw socket still has nothing to read and has not
    // been closed.
    EXPECT_TRUE(raw.silent_and_open());
    EXPECT_EQ(sim->orders("1000001").size(), orders_before);
    // No response to the order path and no ORDERS push since before shows the hung order was
    // neither answered nor placed.
    for (const LogEntry& e : sim->log().since(before)) {
        EXPECT_FALSE(e.kind == "response" && e.path == "/api/orders/single");
        EXPECT_FALSE(e.kind == "push" && e.type == "ORDERS") << e.text;
    }

    // Switched off, orders are answered again.
    auto faults = sim->faults();
    faults.order_never_answers = false;
    sim->set_faults(faults);
    EXPECT_EQ(api("POST", "/api/orders/single", ORDER_BUY_10_AAPL_MARKET).status, 200);
    // With the fault off, the order is placed and the account gains exactly one order; the hung
    // one added nothing.
    EXPECT_EQ(sim->orders("1000001").size(), orders_before + 1);
}

TEST_F(WebTest, SlowAnswersWaitTheConfiguredDelay) {
    SimOptions options = quiet_options();
    options.faults.delay = std::chrono::milliseconds(300);
    start(options);
    // steady_clock is used so a change of wall-clock time cannot shorten or stretch the measured
    // delay.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(http->request("GET", "/").status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(WebTest, GzipOnlyForClientsThatAskForIt) {
    SimOptions options = quiet_options();
    options.faults.gzip = true;
    start(options);
    // An Accept-Encoding that lists gzip among others is enough to get a gzip answer. The body
    // only reads as the login page after gunzip.
    const HttpAnswer packed = http->request("GET", "/", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(packed.header("Content-Encoding").value_or(""), "gzip");
    const auto page = testing::gunzip(packed.body);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("name=\"csrf\""), std::string::npos);

    const HttpAnswer plain = http->request("GET", "/");
    EXPECT_FALSE(plain.header("Content-Encoding").has_value());
    EXPECT_NE(plain.body.find("name=\"csrf\""), std::string::npos);
    // gzip;q=0 marks gzip as refused even though the word appears in the header, so the answer
    // stays uncompressed.
    const HttpAnswer refused = http->request("GET", "/", {{"Accept-Encoding", "gzip;q=0, identity"}});
    EXPECT_FALSE(refused.header("Content-Encoding").has_value());
}

TEST_F(WebTest, RootRedirectsToTheLoginPage) {
    SimOptions options = quiet_options();
    options.faults.redirect_root = true;
    start(options);
    const HttpAnswer redirect = http->request("GET", "/");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location").value_or(""), "/web/login");
    // The redirect sets no cookie; the session cookie comes only with the login page at
    // /web/login.
    EXPECT_TRUE(redirect.headers_named("Set-Cookie").empty());
    const HttpAnswer page = http->request("GET", "/web/login");
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(testing::scrape_csrf(page.body).empty());
    EXPECT_EQ(page.headers_named("Set-Cookie").size(), 1u);
}

TEST_F(WebTest, FaultsChangeWhileRunning) {
    start();
    EXPECT_EQ(http->request("GET", "/").status, 200);
    // The faults are changed on the running simulator, and the very next request to / already gets
    // the redirect.
    DxtradeFaults faults = sim->faults();
    faults.redirect_root = true;
    sim->set_faults(faults);
    EXPECT_EQ(http->request("GET", "/").status, 302);
}

}  // namespace
}  // namespace quorvane::sim::test
