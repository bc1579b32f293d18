/*
 * Builds the ordered header lists for each kind of request: a navigation set for the login page
 * GET, one shared XHR set for the login, account switch and API calls, and a minimal set for the
 * settings PUT fallback. The three XHR callers differ only in which of the CSRF and tracking
 * headers they pass. Each list keeps one fixed order because the client sends headers in list
 * order.
 */
#include "dxtrade/header_sets.h"

namespace quorvane::dxtrade {
namespace {

// Values shared by several sets; the client-hint values carry their own quotes on the wire, hence
// the raw strings.
constexpr std::string_view PAGE_ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";
constexpr std::string_view ACCEPT_LANGUAGE = "en-US,en;q=0.9";
constexpr std::string_view ACCEPT_ENCODING = "gzip, deflate, br, zstd";
constexpr std::string_view SEC_CH_UA = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
constexpr std::string_view SEC_CH_UA_PLATFORM = R"("Linux")";

// Copies name and value into owned strings, so a list outlives the views it was built from.
void add(HeaderList& list, std::string_view name, std::string_view value) {
    list.emplace_back(std::string(name), std::string(value));
}

// The sets of the login, the account switch and the API calls share one
// order; each leaves out what it lacks (an empty view means "not sent").
HeaderList xhr_headers(std::string_view base_url, const std::string_view* csrf_token,
                       const std::string_view* tracking_id, std::string_view cookie) {
    HeaderList list;
    add(list, "Content-Type", JSON_CONTENT_TYPE);
    add(list, "Accept", "*/*");
    add(list, "Accept-Language", ACCEPT_LANGUAGE);
    add(list, "Accept-Encoding", ACCEPT_ENCODING);
    add(list, "X-Requested-With", "XMLHttpRequest");
    // A null pointer leaves the header out: the login passes neither (14 pairs), the account
    // switch the CSRF token (15), the API calls both (16).
    if (csrf_token) add(list, "X-CSRF-Token", *csrf_token);
    if (tracking_id) add(list, "X-Atmosphere-tracking-id", *tracking_id);
    add(list, "Sec-CH-UA", SEC_CH_UA);
    add(list, "Sec-CH-UA-Mobile", "?0");
    add(list, "Sec-CH-UA-Platform", SEC_CH_UA_PLATFORM);
    add(list, "Sec-Fetch-Dest", "empty");
    add(list, "Sec-Fetch-Mode", "cors");
    add(list, "Sec-Fetch-Site", "same-origin");
    add(list, "Origin", base_url);
    // Referer is the base URL plus "/", so base_url must come without a trailing slash or the
    // Referer would end in "//".
    add(list, "Referer", std::string(base_url) + "/");
    // Cookie is always added, even when the jar is empty; the client then sends it with an empty
    // value rather than dropping it.
    add(list, "Cookie", cookie);
    return list;
}

}  // namespace

HeaderList login_page_headers() {
    HeaderList list;
    add(list, "Accept", PAGE_ACCEPT);
    add(list, "Accept-Language", ACCEPT_LANGUAGE);
    add(list, "Accept-Encoding", ACCEPT_ENCODING);
    add(list, "Sec-CH-UA", SEC_CH_UA);
    add(list, "Sec-CH-UA-Mobile", "?0");
    add(list, "Sec-CH-UA-Platform", SEC_CH_UA_PLATFORM);
    add(list, "Sec-Fetch-Dest", "document");
    add(list, "Sec-Fetch-Mode", "navigate");
    add(list, "Sec-Fetch-Site", "none");
    add(list, "Sec-Fetch-User", "?1");
    add(list, "Upgrade-Insecure-Requests", "1");
    return list;
}

HeaderList login_headers(std::string_view base_url, std::string_view cookie) {
    return xhr_headers(base_url, nullptr, nullptr, cookie);
}

HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token, std::string_view cookie) {
    return xhr_headers(base_url, &csrf_token, nullptr, cookie);
}

HeaderList api_headers(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                       std::string_view cookie) {
    return xhr_headers(base_url, &csrf_token, &tracking_id, cookie);
}

// Only three headers: no client hints, Origin or Referer.
HeaderList settings_fallback_headers(std::string_view csrf_token, std::string_view cookie) {
    HeaderList list;
    add(list, "Content-Type", JSON_CONTENT_TYPE);
    add(list, "X-CSRF-Token", csrf_token);
    add(list, "Cookie", cookie);
    return list;
}

}  // namespace quorvane::dxtrade
