// A small blocking HTTP/1.1 client for tests that talk to the simulator from
// the outside: one kept-alive connection (reopened when the server closes
// it), TLS with certificate and host-name checks against a given CA, and a
// browser-like cookie jar. Written apart from the connector on purpose.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::sim::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    int status = 0;          // 0 when the request failed; see `error`
    Fields headers;          // in the order received
    std::string body;        // as received (still gzip when the server gzipped it)
    std::string error;       // transport failure, empty when an answer arrived

    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headers_named(std::string_view name) const;
};

class TestHttpClient {
public:
    // `base_url`: "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    // (then `ca_file` is the CA to trust).
    explicit TestHttpClient(std::string base_url, std::string ca_file = {});
    ~TestHttpClient();
    TestHttpClient(const TestHttpClient&) = delete;
    TestHttpClient& operator=(const TestHttpClient&) = delete;

    // Sends `headers` in order (plus Host, Content-Length and, when the jar
    // holds any and `headers` has none, Cookie) and reads the answer. Set-Cookie
    // answers go into the jar. Redirects are not followed.
    HttpAnswer request(const std::string& method, const std::string& target, const Fields& headers = {},
                       const std::string& body = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The jar as a Cookie header value, "a=1; b=2".
    std::string cookie_header() const;
    const std::map<std::string, std::string>& cookies() const { return cookies_; }
    void clear_cookies() { cookies_.clear(); }
    // TCP connections opened so far (keep-alive shows as 1).
    int connections_opened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::map<std::string, std::string> cookies_;
};

// The login page's CSRF token: the content of <meta name="csrf" content="...">.
std::string scrape_csrf(const std::string& page);

// The data of a gzip body; nothing when it is not valid gzip.
std::optional<std::string> gunzip(std::string_view data);

}  // namespace quorvane::sim::testing
