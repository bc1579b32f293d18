// The transport's safety rules: the login only over TLS (loopback aside),
// redirects that cannot carry the password, the cookie or the session to
// plain text or to another server, bounded answers and messages, a stalled
// request that ends, and secrets scrubbed in every form they travel in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "dxtrade/envelope.h"
#include "dxtrade/http_client.h"
#include "dxtrade/login.h"
#include "dxtrade/secrets.h"
#include "dxtrade/ws_transport.h"
#include "dxtrade/loopback_http.h"
#include "dxtrade/connect.h"
#include "quorvane/json.h"

namespace quorvane::dxtrade {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using quorvane::testing::http_answer;
using quorvane::testing::http_redirect;
using quorvane::testing::LoopbackHttp;
using quorvane::testing::SeenRequest;

// ---- The login travels over TLS only ----

TEST(BaseUrl, TlsOrLoopbackOnly) {
    // Each case pairs a base URL with whether require_tls_base_url accepts it: plain http passes
    // only when the host itself is loopback, so a loopback name used as a prefix, a subdomain or
    // the user part before "@" does not count.
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://dx.example", true},
        {"HTTPS://dx.example:8443/base/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://127.5.6.7", true},
        {"http://localhost:9000", true},
        {"http://LOCALHOST", true},
        {"http://[::1]:8080/", true},
        {"http://user@127.0.0.1/", true},
        {"http://dx.example", false},
        {"http://dx.example:80/", false},
        {"http://128.0.0.1/", false},
        {"http://localhost.evil.example/", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://[::2]/", false},
        {"ws://127.0.0.1/", false},
        {"ftp://dx.example", false},
        {"dx.example", false},
        {"", false},
    };
    // Each refusal quotes the URL exactly as given, so the whole error text is compared and not
    // only the refusal.
    for (const Case& c : cases) {
        Status checked = require_tls_base_url(c.url);
        EXPECT_EQ(checked.ok(), c.allowed) << c.url;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().to_string(),
                      std::string("config error: base_url ") + c.url +
                          " is not https: the login would travel in clear text");
        }
    }
}

// Counts the reads of the credentials: a refused connect must not get that far.
class CountingStore : public CredentialStore {
public:
    // Every call bumps the counter, so a test can show that the credentials were never read; the
    // counter is mutable so that this const override can change it.
    Result<Credentials> load() const override {
        ++loads;
        return Credentials{"user-x", "password-x"};
    }
    // Accepts anything without storing it: only the count of loads matters here.
    Status save(std::string_view, std::string_view) override { return {}; }
    mutable std::atomic<int> loads{0};
};

// The base URL is plain http to a host that is not loopback, so connect must stop at the TLS
// check; a request could only have reached the loopback server through the proxy set up below.
TEST(BaseUrl, ConnectRefusesPlainHttpBeforeAnyRequest) {
    // A server that would record the login, behind a name that is not loopback.
    LoopbackHttp server([](const SeenRequest&) { return http_answer(200, "{}"); });
    Config config;
    // The host is not loopback, so the http scheme alone makes the URL fail require_tls_base_url.
    config.broker.base_url = "http://dx-" + std::to_string(server.port()) + ".example/";
    CountingStore store;
    ConnectOptions options;
    // Whatever variable is asked for, the answer is the loopback server, so if a proxy were
    // chosen, every request would go there and be recorded.
    options.environment = [&](const char*) -> std::optional<std::string> {
        return server.url();  // every proxy variable: the request would reach the server
    };
    auto session = connect(config, store, options);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().to_string(), "config error: base_url " + config.broker.base_url +
                                               " is not https: the login would travel in clear text");
    // No loads and no recorded request together show that the URL check runs before the
    // credentials are read and before any request is sent.
    EXPECT_EQ(store.loads, 0);
    EXPECT_THAT(server.requests(), IsEmpty());
}

// ---- Redirects ----

TEST(RedirectRules, Table) {
    // A case is allowed when redirect_refusal gives no reason for the move from one URL to the
    // other within the scope.
    struct Case {
        const char* from;
        const char* to;
        RedirectScope scope;
        bool allowed;
    };
    using enum RedirectScope;
    const Case cases[] = {
        {"https://a.example/x", "https://b.example/y", AnyHost, true},
        {"https://a.example/x", "http://a.example/y", AnyHost, false},
        {"https://a.example/x", "http://a.example/y", SameOrigin, false},
        {"http://127.0.0.1:1/x", "http://127.0.0.1:2/y", AnyHost, true},
        {"http://127.0.0.1:1/x", "https://a.example/y", AnyHost, true},
        {"https://a.example/api/auth/login", "https://a.example/other", SameOrigin, true},
        {"https://a.example/api/auth/login", "https://A.EXAMPLE:443/other", SameOrigin, true},
        {"https://a.example/api/auth/login", "https://b.example/api/auth/login", SameOrigin, false},
        {"https://a.example/api/auth/login", "https://a.example:8443/api/auth/login", SameOrigin, false},
        {"http://127.0.0.1:1/login", "https://127.0.0.1:1/login", SameOrigin, false},
        {"https://a.example/x", "ftp://a.example/y", AnyHost, false},
        {"https://a.example/x", "file:///etc/passwd", AnyHost, false},
    };
    // The scope is printed as its number, so a failure names the case.
    for (const Case& c : cases) {
        EXPECT_EQ(!redirect_refusal(c.from, c.to, c.scope).has_value(), c.allowed)
            << c.from << " -> " << c.to << " scope " << static_cast<int>(c.scope);
    }
}

// Builds a client with the given options and marks the test failed if it cannot be created.
std::shared_ptr<HttpClient> client(HttpClientOptions options = {}) {
    auto made = HttpClient::create(std::move(options));
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
}

// The login's 307 to another server: refused before a byte goes there.
TEST(RedirectChains, LoginPostNeverReachesAnotherServer) {
    // This server would answer like a successful login, so any request reaching it would look like
    // a working login.
    LoopbackHttp other([](const SeenRequest&) { return http_answer(200, R"({"loginInfoTO":{"successful":true}})"); });
    // 307 keeps the method and the body, so following it would send the password to the other
    // server.
    LoopbackHttp origin([&](const SeenRequest&) { return http_redirect(307, other.url("/steal")); });
    auto answer = client()->send("POST", origin.url("/api/auth/login"), {{"X-CSRF-Token", "tok"}},
                                 std::string(R"({"password":"pw"})"), RedirectScope::SameOrigin);
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error().message(), HasSubstr("refused"));
    // One request on the origin and none on the other server show that the redirect was refused
    // before it was followed.
    EXPECT_EQ(origin.requests().size(), 1u);
    EXPECT_THAT(other.requests(), IsEmpty());
}

// A single redirect scenario for the parameterised test; name also becomes the test's name.
struct ChainCase {
    const char* name;
    int status;               // of the first answer
    bool to_other_server;     // the Location names the second server
    RedirectScope scope;
    bool reaches_target;      // the request arrives at the redirect target
    const char* target_method;
    bool target_gets_body;
};

class RedirectChains : public ::testing::TestWithParam<ChainCase> {};

// The origin answers /start with the case's redirect status and anything else with "here"; the
// case decides where the second request lands, with what method and body, and whether it is sent
// at all.
TEST_P(RedirectChains, FollowedAsABrowserWouldWithinTheirScope) {
    const ChainCase& c = GetParam();
    LoopbackHttp other([](const SeenRequest&) { return http_answer(200, "elsewhere"); });
    LoopbackHttp origin([&](const SeenRequest& request) {
        if (request.target == "/start") {
            // An absolute URL sends the second request to the other server, while the relative
            // "/next" keeps it on the origin.
            return http_redirect(c.status, c.to_other_server ? other.url("/next") : "/next");
        }
        return http_answer(200, "here");
    });
    auto answer = client()->send("POST", origin.url("/start"), {{"X-Test", "1"}}, std::string("payload"), c.scope);
    const auto& target = c.to_other_server ? other : origin;
    // The origin already holds the /start request and the other server nothing, so the redirected
    // request makes the count before + 1.
    const std::size_t before = c.to_other_server ? 0 : 1;
    // A refused redirect leaves the target's count where it was: nothing was sent there.
    if (!c.reaches_target) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(target.requests().size(), before);
        return;
    }
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, c.to_other_server ? "elsewhere" : "here");
    ASSERT_EQ(target.requests().size(), before + 1);
    const SeenRequest seen = target.requests().back();
    EXPECT_EQ(seen.target, "/next");
    EXPECT_EQ(seen.method, c.target_method);
    // When the method becomes GET the body is dropped, so the target sees an empty one.
    EXPECT_EQ(seen.body, c.target_gets_body ? "payload" : "");
    // The custom header follows every redirect that is followed, including one to another server
    // under AnyHost.
    EXPECT_EQ(seen.header("X-Test"), "1");
}

// 307 and 308 keep POST and its body; 303 turns it into GET, and so does 302 for a POST, as a
// browser would; SameOrigin refuses the other server whatever the status, while AnyHost lets the
// 307 keep its POST there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectChains,
    ::testing::Values(ChainCase{"SameServer307KeepsPost", 307, false, RedirectScope::SameOrigin, true, "POST", true},
                      ChainCase{"SameServer308KeepsPost", 308, false, RedirectScope::SameOrigin, true, "POST", true},
                      ChainCase{"SameServer303BecomesGet", 303, false, RedirectScope::SameOrigin, true, "GET", false},
                      ChainCase{"SameServer302PostBecomesGet", 302, false, RedirectScope::AnyHost, true, "GET", false},
                      ChainCase{"OtherServerRefusedForLogin307", 307, true, RedirectScope::SameOrigin, false, "", false},
                      ChainCase{"OtherServerRefusedForLogin303", 303, true, RedirectScope::SameOrigin, false, "", false},
                      ChainCase{"OtherServerAllowedElsewhere", 307, true, RedirectScope::AnyHost, true, "POST", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each request "/n" is answered with a redirect to "/n+1", e.g. "/3" leads to "/4", so the chain
// never ends on its own.
TEST(RedirectChainsLimit, SixRedirectsAreTooMany) {
    LoopbackHttp server([](const SeenRequest& request) {
        const int hop = std::stoi(request.target.substr(1));
        return http_redirect(302, "/" + std::to_string(hop + 1));
    });
    auto answer = client()->send("GET", server.url("/0"), {});
    ASSERT_FALSE(answer.ok());
    // The requests are /0 through /5; the redirect from /5 to /6 would be the sixth and is refused
    // instead of followed.
    EXPECT_THAT(answer.error().message(), HasSubstr("Maximum (5) redirects followed"));
    EXPECT_EQ(server.requests().size(), 6u);  // the request and five redirects
}

// The first hop sets A and redirects; the second sets B; both cookies come back in hop order.
TEST(RedirectChainsCookies, SetCookiesOfEveryHopAreKept) {
    LoopbackHttp server([](const SeenRequest& request) {
        if (request.target == "/") return http_answer(302, "", "Location: /login\r\nSet-Cookie: A=1\r\n");
        return http_answer(200, "page", "Set-Cookie: B=2\r\n");
    });
    auto answer = client()->send("GET", server.url("/"), {});
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->body, "page");
    EXPECT_EQ(answer->set_cookies, (std::vector<std::string>{"A=1", "B=2"}));
    // url stays the URL of the first request, not the one the redirect led to.
    EXPECT_EQ(answer->url, server.url("/"));
}

// ---- Bounded answers ----

TEST(BodyCap, AnOverLongAnswerFailsItsRequest) {
    // Each case's raw text is served as it stands; fails tells whether the 1000-byte cap must end
    // the request.
    struct Case {
        const char* name;
        std::string answer;
        bool fails;
    };
    // big is twice the cap; fits is exactly the cap, and it passes, so a body of max_body_bytes
    // bytes is still allowed.
    const std::string big(2000, 'x');
    const std::string fits(1000, 'y');
    // The cap holds however the length is given: Content-Length, a 500 status, a body read until
    // close, or chunked, where the chunk size 7d0 in hex is 2000, the length of big.
    const Case cases[] = {
        {"declared length over the cap", http_answer(200, big), true},
        {"error status over the cap", http_answer(500, big), true},
        {"no declared length, closed at the end",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n7d0\r\n" + big +
                        "\r\n0\r\n\r\n", true},
        {"exactly the cap", http_answer(200, fits), false},
    };
    for (const Case& c : cases) {
        // A fresh server per case; the lambda captures the case by reference, which stays valid
        // for the whole iteration.
        LoopbackHttp server([&](const SeenRequest&) { return c.answer; });
        HttpClientOptions options;
        options.max_body_bytes = 1000;
        auto answer = client(options)->send("GET", server.url("/big"), {});
        if (c.fails) {
            ASSERT_FALSE(answer.ok()) << c.name;
            // The message names the URL and the cap, the same for every form of over-long answer.
            EXPECT_EQ(answer.error().to_string(), "HTTP error: error sending request for url (" + server.url("/big") +
                                                      "): the answer is larger than 1000 bytes")
                << c.name;
        } else {
            ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message();
            EXPECT_EQ(answer->body, fits);
        }
    }
}

TEST(Stall, ARequestWithoutAByteForTheStallTimeFails) {
    LoopbackHttp server([](const SeenRequest&) { return std::string(); });  // accepts, never answers
    HttpClientOptions options;
    options.stall_time = std::chrono::seconds(1);
    auto answer = client(options)->send("POST", server.url("/api/orders"), {}, std::string("{}"));
    ASSERT_FALSE(answer.ok());
    // The stall time appears in whole seconds, followed by the URL that stalled.
    EXPECT_EQ(answer.error().to_string(),
              "HTTP error: request stalled: no data for 1 s from " + server.url("/api/orders"));
    // One recorded request: the stalled request is not sent again.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A request the server holds does not hold the client: the next one (a quote
// subscription, a cancel) goes out on a connection of its own and answers.
TEST(Stall, AHeldRequestDoesNotHoldTheNextOne) {
    // On the heap so it can be destroyed mid-test, which ends the request it holds.
    auto held = std::make_unique<LoopbackHttp>([](const SeenRequest&) { return std::string(); });
    LoopbackHttp quick([](const SeenRequest&) { return http_answer(200, "ok"); });
    HttpClientOptions options;
    // A stall time far beyond the test, so the held request is still waiting while the quick one
    // runs.
    options.stall_time = std::chrono::seconds(60);
    auto shared = client(options);
    std::atomic<bool> held_done{false};
    // This thread blocks in send until the held server goes away, then marks itself done.
    std::thread slow([&] {
        (void)shared->send("POST", held->url("/api/orders"), {}, std::string("{}"));
        held_done = true;
    });
    // Waits up to 2000 × 5 ms = 10 s for the held server to record the request, so the quick
    // request is sent only while the first is really in flight.
    for (int i = 0; i < 2000 && held->requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(held->requests().size(), 1u);

    // Same client object, another server: it must answer while the other thread is still blocked.
    auto answer = shared->send("PUT", quick.url("/api/marketdata"), {}, std::string("{}"));
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(held_done.load());  // still held

    held.reset();  // the server goes: the held request ends with an error
    // Joined before the check, so held_done has been set by the time it is read.
    slow.join();
    EXPECT_TRUE(held_done.load());
}

// ---- JSON bounded per message ----

std::string array_of(std::size_t count) {
    // Builds an array of count zeros, e.g. array_of(3) is "[0,0,0]", which is count + 1 JSON
    // values with the array itself.
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
}

// MAX_JSON_ELEMENTS - 1 zeros plus the array is exactly the cap and parses; one more zero makes
// cap + 1 and fails.
TEST(JsonCap, ElementCountPerParse) {
    // The array itself is one value, each element another.
    EXPECT_TRUE(parse_json(array_of(MAX_JSON_ELEMENTS - 1)).ok());
    auto over = parse_json(array_of(MAX_JSON_ELEMENTS));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "more than 1000000 JSON values");
    // Empty arrays count as values too: the cap's worth of them plus the outer array is cap + 1
    // and fails.
    std::string empties = "[";
    for (std::size_t i = 0; i < MAX_JSON_ELEMENTS; ++i) empties += i == 0 ? "[]" : ",[]";
    EXPECT_FALSE(parse_json(empties + "]").ok());
}

// The object, the "QUOTE" string and the body array add three values, and the key does not count:
// cap - 3 zeros reach the cap exactly, while cap - 2 go one over.
TEST(JsonCap, ElementCountPerPushMessage) {
    // {"type":..,"body":[...]}: the envelope, the type and the body count too.
    auto fits = parse_envelope(R"({"type":"QUOTE","body":)" + array_of(MAX_JSON_ELEMENTS - 3) + "}");
    EXPECT_TRUE(fits.ok()) << fits.error().message();
    auto over = parse_envelope(R"({"type":"QUOTE","body":)" + array_of(MAX_JSON_ELEMENTS - 2) + "}");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "more than 1000000 JSON values");
}

// ---- Push channel redirects ----

TEST(WsRedirectRules, NeverFromWssToWsAndTheCookieStaysWithItsOrigin) {
    // allowed is what ws_redirect_allowed returns; same_origin decides whether the session cookie
    // may follow.
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
        bool same_origin;
    };
    // wss to ws is refused even on the same port; wss has 443 as its own port, so "A.example:443"
    // is the same origin; another host or port is allowed but is a different origin, and so is ws
    // to wss on loopback, since the scheme changes.
    const Case cases[] = {
        {"wss://a.example/c", "wss://a.example/d", true, true},
        {"wss://a.example/c", "wss://A.example:443/d", true, true},
        {"wss://a.example/c", "ws://a.example/d", false, false},
        {"wss://a.example:443/c", "ws://a.example:443/d", false, false},
        {"wss://a.example/c", "wss://b.example/d", true, false},
        {"wss://a.example/c", "wss://a.example:8443/d", true, false},
        {"ws://127.0.0.1:1/c", "wss://127.0.0.1:1/d", true, false},
        {"ws://127.0.0.1:1/c", "ws://127.0.0.1:2/d", true, false},
        {"ws://127.0.0.1:1/c", "ws://127.0.0.1:1/d", true, true},
    };
    for (const Case& c : cases) {
        auto from = parse_ws_url(c.from);
        auto to = parse_ws_url(c.to);
        ASSERT_TRUE(from.ok() && to.ok()) << c.from << " " << c.to;
        EXPECT_EQ(ws_redirect_allowed(*from, *to), c.allowed) << c.from << " -> " << c.to;
        EXPECT_EQ(ws_same_origin(*from, *to), c.same_origin) << c.from << " -> " << c.to;
    }
}

// A ws URL on the loopback HTTP server's port: the upgrade arrives there as an ordinary recorded
// request.
std::string ws_url(const LoopbackHttp& server, const std::string& path) {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + path;
}

// An upgrade carrying a session cookie; the Host given here is not what arrives, since after a
// redirect the target sees its own host and port.
WsOpenRequest upgrade_to(const std::string& url) {
    WsOpenRequest request;
    request.url = url;
    request.headers = {{"Host", "ignored"},
                       {"Cookie", "SESSION=s3ss"},
                       {"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "x"}};
    request.open_timeout = std::chrono::seconds(10);
    return request;
}

TEST(WsRedirectChains, TheCookieFollowsOnlyToItsOwnServer) {
    LoopbackHttp other([](const SeenRequest&) { return http_answer(404, ""); });
    LoopbackHttp origin([&](const SeenRequest& request) {
        // An absolute ws URL to the other server's port: another origin, so the cookie must be
        // dropped.
        if (request.target == "/connector") return http_redirect(302, ws_url(other, "/moved"));
        // A relative redirect keeps the upgrade on the origin, so the cookie goes along.
        if (request.target == "/here") return http_redirect(302, "/there");
        return http_answer(404, "");
    });

    // To another port: the upgrade arrives there without the cookie.
    auto away = open_ws_socket(upgrade_to(ws_url(origin, "/connector")));
    // The open fails at the 404, but the other server has still recorded what was sent to it.
    ASSERT_FALSE(away.ok());
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].header("Cookie").has_value());
    EXPECT_EQ(other.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(other.port()));

    // On the same server: the cookie goes along.
    auto home = open_ws_socket(upgrade_to(ws_url(origin, "/here")));
    // It fails at the 404 on /there as well; only what the origin received matters.
    ASSERT_FALSE(home.ok());
    const auto seen = origin.requests();
    // /connector from the first open, then /here and /there from the second.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].target, "/there");
    EXPECT_EQ(seen[2].header("Cookie"), "SESSION=s3ss");
}

// ---- Secrets in every form ----

TEST(Secrets, RawAndJsonEscapedFormsAreScrubbed) {
    // The quote, the backslash and the non-ASCII letters are each written differently once escaped
    // for JSON.
    const std::string password = "pa\"ss\\w0rd-\xC3\xA9t\xC3\xA9";  // pa"ss\w0rd-été
    add_secret(password);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"raw", "Login failed for " + password + "!"},
        {"json", R"({"password":"pa\"ss\\w0rd-été"})"},
        {"json ascii", R"({"password":"pa\"ss\\w0rd-\u00e9t\u00e9"})"},
    };
    for (const Case& c : cases) {
        const std::string scrubbed = scrub(c.text);
        EXPECT_THAT(scrubbed, HasSubstr("***")) << c.name;
        EXPECT_THAT(scrubbed, ::testing::Not(HasSubstr("w0rd"))) << c.name << ": " << scrubbed;
    }
}

}  // namespace
}  // namespace quorvane::dxtrade
