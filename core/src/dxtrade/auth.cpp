/*
 * Performs the DXtrade account switch. It builds the URL with the percent-encoded account id and
 * posts an empty body with the switch headers and the jar's cookies, following redirects only
 * within the same origin. It then folds the answer's cookies back into the jar and returns the
 * status, URL and body.
 */
#include "dxtrade/auth.h"

#include <fmt/format.h>

#include "dxtrade/header_sets.h"
#include "dxtrade/percent_encode.h"
#include "dxtrade/secrets.h"

namespace quorvane::dxtrade {

Result<SwitchAnswer> switch_account(HttpClient& client, std::string_view base_url, std::string_view csrf_token,
                                    const std::string& account_id, CookieJar& jar) {
    const std::string url = std::string(base_url) + "/api/accounts/switch?accountId=" + percent_encode(account_id);
    auto response =
        client.send("POST", url, account_switch_headers(base_url, csrf_token, jar.to_header_string()), std::string(),
                    RedirectScope::SameOrigin);
    if (!response.ok()) return response.take_error();
    jar.merge_from_response(response->set_cookies);
    // The URL travels with the answer so a later error, such as the refused-switch error built
    // during connect, can name the request.
    SwitchAnswer answer{response->status, url, std::move(response->body)};
    if (answer.refused()) {
        diagnostic_line(
            fmt::format("[auth] switch_account got {} for account {}: {}", answer.status, account_id, answer.body));
    }
    return answer;
}

}  // namespace quorvane::dxtrade
