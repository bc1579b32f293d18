#include "dxtrade/http_client.h"

#include "quorvane/blocking_guard.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "dxtrade/secrets.h"
#include "tcp_keepalive.h"

namespace quorvane::dxtrade {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// The request's header lines for libcurl: "Name: value", "Name;" for an
// empty value (libcurl's way to send a header without a value), then
// "Name:" lines that keep libcurl from adding headers of its own.
std::optional<Slist> header_lines(const HeaderList& headers, bool has_body) {
    Slist list;
    for (const auto& [name, value] : headers) {
        if (!append(list, value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
    }
    std::vector<std::string> suppressed = {"Expect"};
    if (!has_header(headers, "Accept")) suppressed.emplace_back("Accept");
    if (!has_header(headers, "Accept-Encoding")) suppressed.emplace_back("Accept-Encoding");
    if (has_body && !has_header(headers, "Content-Type")) suppressed.emplace_back("Content-Type");
    for (const std::string& name : suppressed) {
        if (!append(list, name + ":")) return std::nullopt;
    }
    return list;
}

// What one request collects while libcurl runs it. The callbacks never let
// an exception out into libcurl (C code): a failed allocation is noted and
// the transfer stopped, and send() turns it into this request's error.
struct Exchange {
    std::string body;
    std::vector<std::string> set_cookies;
    std::size_t max_body = MAX_BODY_BYTES;
    bool too_large = false;
    bool out_of_memory = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (bytes > exchange->max_body - std::min(exchange->max_body, exchange->body.size())) {
        exchange->too_large = true;
        return 0;  // stops the transfer (CURLE_WRITE_ERROR)
    }
    try {
        exchange->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        exchange->out_of_memory = true;
        return 0;
    }
    return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view NAME = "set-cookie:";
    if (line.size() >= NAME.size() && same_name(line.substr(0, NAME.size()), NAME)) {
        std::string_view value = line.substr(NAME.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
        try {
            exchange->set_cookies.emplace_back(value);
        } catch (const std::bad_alloc&) {
            exchange->out_of_memory = true;
            return 0;
        }
    }
    return size * count;
}

// Scheme, host and port of a URL, lower-cased, the port filled in from the
// scheme when the URL names none. Absent for a URL that does not parse.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<Origin> origin_of(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<Origin> origin;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = Origin{lower(scheme), lower(host), port};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return origin;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

std::optional<std::string> redirect_refusal(const std::string& first_url, const std::string& target,
                                            RedirectScope scope) {
    global_init();
    const std::optional<Origin> first = origin_of(first_url);
    const std::optional<Origin> next = origin_of(target);
    if (!first || !next || (next->scheme != "https" && next->scheme != "http")) return "not an http(s) URL";
    if (first->scheme == "https" && next->scheme != "https") return "it leaves https";
    if (scope == RedirectScope::SameOrigin && *next != *first) return "this request goes to its own server only";
    return std::nullopt;
}

Error status_error(const HttpResponse& response) {
    return Error::http_status(response.status, response.url, scrub(response.body));
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> select_proxy(const EnvironmentLookup& environment) {
    static constexpr std::array<const char*, 6> NAMES = {"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                                         "https_proxy", "HTTP_PROXY", "http_proxy"};
    static constexpr std::array<std::string_view, 6> SCHEMES = {"http",    "https",  "socks4",
                                                                "socks4a", "socks5", "socks5h"};
    global_init();
    for (const char* name : NAMES) {
        std::optional<std::string> value = environment(name);
        if (!value || value->empty()) continue;
        CURLU* url = curl_url();
        if (!url) continue;
        bool usable = false;
        if (curl_url_set(url, CURLUPART_URL, value->c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK) {
            char* scheme = nullptr;
            char* host = nullptr;
            if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
                std::string lower(scheme ? scheme : "");
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                usable = std::find(SCHEMES.begin(), SCHEMES.end(), lower) != SCHEMES.end();
            }
            curl_free(scheme);
            curl_free(host);
        }
        curl_url_cleanup(url);
        if (usable) return value;
    }
    return std::nullopt;
}

// Requests run side by side, each on a transfer handle of its own (a slow
// order must not hold a quote subscription or a cancel behind it, just as a
// browser opens more than one connection to a server). One idle handle is
// kept with its open connection for the next request, so at most one idle
// connection stays open to the platform; a handle made for a request that
// ran beside another is closed when it is done.
constexpr size_t MAX_IDLE_HANDLES = 1;

struct HttpClient::Impl {
    HttpClientOptions options;
    std::mutex mutex;
    std::vector<CURL*> idle;  // GUARDED_BY(mutex)

    ~Impl() {
        for (CURL* easy : idle) curl_easy_cleanup(easy);
    }

    // An idle handle, or a new one (null when libcurl cannot make one).
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* easy) {
        {
            std::lock_guard lock(mutex);
            if (idle.size() < MAX_IDLE_HANDLES) {
                idle.push_back(easy);
                return;
            }
        }
        curl_easy_cleanup(easy);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    CURL* first = curl_easy_init();
    if (!first) return Error::http("Failed to create the HTTP client");
    impl->idle.push_back(first);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

Result<HttpResponse> HttpClient::send(std::string_view method, const std::string& url, const HeaderList& headers,
                                      const std::optional<std::string>& body, RedirectScope scope) {
    CURL* easy = impl_->take();
    if (!easy) return Error::http("Failed to create an HTTP transfer");
    // Back to the idle handles however the request ends.
    struct GiveBack {
        Impl& impl;
        CURL* easy;
        ~GiveBack() { impl.give_back(easy); }
    } give_back{*impl_, easy};
    const HttpClientOptions& options = impl_->options;
    // A reset forgets the last request's settings but keeps the open
    // connection, so the next request to the same host reuses it.
    curl_easy_reset(easy);

    const std::string request_error = fmt::format("error sending request for url ({})", url);

    auto lines = header_lines(headers, body.has_value() || method == "POST");
    if (!lines) return Error::http("Out of memory while building the request headers");

    Exchange exchange;
    exchange.max_body = options.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string user_agent(USER_AGENT);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
    // No overall time-out, but a transfer that moves nothing for
    // stall_time ends: a dead server must not hold a command for ever.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(KEEPALIVE_IDLE.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(KEEPALIVE_INTERVAL.count()));
    // Redirects are followed below, one hop at a time, so that each target
    // is checked before anything (a password, the CSRF token) goes there.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 100L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    // Decode what the server compressed; the header list decides what is asked for.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // The one proxy chosen when the client was built, or none: never
    // libcurl's own reading of the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy ? options.proxy->c_str() : "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!options.trust.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.trust.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options.trust.ca_file.c_str());
    }
    if (!options.trust.ca_dir.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, options.trust.ca_dir.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, options.trust.ca_dir.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines->get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);

    const std::string verb(method);  // libcurl copies option strings
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    if (body || method == "POST") {
        // A POST without a body still sends an empty one: libcurl would read standard input otherwise.
        const std::string& text = body ? *body : std::string();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, text.c_str());
    }

    // libcurl keeps the pointers it was given: let it forget them before they go.
    struct Forget {
        CURL* easy;
        ~Forget() {
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        }
    } forget{easy};

    std::string current = url;
    CURLcode code = CURLE_OK;
    long status = 0;
    for (long hops = 0;; ++hops) {
        curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
        exchange.body.clear();
        error_text[0] = '\0';
        may_block("HTTP request");
        code = curl_easy_perform(easy);
        status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || !is_redirect(status)) break;
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (!location) break;  // a redirect status without a Location is the answer itself
        const std::string target(location);
        if (hops >= options.max_redirects) {
            return Error::http(fmt::format("{}: Maximum ({}) redirects followed", request_error, options.max_redirects));
        }
        // Checked against the first URL (the scope) and the current one (a
        // chain that reached https never steps down again).
        std::optional<std::string> refusal = redirect_refusal(url, target, scope);
        if (!refusal) refusal = redirect_refusal(current, target, RedirectScope::AnyHost);
        if (refusal) {
            return Error::http(fmt::format("{}: redirect to {} refused: {}", request_error, target, *refusal));
        }
        // The method a browser uses on: 303 always, 301/302 after a POST
        // turn into a GET without the body; 307/308 repeat the request.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        current = target;
    }

    if (exchange.out_of_memory) {
        return Error::http(fmt::format("{}: out of memory while reading the answer", request_error));
    }
    if (exchange.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return Error::http(fmt::format("{}: the answer is larger than {} bytes", request_error, options.max_body_bytes));
    }

    HttpResponse response;
    response.status = status;
    response.url = url;
    response.set_cookies = std::move(exchange.set_cookies);
    if (code != CURLE_OK) {
        std::string detail = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);
        curl_off_t connected = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
        const bool too_slow = detail.find("too slow") != std::string::npos;  // libcurl's low-speed text
        if (code == CURLE_OPERATION_TIMEDOUT && (too_slow || connected > 0 || status != 0)) {
            // The low-speed limit: connected, then nothing for stall_time.
            return Error::http(
                fmt::format("request stalled: no data for {} s from {}", options.stall_time.count(), url));
        }
        // Failures while the final answer's body was arriving.
        bool body_failed = code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                           code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
        if (body_failed && status >= 400) return response;  // an error status with an unreadable body: empty
        if (body_failed && status >= 200 && status < 300) {
            return Error::io(fmt::format("error reading response body from {}: {}", url, detail));
        }
        return Error::http(fmt::format("{}: {}", request_error, detail));
    }
    response.body = std::move(exchange.body);
    return response;
}

}  // namespace quorvane::dxtrade
