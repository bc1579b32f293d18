#include "dxtrade/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dxtrade/secrets.h"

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

struct Exchange {
    std::string body;
    std::vector<std::string> set_cookies;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    exchange->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view NAME = "set-cookie:";
    if (line.size() >= NAME.size() && same_name(line.substr(0, NAME.size()), NAME)) {
        std::string_view value = line.substr(NAME.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
        exchange->set_cookies.emplace_back(value);
    }
    return size * count;
}

}  // namespace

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

struct HttpClient::Impl {
    HttpClientOptions options;
    std::mutex mutex;
    CURL* easy = nullptr;  // GUARDED_BY(mutex); kept for the life of the client so connections are reused

    ~Impl() {
        if (easy) curl_easy_cleanup(easy);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->easy = curl_easy_init();
    if (!impl->easy) return Error::http("Failed to create the HTTP client");
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

Result<HttpResponse> HttpClient::send(std::string_view method, const std::string& url, const HeaderList& headers,
                                      const std::optional<std::string>& body) {
    std::lock_guard lock(impl_->mutex);
    CURL* easy = impl_->easy;
    const HttpClientOptions& options = impl_->options;
    // A reset forgets the last request's settings but keeps the open
    // connection, so the next request to the same host reuses it.
    curl_easy_reset(easy);

    auto lines = header_lines(headers, body.has_value() || method == "POST");
    if (!lines) return Error::http("Out of memory while building the request headers");

    Exchange exchange;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string user_agent(USER_AGENT);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 100L);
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

    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
        const std::string verb(method);  // libcurl copies option strings
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    if (body || method == "POST") {
        // A POST without a body still sends an empty one: libcurl would read standard input otherwise.
        const std::string& text = body ? *body : std::string();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, text.c_str());
    }

    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // libcurl keeps the pointers it was given: let it forget them before they go.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    HttpResponse response;
    response.status = status;
    response.url = url;
    response.set_cookies = std::move(exchange.set_cookies);
    if (code != CURLE_OK) {
        std::string detail = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);
        // Failures while the final answer's body was arriving.
        bool body_failed = code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                           code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
        if (body_failed && status >= 400) return response;  // an error status with an unreadable body: empty
        if (body_failed && status >= 200 && status < 300) {
            return Error::io(fmt::format("error reading response body from {}: {}", url, detail));
        }
        return Error::http(fmt::format("error sending request for url ({}): {}", url, detail));
    }
    response.body = std::move(exchange.body);
    return response;
}

}  // namespace quorvane::dxtrade
