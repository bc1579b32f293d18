// The one HTTP client of a DXtrade session, on libcurl: HTTP/1.1, the
// browser's User-Agent, a 30 s connect time-out and no other, redirects
// followed (at most 5), gzip bodies decoded, the connection kept for the
// next request, one proxy chosen when the client is built, and TLS with
// certificate and host-name verification always on.
//
// Headers go out exactly as given, in order, after Host and User-Agent;
// libcurl adds none of its own "Accept", "Accept-Encoding", "Expect" or
// "Cookie" headers (there is no automatic cookie store: the connector's
// CookieJar is the only one). Nothing is ever logged by the client: no
// verbose output, and error texts never quote request headers.
//
// Thread-safe: requests are serialised on the client's own lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/header_sets.h"
#include "dxtrade/tls_trust.h"
#include "quorvane/result.h"

namespace quorvane::dxtrade {

struct HttpResponse {
    long status = 0;
    std::string url;                       // the URL asked for (before redirects)
    std::string body;                      // decoded (gzip) body
    std::vector<std::string> set_cookies;  // every "Set-Cookie" value received, redirects included, in order

    bool is_error() const { return status >= 400; }
};

// The Http error of a response with an error status:
// "HTTP {status} from {url}: {body}" (the body scrubbed of secrets).
Error status_error(const HttpResponse& response);

// Reads an environment variable; absent when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The proxy for every request: the first of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set and parses
// as a proxy URL (scheme http, https, socks4, socks4a, socks5 or socks5h,
// "http://" assumed when none is written, and a host). Absent: direct.
std::optional<std::string> select_proxy(const EnvironmentLookup& environment);

struct HttpClientOptions {
    std::optional<std::string> proxy;
    TlsTrust trust;
    std::chrono::milliseconds connect_timeout{30000};
    long max_redirects = 5;
};

class HttpClient {
public:
    static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request and returns the response whatever its status.
    // method: "GET", "POST", "PUT" or "DELETE"; body: sent when present (an
    // empty one as "Content-Length: 0"). Errors: Http with the transport's
    // text when no response arrived; Io when the body of a successful
    // response could not be read. A header with an empty value is sent
    // empty, not left out.
    Result<HttpResponse> send(std::string_view method, const std::string& url, const HeaderList& headers,
                              const std::optional<std::string>& body = std::nullopt);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::dxtrade
