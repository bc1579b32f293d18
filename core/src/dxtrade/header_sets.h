// The header sets the platform's own browser client (desktop Chrome 133 on
// Linux) sends, one per kind of request, in the order and spelling it sends
// them. The HTTP client adds "User-Agent" and the transport headers itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::dxtrade {

// (name, value) pairs in the order they go on the wire.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";
inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json; charset=UTF-8";

// GET of the login page.
HeaderList login_page_headers();
// POST of the login. base_url without trailing "/"; cookie: the jar's header string.
HeaderList login_headers(std::string_view base_url, std::string_view cookie);
// POST of an account switch.
HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token, std::string_view cookie);
// Every REST call of the trading operations and short locates (16 pairs).
HeaderList api_headers(std::string_view base_url, std::string_view csrf_token, std::string_view tracking_id,
                       std::string_view cookie);
// PUT of the user settings when the push channel could not take them.
HeaderList settings_fallback_headers(std::string_view csrf_token, std::string_view cookie);

}  // namespace quorvane::dxtrade
