/*
 * Parses request targets, query strings and Cookie headers into ordered name/value pairs, and
 * provides the lookups and response builders for HttpRequest and HttpResponse. split_target
 * separates path from query. parse_query splits on '&' and '=' and percent-decodes both sides,
 * while parse_cookie_header splits on ';' and '=' and trims each side without decoding. Header
 * names match ignoring case, query and cookie names match exactly, and the first match wins.
 */
#include "dxtrade/url.h"

#include <cctype>

namespace quorvane::sim {
namespace {

// Value of one hexadecimal digit, so 'b' gives 11. Anything else gives -1, which lets callers
// reject a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Narrows the view past leading and trailing whitespace without copying.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

// Splits at the first '?', so any later '?' stays in the query. Without a '?' the query is empty.
std::pair<std::string, std::string> split_target(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {std::string(target), {}};
    return {std::string(target.substr(0, question)), std::string(target.substr(question + 1))};
}

// '+' becomes a space, and '%' followed by two hex digits becomes one byte, so 'a%2Bb+c' gives
// 'a+b c'. A '%' without two valid digits after it is copied unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // High digit times 16 plus the low digit: %4A is 4*16+10 = 74.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Empty pieces, as in 'a=1&&b=2', are skipped. A piece without '=' gets an empty value, and
// duplicates are kept in order.
NameValues parse_query(std::string_view query) {
    NameValues out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq == std::string_view::npos) out.emplace_back(percent_decode(piece), std::string());
            else out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// Pieces without '=' are dropped. Names and values are trimmed but not decoded, so ' s = x ' gives
// s and x.
NameValues parse_cookie_header(std::string_view header) {
    NameValues out;
    while (!header.empty()) {
        const auto semi = header.find(';');
        const std::string_view piece = header.substr(0, semi);
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos) out.emplace_back(std::string(trim(piece.substr(0, eq))), std::string(trim(piece.substr(eq + 1))));
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return out;
}

// Strings of different lengths never match. Otherwise each byte is compared after std::tolower.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Returns the first header whose name matches ignoring case, or nullopt.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::optional<std::string> HttpRequest::query_value(std::string_view name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

// Searches every Cookie header in order and returns the first cookie with exactly this name.
std::optional<std::string> HttpRequest::cookie(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (!iequals(n, "Cookie")) continue;
        for (const auto& [cn, cv] : parse_cookie_header(v))
            if (cn == name) return cv;
    }
    return std::nullopt;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    return text(status, "application/json;charset=UTF-8", std::move(body));
}

// Each response built here carries Cache-Control: no-store after the given Content-Type, and json
// goes through here too.
HttpResponse HttpResponse::text(int status, std::string content_type, std::string body) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(content_type));
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::move(body);
    return response;
}

}  // namespace quorvane::sim
