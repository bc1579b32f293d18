/*
 * Keeps session cookies as a name-to-value map filled from Set-Cookie header values and turned
 * back into a single Cookie header string. Names and values are trimmed of ASCII white space and
 * of the listed wide white-space characters, which are matched by their UTF-8 byte forms. Later
 * values replace earlier ones of the same name.
 */
#include "dxtrade/cookie_jar.h"

#include <array>

namespace quorvane::dxtrade {
namespace {

// The UTF-8 forms of the white-space characters beyond ASCII: U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 19> WIDE_SPACES = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The six ASCII white-space characters; any byte of a multi-byte UTF-8 character is 0x80 or above
// and never matches.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Length of the white-space character text starts (front) or ends (back) with; 0 for none.
std::size_t space_at_front(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.front())) return 1;
    // Each listed form is compared whole, so a partial sequence at the edge is left in place.
    for (std::string_view space : WIDE_SPACES) {
        if (text.substr(0, space.size()) == space) return space.size();
    }
    return 0;
}

std::size_t space_at_back(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.back())) return 1;
    for (std::string_view space : WIDE_SPACES) {
        if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

void CookieJar::merge_from_response(const std::vector<std::string>& set_cookie_values) {
    for (const std::string& header : set_cookie_values) {
        std::string_view pair(header);
        // Cookie attributes after the first ";" are dropped. For example, "sid=abc; Path=/" gives
        // the name "sid" and the value "abc".
        pair = pair.substr(0, pair.find(';'));
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        // Splitting at the first "=" keeps later ones in the value, so "t=a=b" stores "a=b" under
        // "t".
        std::string name(trim_unicode_space(pair.substr(0, equals)));
        entries_[std::move(name)] = std::string(trim_unicode_space(pair.substr(equals + 1)));
    }
}

std::string CookieJar::to_header_string() const {
    std::string out;
    // The map is ordered, so pairs come out sorted by name rather than in the order they were
    // received.
    for (const auto& [name, value] : entries_) {
        if (!out.empty()) out += "; ";
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

}  // namespace quorvane::dxtrade
