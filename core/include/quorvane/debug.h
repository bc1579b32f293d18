// The diagnostic switch of the core and the "debug form" of values used in
// diagnostic lines: Some(x) / None for optionals, quoted escaped text, reals
// in shortest round-trip form with at least one digit after the point.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

// True when QUORVANE_DEBUG is set to any valid UTF-8 value (empty included).
// Reads the environment on every call; modules cache it themselves (see
// QV_DEFINE_MODULE_DEBUG below) so the answer stays fixed for the run.
bool debug_enabled();

// Writes one diagnostic line plus a line feed to standard error.
void debug_line(std::string_view line);

// Debug forms.
std::string debug_form(std::string_view text);  // "quoted \"text\""
std::string debug_form(double value);           // 1.0, 0.1, NaN, inf
std::string debug_form(bool value);             // true / false
std::string debug_form(long long value);
std::string debug_form(const std::optional<std::string>& value);
std::string debug_form(const std::optional<double>& value);
std::string debug_form(const std::optional<bool>& value);
std::string debug_form(const std::vector<std::string>& values);
std::string debug_form(const std::map<std::string, std::string>& values);
std::string debug_form(const std::optional<std::map<std::string, std::string>>& values);
std::string debug_form(const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& values);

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
