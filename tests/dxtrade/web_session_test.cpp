// The web session's pure parts: header sets in their exact order, the
// cookie jar, the CSRF scrape, base URLs, percent-encoding, the proxy
// choice, the TLS trust taken from the environment, and the secret filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "dxtrade/cookie_jar.h"
#include "dxtrade/header_sets.h"
#include "dxtrade/http_client.h"
#include "dxtrade/login.h"
#include "dxtrade/percent_encode.h"
#include "dxtrade/secrets.h"

namespace quorvane::dxtrade {
namespace {

// Header names in order, duplicates kept, so ElementsAre checks both the set and the order.
std::vector<std::string> names(const HeaderList& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers) out.push_back(name);
    return out;
}

// First header with exactly this name; a missing header is recorded as a failure instead of
// passing as an empty value.
std::string value(const HeaderList& headers, const std::string& name) {
    for (const auto& [n, v] : headers) {
        if (n == name) return v;
    }
    ADD_FAILURE() << "no header " << name;
    return "";
}

// Arguments are the origin, CSRF token, tracking id and cookie string; Origin is taken as given,
// and Referer is the origin plus "/".
TEST(HeaderSets, ApiSetHasSixteenHeadersInBrowserOrder) {
    HeaderList headers = api_headers("https://dx.example:8443", "tok", "track", "a=1; b=2");
    EXPECT_THAT(names(headers),
                ::testing::ElementsAre("Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                                       "X-Requested-With", "X-CSRF-Token", "X-Atmosphere-tracking-id", "Sec-CH-UA",
                                       "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                                       "Sec-Fetch-Site", "Origin", "Referer", "Cookie"));
    EXPECT_EQ(value(headers, "Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(value(headers, "Accept-Encoding"), "gzip, deflate, br, zstd");
    EXPECT_EQ(value(headers, "Sec-CH-UA"), R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")");
    // The length pins the exact bytes of the client-hint string.
    EXPECT_EQ(value(headers, "Sec-CH-UA").size(), 65u);
    EXPECT_EQ(value(headers, "Sec-CH-UA-Platform"), "\"Linux\"");
    EXPECT_EQ(value(headers, "X-CSRF-Token"), "tok");
    EXPECT_EQ(value(headers, "X-Atmosphere-tracking-id"), "track");
    EXPECT_EQ(value(headers, "Origin"), "https://dx.example:8443");
    EXPECT_EQ(value(headers, "Referer"), "https://dx.example:8443/");
    EXPECT_EQ(value(headers, "Cookie"), "a=1; b=2");
    // Pins the exact length of the user agent.
    EXPECT_EQ(USER_AGENT.size(), 101u);
}

// The page load has no Content-Type, CSRF, Origin, Referer or Cookie, and it adds the
// navigation-only Sec-Fetch-User and Upgrade-Insecure-Requests.
TEST(HeaderSets, EachKindLeavesOutWhatItLacks) {
    EXPECT_THAT(names(login_page_headers()),
                ::testing::ElementsAre("Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                                       "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site",
                                       "Sec-Fetch-User", "Upgrade-Insecure-Requests"));
    EXPECT_EQ(value(login_page_headers(), "Sec-Fetch-Dest"), "document");
    EXPECT_EQ(value(login_page_headers(), "Sec-Fetch-Site"), "none");

    HeaderList login = login_headers("http://h", "");
    EXPECT_THAT(names(login), ::testing::ElementsAre("Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
                                                     "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile",
                                                     "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
                                                     "Sec-Fetch-Site", "Origin", "Referer", "Cookie"));
    EXPECT_EQ(value(login, "Cookie"), "");  // sent even when empty

    // The switch set is the API set without the tracking id: 15 headers, with the token right
    // after X-Requested-With.
    HeaderList change = account_switch_headers("http://h", "", "c=1");
    EXPECT_EQ(names(change).size(), 15u);
    EXPECT_EQ(names(change)[5], "X-CSRF-Token");
    EXPECT_EQ(value(change, "X-CSRF-Token"), "");  // a page without a token: sent empty

    // The REST settings write sends only these three.
    EXPECT_THAT(names(settings_fallback_headers("t", "c=1")),
                ::testing::ElementsAre("Content-Type", "X-CSRF-Token", "Cookie"));
}

// A later Set-Cookie for a name replaces the earlier value; attributes after ";" are dropped.
TEST(CookieJar, MergeRules) {
    CookieJar jar;
    jar.merge_from_response({"SESSION=abc; Path=/; HttpOnly"});
    jar.merge_from_response({"SESSION=def"});
    EXPECT_EQ(jar.to_header_string(), "SESSION=def");

    // Name and value are trimmed, a line without "=" is skipped, and the value starts after the
    // first "=", so "a=b=c" gives a = "b=c"; the jar then holds SESSION, spaced and a.
    jar.merge_from_response({"  spaced  =  value here ; Secure", "no-equals-sign; Path=/", "a=b=c"});
    EXPECT_EQ(jar.entries().at("spaced"), "value here");
    EXPECT_EQ(jar.entries().at("a"), "b=c");
    EXPECT_EQ(jar.entries().size(), 3u);

    // Expiring cookies keep their (empty) value; Unicode white space is trimmed.
    jar.merge_from_response({"SESSION=; Max-Age=0", "\xC2\xA0wide\xE3\x80\x80=\xE2\x80\x83v\xC2\x85"});
    EXPECT_EQ(jar.entries().at("SESSION"), "");
    EXPECT_EQ(jar.entries().at("wide"), "v");
}

// An empty jar gives an empty string; the order of pairs is not fixed, so both orders pass.
TEST(CookieJar, HeaderString) {
    CookieJar jar;
    EXPECT_EQ(jar.to_header_string(), "");
    jar.merge_from_response({"a=1", "b=2"});
    EXPECT_THAT(jar.to_header_string(), ::testing::AnyOf("a=1; b=2", "b=2; a=1"));
}

// The token is the first content= after name="csrf" within the first matching tag; a content=
// before the name or an unclosed quote gives an empty token.
TEST(Login, CsrfScrape) {
    struct Case {
        std::string page;
        std::string token;
    };
    std::vector<Case> cases = {
        {R"(<meta name="csrf" content="abc-123">)", "abc-123"},
        {R"(<meta content="early" name="csrf" id="x" content="late">)", "late"},
        {R"(<meta content="before" name="csrf">)", ""},  // content= only before the name
        {R"(<meta name="csrf" content="open)", ""},
        {R"(<meta name="other" content="x">)", ""},
        {R"(<meta name="csrf" content="one"><meta name="csrf" content="two">)", "one"},
    };
    for (const Case& c : cases) EXPECT_EQ(scrape_csrf(c.page), c.token) << c.page;
}

// Every trailing slash goes, so "///" gives the bare host, and a path without one is left alone.
TEST(Login, BaseUrlLosesEveryTrailingSlash) {
    EXPECT_EQ(trim_base_url("https://dx.example/"), "https://dx.example");
    EXPECT_EQ(trim_base_url("https://dx.example///"), "https://dx.example");
    EXPECT_EQ(trim_base_url("https://dx.example/path"), "https://dx.example/path");
}

// Only letters, digits and "-._~" stay; every other byte becomes %XX in upper-case hex, so "&" is
// %26 and the two UTF-8 bytes of an accented letter become two escapes.
TEST(PercentEncode, OnlyUnreservedBytesStay) {
    EXPECT_EQ(percent_encode("AAPL"), "AAPL");
    EXPECT_EQ(percent_encode("A&accountId=X"), "A%26accountId%3DX");
    EXPECT_EQ(percent_encode("BRK B/1+2?#%"), "BRK%20B%2F1%2B2%3F%23%25");
    EXPECT_EQ(percent_encode("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(percent_encode("-42"), "-42");
}

// ALL_PROXY/all_proxy come before the https variables, and those before the http ones; an empty
// value, one that does not parse or an ftp scheme is skipped, while a value without a scheme is
// kept as it stands.
TEST(Proxy, FirstUsableVariableInOrderWins) {
    using Env = std::map<std::string, std::string>;
    // Serves a map as the environment: a name not in it reads as unset.
    auto pick = [](const Env& env) {
        return select_proxy([&](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
    };
    EXPECT_EQ(pick({}), std::nullopt);
    EXPECT_EQ(pick({{"HTTPS_PROXY", "http://secure:3128"}, {"http_proxy", "http://plain:3128"}}),
              "http://secure:3128");
    EXPECT_EQ(pick({{"all_proxy", "socks5://s:1080"}, {"HTTPS_PROXY", "http://secure:3128"}}), "socks5://s:1080");
    EXPECT_EQ(pick({{"ALL_PROXY", "http://[oops"}, {"https_proxy", "http://next:8080"}}), "http://next:8080");
    EXPECT_EQ(pick({{"ALL_PROXY", ""}, {"HTTP_PROXY", "proxy.local:3128"}}), "proxy.local:3128");
    EXPECT_EQ(pick({{"ALL_PROXY", "ftp://files:21"}, {"http_proxy", "http://last:1"}}), "http://last:1");
}

// The trust follows SSL_CERT_FILE and SSL_CERT_DIR as the process has them; an unset variable
// gives an empty path.
TEST(TlsTrustTest, TakenFromTheOpenSslVariables) {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    TlsTrust trust = TlsTrust::from_environment();
    EXPECT_EQ(trust.ca_file, file ? file : "");
    EXPECT_EQ(trust.ca_dir, dir ? dir : "");
}

// Each occurrence of each secret becomes "***", while "ab" is too short to scrub, so the JSON key
// "ab" stays.
TEST(Secrets, ScrubbedFromEveryLine) {
    add_secret("hunter2-pass");
    add_secret("trader-zq");
    add_secret("ab");  // too short to scrub
    EXPECT_EQ(scrub(R"({"userLogin":"trader-zq","note":"hunter2-pass hunter2-pass","ab":1})"),
              R"({"userLogin":"***","note":"*** ***","ab":1})");
}

}  // namespace
}  // namespace quorvane::dxtrade
