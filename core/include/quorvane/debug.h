// The diagnostic switch of the core and the "debug form" of values used in
// diagnostic lines: Some(x) / None for optionals, quoted escaped text, reals
// as format_real writes them (shortest round-trip decimal, at least one digit
// after the point, never an exponent), lists as [a, b] and maps as
// {key: value, ...}.
#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

// True when QUORVANE_DEBUG is set to any valid UTF-8 value (empty included);
// false when it is unset or not valid UTF-8.
// Reads the environment on every call; modules cache it themselves (see
// QV_DEFINE_MODULE_DEBUG below) so the answer stays fixed for the run.
bool debug_enabled();

// Writes one diagnostic line plus a line feed to standard error in a single
// write, so lines from different threads do not interleave. The line goes
// out in its visible form (below): text from the network cannot send the
// terminal escape sequences.
void debug_line(std::string_view line);

// A log line made safe to print: control characters, ESC among them, become
// the escapes debug_form uses (\n \r \t \0, others as \u{hex}) and
// invalid UTF-8 becomes U+FFFD; other text, quotes and backslashes included,
// stays as it is, and one trailing line feed is kept as the line's end.
std::string visible_line(std::string_view line);

// Debug forms of plain values.
// Text in double quotes; \" \\ \n \r \t \0 escaped, other control
// characters as \u{hex}, invalid UTF-8 as U+FFFD.
std::string debug_form(std::string_view text);
std::string debug_form(const std::string& text);
std::string debug_form(const char* text);
std::string debug_form(double value);  // 1.0, 0.1, 0.00001, 1000000000000000000000.0, NaN, inf
std::string debug_form(bool value);    // true / false
std::string debug_form(long long value);
std::string debug_form(unsigned long long value);

template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string debug_form(T value) {
    if constexpr (std::is_signed_v<T>) {
        return debug_form(static_cast<long long>(value));
    } else {
        return debug_form(static_cast<unsigned long long>(value));
    }
}

// Debug forms of containers; elements, keys and values in their own debug
// form. Map entries come sorted by key so lines are stable between runs.
template <typename T>
std::string debug_form(const std::optional<T>& value);
template <typename T>
std::string debug_form(const std::vector<T>& values);
template <typename K, typename V, typename C, typename A>
std::string debug_form(const std::map<K, V, C, A>& values);
template <typename K, typename V, typename H, typename E, typename A>
std::string debug_form(const std::unordered_map<K, V, H, E, A>& values);

namespace detail {

// Joins already formatted entries as "{a, b}" with the given brackets.
std::string join_debug(const std::vector<std::string>& parts, char open, char close);

}  // namespace detail

template <typename T>
std::string debug_form(const std::optional<T>& value) {
    if (!value) return "None";
    return "Some(" + debug_form(*value) + ")";
}

template <typename T>
std::string debug_form(const std::vector<T>& values) {
    std::vector<std::string> parts;
    parts.reserve(values.size());
    for (const auto& v : values) parts.push_back(debug_form(v));
    return detail::join_debug(parts, '[', ']');
}

template <typename K, typename V, typename C, typename A>
std::string debug_form(const std::map<K, V, C, A>& values) {
    std::vector<std::string> parts;
    parts.reserve(values.size());
    for (const auto& [k, v] : values) parts.push_back(debug_form(k) + ": " + debug_form(v));
    return detail::join_debug(parts, '{', '}');
}

template <typename K, typename V, typename H, typename E, typename A>
std::string debug_form(const std::unordered_map<K, V, H, E, A>& values) {
    std::map<K, const V*> sorted;
    for (const auto& [k, v] : values) sorted.emplace(k, &v);
    std::vector<std::string> parts;
    parts.reserve(sorted.size());
    for (const auto& [k, v] : sorted) parts.push_back(debug_form(k) + ": " + debug_form(*v));
    return detail::join_debug(parts, '{', '}');
}

}  // namespace quorvane

// Defines, inside the including .cpp file, a function `fn()` that returns
// that module's copy of debug_enabled(), computed on first use and kept for
// the rest of the run:
//   QV_DEFINE_MODULE_DEBUG(state_debug)
//   ... if (state_debug()) debug_line(fmt::format(...));
#define QV_DEFINE_MODULE_DEBUG(fn)                                       \
    namespace {                                                          \
    bool fn() {                                                          \
        static const bool qv_enabled_ = ::quorvane::debug_enabled();     \
        return qv_enabled_;                                              \
    }                                                                    \
    }
