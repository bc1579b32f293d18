#include "dxtrade/secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane/debug.h"

namespace quorvane::dxtrade {
namespace {

struct SecretList {
    std::mutex mutex;
    std::vector<std::string> values;  // longest first, so no secret is half-replaced by a shorter one
};

SecretList& secrets() {
    static SecretList list;
    return list;
}

// The secret as it appears inside a JSON string (the login body, a server
// echoing it): `"` and `\` and control characters escaped, once with the
// other characters as they are and once with non-ASCII ones as \uXXXX.
std::vector<std::string> json_forms(std::string_view value) {
    std::vector<std::string> forms;
    for (bool ascii : {false, true}) {
        try {
            const std::string quoted =
                nlohmann::json(std::string(value)).dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
            forms.push_back(quoted.substr(1, quoted.size() - 2));
        } catch (const std::exception&) {
            // Not representable: the raw form is still scrubbed.
        }
    }
    return forms;
}

}  // namespace

void add_secret(std::string_view value) {
    if (value.size() < MIN_SECRET_LENGTH) return;
    std::vector<std::string> forms = json_forms(value);
    forms.emplace_back(value);
    SecretList& list = secrets();
    std::lock_guard lock(list.mutex);
    for (std::string& form : forms) {
        if (std::find(list.values.begin(), list.values.end(), form) == list.values.end()) {
            list.values.push_back(std::move(form));
        }
    }
    std::stable_sort(list.values.begin(), list.values.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string scrub(std::string_view text) {
    std::string out(text);
    SecretList& list = secrets();
    std::lock_guard lock(list.mutex);
    for (const std::string& secret : list.values) {
        std::size_t at = 0;
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), "***");
            at += 3;
        }
    }
    return out;
}

void diagnostic_line(std::string_view line) { debug_line(scrub(line)); }

}  // namespace quorvane::dxtrade
