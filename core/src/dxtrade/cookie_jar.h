// CookieJar: the DXtrade session cookies, one value per name, kept by the
// connector itself and sent as one "Cookie" header. No domain, path, expiry
// or flags are kept: the jar is filled only from the login page, the login
// and the account switch answers, all from the one platform.
//
// Not thread-safe; the handle guards its jar with a mutex.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dxtrade {

class CookieJar {
public:
    // Folds the values of a response's "Set-Cookie" headers, in the order
    // received: the text before the first ";" is split at its first "=" into
    // name and value (both trimmed of white space) and replaces any earlier
    // value of that name. A value without "=" is ignored; nothing is ever
    // removed (an expiring cookie stores its, usually empty, value).
    void merge_from_response(const std::vector<std::string>& set_cookie_values);

    // "name=value" pairs joined with "; "; "" for an empty jar.
    std::string to_header_string() const;

    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
};

// text without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quorvane::dxtrade
