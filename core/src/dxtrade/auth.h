// The account switch of a web session: the one request that both connect
// (to bring the session onto the configured account) and the handle (when
// the trader switches accounts) make. The caller serialises access to the
// jar; the handle holds its jar lock across the call.
#pragma once

#include <string>
#include <string_view>

#include "dxtrade/cookie_jar.h"
#include "dxtrade/http_client.h"
#include "quorvane/result.h"

namespace quorvane::dxtrade {

struct SwitchAnswer {
    long status = 0;
    std::string url;
    std::string body;

    bool refused() const { return status >= 400; }
};

// POST base_url + "/api/accounts/switch?accountId=" + the account id
// (percent-encoded), no body, account-switch headers. The answer's cookies
// go into the jar whatever its status; a refusal (status 400 or above) is
// logged always ("[auth] switch_account got {} for account {}: {}") and
// returned as an answer, not as an error. Error: Http for a transport
// failure (the jar untouched).
Result<SwitchAnswer> switch_account(HttpClient& client, std::string_view base_url, std::string_view csrf_token,
                                    const std::string& account_id, CookieJar& jar);

}  // namespace quorvane::dxtrade
