// Logging in to the platform the way its web page does: fetch the login
// page (which sets the first session cookie and embeds the CSRF token),
// then post the credentials. The result is a web session: the HTTP client,
// the cookie jar and the token every later state-changing call carries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dxtrade/cookie_jar.h"
#include "dxtrade/http_client.h"
#include "quorvane/result.h"

namespace quorvane::dxtrade {

struct WebSession {
    std::shared_ptr<HttpClient> client;
    std::string base_url;    // without trailing "/"
    std::string csrf_token;  // empty when the page had none
    CookieJar jar;
};

// The configured base URL with every trailing "/" removed.
std::string trim_base_url(std::string_view base_url);

// A login goes out over TLS only: fails (Config error "base_url {} is not
// https: the login would travel in clear text") unless the base URL is
// https, or http to a loopback address (localhost, 127.0.0.0/8, ::1: the
// simulator and tests), where nothing leaves the machine.
Status require_tls_base_url(std::string_view base_url);

// True for "localhost" and the loopback addresses 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// The CSRF token of the login page: after the first `name="csrf"`, the text
// between the next `content="` and the double quote after it; "" when any
// of the three is missing.
std::string scrape_csrf(std::string_view page);

// GET base_url (login-page headers), then POST base_url + "/api/auth/login"
// with {"password":...,"username":...}; cookies of both answers go into the
// jar. The POST follows no redirect to another server (it carries the
// password). Errors: Http (transport, status 400 and above), Io (unreadable body;
// "Failed to read JSON: ..." for a login answer that is not JSON), Login
// ("Login failed: " and the answer pretty-printed) unless
// /loginInfoTO/successful is true.
Result<WebSession> log_in(std::shared_ptr<HttpClient> client, std::string base_url, std::string_view username,
                          std::string_view password);

}  // namespace quorvane::dxtrade
