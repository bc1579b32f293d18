// The one HTTP client of a DXtrade session, on libcurl: HTTP/1.1, the
// browser's User-Agent, a 30 s connect time-out and no overall one (an
// order may take long), but a request on which no byte moves for a minute
// fails as stalled; TCP keep-alive on; redirects followed (at most 5),
// never from https to plain http; gzip bodies decoded, and bounded in size;
// the connection kept for the next request, one proxy chosen when the
// client is built, and TLS with certificate and host-name verification
// always on.
//
// Headers go out exactly as given, in order, after Host and User-Agent;
// libcurl adds none of its own "Accept", "Accept-Encoding", "Expect" or
// "Cookie" headers (there is no automatic cookie store: the connector's
// CookieJar is the only one). Nothing is ever logged by the client: no
// verbose output, and error texts never quote request headers.
//
// Thread-safe: requests from several threads run side by side, each on a
// transfer handle of its own; one idle handle keeps its connection for reuse.
#pragma once

#include <chrono>
#include <cstddef>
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

// The largest answer body kept, after gzip decoding. The platform's
// largest answers (a long order history, the instrument lists) are a few
// MiB; 64 MiB is generous headroom for those while a broken or hostile
// server (or a gzip bomb) cannot make the process hold more. A longer body
// fails its request.
inline constexpr std::size_t MAX_BODY_BYTES = 64u * 1024u * 1024u;

struct HttpClientOptions {
    std::optional<std::string> proxy;
    TlsTrust trust;
    std::chrono::milliseconds connect_timeout{30000};
    long max_redirects = 5;
    // A request on which not one byte moved for this long fails as stalled.
    std::chrono::seconds stall_time{60};
    std::size_t max_body_bytes = MAX_BODY_BYTES;
};

// Where a redirect of one request may lead. Whatever the scope, a request
// made over https is never redirected to plain http.
enum class RedirectScope {
    AnyHost,     // any server
    SameOrigin,  // the same scheme, host and port only: requests that carry the password, the
                 // session cookie or the CSRF token
};

// Why a redirect of a request first sent to `first_url` must not go on to
// `target`; absent when it may. Refused: a target that is not http(s), one
// that leaves https, and (SameOrigin) one on another scheme, host or port.
std::optional<std::string> redirect_refusal(const std::string& first_url, const std::string& target,
                                            RedirectScope scope);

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
    //
    // Redirects: 303, and 301/302 after a POST, go on as a GET without the
    // body; 307 and 308 repeat the request with its body. A redirect that
    // leaves `scope`, or leads from https to http, fails the request before
    // anything is sent there. So do a body above max_body_bytes, a minute
    // (stall_time) without a byte, and a failed allocation while receiving.
    Result<HttpResponse> send(std::string_view method, const std::string& url, const HeaderList& headers,
                              const std::optional<std::string>& body = std::nullopt,
                              RedirectScope scope = RedirectScope::AnyHost);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::dxtrade
