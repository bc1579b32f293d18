#include "quorvane/debug.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "quorvane/real_format.h"
#include "utf8/utf8.h"

namespace quorvane {

bool debug_enabled() {
    const char* value = std::getenv("QUORVANE_DEBUG");
    return value != nullptr && utf8::is_valid(value);
}

void debug_line(std::string_view line) {
    // Diagnostic lines quote what servers sent; on a terminal (or a log
    // followed with tail -f) their escape sequences must not run.
    std::string buffer = visible_line(line);
    buffer += '\n';
    // One write for the whole line keeps concurrent lines whole; the loop
    // only matters for a signal or a full pipe cutting the write short.
    const char* data = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failed diagnostic
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

namespace {

// Appends text with control characters (C0, DEL, C1, ESC among them) as
// visible escapes and invalid UTF-8 as U+FFFD; `"` and `\` are escaped too
// when `quoted`.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        if (!utf8::decode(text, pos, cp)) cp = utf8::REPLACEMENT;
        switch (cp) {
            case '"': out += quoted ? "\\\"" : "\""; break;
            case '\\': out += quoted ? "\\\\" : "\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
                } else {
                    utf8::append(out, cp);
                }
        }
    }
}

}  // namespace

std::string debug_form(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text, true);
    out += '"';
    return out;
}

std::string visible_line(std::string_view line) {
    const bool ends_line = !line.empty() && line.back() == '\n';
    if (ends_line) line.remove_suffix(1);
    std::string out;
    out.reserve(line.size() + 1);
    append_escaped(out, line, false);
    if (ends_line) out += '\n';
    return out;
}

std::string debug_form(const std::string& text) { return debug_form(std::string_view(text)); }

std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }

std::string debug_form(double value) { return format_real(value); }

std::string debug_form(bool value) { return value ? "true" : "false"; }

std::string debug_form(long long value) { return fmt::format("{}", value); }

std::string debug_form(unsigned long long value) { return fmt::format("{}", value); }

namespace detail {

std::string join_debug(const std::vector<std::string>& parts, char open, char close) {
    std::string out(1, open);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ", ";
        out += parts[i];
    }
    out += close;
    return out;
}

}  // namespace detail
}  // namespace quorvane
