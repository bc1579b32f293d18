// Writing the configuration file: the TOML text in a fixed key order and
// the atomic replacement of the file on disk.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "atomic_file.h"
#include "quorvane/private_files.h"
#include "quorvane/config.h"
#include "utf8/utf8.h"

namespace quorvane {

namespace {

// Thrown by the helpers below and caught only inside to_toml, so a field that cannot be written
// becomes one Config error instead of an exception leaving this file.
struct SerializeError {
    std::string message;
};

// A TOML basic string: quotes, backslashes and control characters escaped;
// other characters written as they are (the text must be UTF-8).
std::string quoted(std::string_view key, std::string_view text) {
    // Validation comes before any output, so an invalid field never leaves half a string behind;
    // the key is used only to name the field in the error message.
    if (!utf8::is_valid(text)) throw SerializeError{fmt::format("`{}` is not valid UTF-8", key)};
    std::string out = "\"";
    // Going byte by byte works because every byte of a multi-byte UTF-8 character is 0x80 or
    // above, so none of them matches an escape and each is copied as it is.
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Shortest text that reads back to the same double, always a TOML float.
std::string real(double value) {
    // Non-finite values are handled before formatting, so they come out in TOML's literal
    // spellings.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = fmt::format("{}", value);
    // A whole number such as 2.0 formats as "2", which would read back as a TOML integer, so ".0"
    // is appended to give "2.0". A text with an exponent, such as "1e+20", already reads as a
    // float.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Writes "key = value" with the key bare; the value must already be in TOML form, such as a quoted
// string, a number or true/false.
void line(std::string& out, std::string_view key, std::string_view value) {
    out += fmt::format("{} = {}\n", key, value);
}

}  // namespace

Result<std::string> Config::to_toml() const {
    try {
        std::string out;
        // Top-level values must precede the first table header.
        if (theme) line(out, "theme", quoted("theme", *theme));
        // An empty list gets an explicit empty array here, because no [[hotkeys]] tables will
        // follow and the key would otherwise be absent from the file.
        if (hotkeys.empty()) line(out, "hotkeys", "[]");
        // The blank line before [broker] is added only when a top-level key was written, so a file
        // without any starts directly with the header.
        if (!out.empty()) out += '\n';

        out += "[broker]\n";
        line(out, "broker_type", quoted("broker.broker_type", broker_type_name(broker.broker_type)));
        line(out, "base_url", quoted("broker.base_url", broker.base_url));
        if (broker.gateway_address) {
            line(out, "gateway_address", quoted("broker.gateway_address", *broker.gateway_address));
        }
        // The client id is written with fmt's default form and without quotes.
        if (broker.client_id) line(out, "client_id", fmt::format("{}", *broker.client_id));
        line(out, "auto_reconnect", broker.auto_reconnect ? "true" : "false");

        out += "\n[account]\n";
        if (account.id) line(out, "id", quoted("account.id", *account.id));
        line(out, "allow_live", account.allow_live ? "true" : "false");

        out += "\n[tui]\n";
        // TOML integers are signed 64-bit, so an unsigned value above 9223372036854775807 (for
        // example UINT64_MAX) is rejected here instead of being written as a number no reader
        // would accept.
        if (tui.refresh_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw SerializeError{fmt::format("`tui.refresh_ms` = {} is out of range for a TOML integer",
                                             tui.refresh_ms)};
        }
        line(out, "refresh_ms", fmt::format("{}", tui.refresh_ms));
        if (tui.debug_log) line(out, "debug_log", quoted("tui.debug_log", *tui.debug_log));

        // The array-of-tables entries come last, because after a [[hotkeys]] header every key
        // belongs to that entry until the next header.
        for (const HotkeyBinding& binding : hotkeys) {
            out += "\n[[hotkeys]]\n";
            line(out, "key", quoted("hotkeys.key", binding.key));
            line(out, "action", quoted("hotkeys.action", binding.action));
            // Unset quantity and price_offset are left out. real() makes a whole value such as 100
            // come out as 100.0.
            if (binding.quantity) line(out, "quantity", real(*binding.quantity));
            if (binding.price_offset) line(out, "price_offset", real(*binding.price_offset));
        }
        return out;
    } catch (const SerializeError& error) {
        return Error::config(fmt::format("Failed to serialize config: {}", error.message));
    }
}

Status Config::save(const std::optional<std::string>& path) const {
    std::filesystem::path target;
    // An empty path string counts as no path, so the default config path is used.
    if (path && !path->empty()) {
        target = *path;
    } else {
        auto fallback = default_config_path();
        if (!fallback) return fallback.take_error();
        target = std::move(fallback.value());
    }

    // A bare file name has an empty parent path, so no directory is created and the target is
    // resolved against the current directory.
    const std::filesystem::path dir = target.parent_path();
    if (!dir.empty()) {
        // New folders are private: the file may hold credentials for a while.
        const std::error_code error = create_private_directories(dir);
        if (error) {
            return Error::config(
                fmt::format("Failed to create config directory {}: {}", dir.string(), error.message()));
        }
    }

    // Serialisation runs after the directory exists, so a serialisation failure can leave a new
    // directory behind but never touches the file.
    auto text = to_toml();
    if (!text) return text.take_error();

    // Any error from the replacement is wrapped in a Config error that names the target path.
    if (auto error = replace_file_atomically(target, *text)) {
        return Error::config(fmt::format("Failed to write {}: {}", target.string(), *error));
    }
    return {};
}

}  // namespace quorvane
