#include "dxtrade/secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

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

}  // namespace

void add_secret(std::string_view value) {
    if (value.size() < MIN_SECRET_LENGTH) return;
    SecretList& list = secrets();
    std::lock_guard lock(list.mutex);
    if (std::find(list.values.begin(), list.values.end(), value) != list.values.end()) return;
    list.values.emplace_back(value);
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
