/*
 * Checks the configured base URL and performs the two-request web login. require_tls_base_url
 * splits the scheme, userinfo, host and port by hand, and for plain http it defers to
 * is_loopback_host. log_in first fetches the login page for its cookies and CSRF token. It then
 * posts the credentials as JSON along with the jar's cookies, and accepts the session only when
 * the answer reports success.
 */
#include "dxtrade/login.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/header_sets.h"
#include "dxtrade/secrets.h"
#include "quorvane/json.h"

namespace quorvane::dxtrade {

std::string trim_base_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

bool is_loopback_host(std::string_view host) {
    std::string name(host);
    // Lower-cased through unsigned char, so bytes above 127 never reach tolower as negative
    // values; "LocalHost" then matches.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Status require_tls_base_url(std::string_view base_url) {
    auto refuse = [&] {
        return Error::config(
            fmt::format("base_url {} is not https: the login would travel in clear text", base_url));
    };
    const std::size_t separator = base_url.find("://");
    // With no "://" at all (a bare host or a path), the URL counts as not https.
    if (separator == std::string_view::npos) return refuse();
    std::string scheme(base_url.substr(0, separator));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "https") return {};
    // Any scheme other than https or http is refused outright; only http gets the loopback
    // exception below.
    if (scheme != "http") return refuse();

    std::string_view authority = base_url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 literal keeps its colons: "[::1]:9000" yields "::1", and an unclosed
    // bracket is refused. Otherwise the host ends at the first ':', which starts the port.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return refuse();
        host = host.substr(1, close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return is_loopback_host(host) ? Status{} : refuse();
}

std::string scrape_csrf(std::string_view page) {
    constexpr std::string_view NAME = R"(name="csrf")";
    constexpr std::string_view CONTENT = R"(content=")";
    std::size_t name = page.find(NAME);
    if (name == std::string_view::npos) return "";
    // Each search starts after the previous match, so a content=" that appears before name="csrf"
    // is never taken.
    std::size_t content = page.find(CONTENT, name + NAME.size());
    if (content == std::string_view::npos) return "";
    std::size_t start = content + CONTENT.size();
    std::size_t end = page.find('"', start);
    if (end == std::string_view::npos) return "";
    return std::string(page.substr(start, end - start));
}

namespace {

bool login_succeeded(const Json& answer) {
    // Any exception from the pointer lookup or the get is caught and counts as a failed login
    // rather than escaping.
    try {
        static const Json::json_pointer SUCCESSFUL("/loginInfoTO/successful");
        if (!answer.contains(SUCCESSFUL)) return false;
        const Json& flag = answer.at(SUCCESSFUL);
        // Only a JSON true counts; the string "true" or the number 1 does not.
        return flag.is_boolean() && flag.get<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Result<WebSession> log_in(std::shared_ptr<HttpClient> client, std::string base_url, std::string_view username,
                          std::string_view password) {
    WebSession session;
    session.client = std::move(client);
    session.base_url = std::move(base_url);

    auto page = session.client->send("GET", session.base_url, login_page_headers());
    if (!page.ok()) return page.take_error();
    // A response that arrived with an error status also becomes an error, before any of its
    // cookies are kept.
    if (page->is_error()) return status_error(*page);
    session.jar.merge_from_response(page->set_cookies);
    // A page without a token leaves csrf_token empty, and the login still goes ahead.
    session.csrf_token = scrape_csrf(page->body);

    const std::string url = session.base_url + "/api/auth/login";
    nlohmann::json body;
    body["password"] = password;
    body["username"] = username;
    // The replace handler makes dump substitute invalid UTF-8 in the credentials instead of
    // throwing.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The jar already holds the login page's cookies, which is why the GET must come first.
    // SameOrigin keeps the password from following a redirect to another server.
    auto answer = session.client->send("POST", url, login_headers(session.base_url, session.jar.to_header_string()),
                                       text, RedirectScope::SameOrigin);
    if (!answer.ok()) return answer.take_error();
    if (answer->is_error()) return status_error(*answer);
    session.jar.merge_from_response(answer->set_cookies);

    auto parsed = parse_json(answer->body);
    if (!parsed.ok()) return Error::io("Failed to read JSON: " + parsed.error().message());
    if (!login_succeeded(*parsed)) {
        std::string pretty = parsed->dump(2, ' ', false, Json::error_handler_t::replace);
        // The answer text passes through scrub before it becomes the error message.
        return Error::login(scrub("Login failed: " + pretty));
    }
    return session;
}

}  // namespace quorvane::dxtrade
