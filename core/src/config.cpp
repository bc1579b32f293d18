// Reading the configuration file: defaults, the default path and the TOML
// schema checks. Writing lives in config_save.cpp.
#include "quorvane/config.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <sstream>
#include <system_error>
#include <toml++/toml.h>

#include "utf8/utf8.h"

namespace quorvane {

// Every enumerator returns inside the switch; the trailing return covers a value outside the
// enumeration, such as a cast integer.
std::string_view broker_type_name(BrokerType type) {
    switch (type) {
        case BrokerType::DxTrade: return "dxtrade";
        case BrokerType::Ibkr: return "ibkr";
    }
    return "dxtrade";
}

// Used only when the file has no hotkeys key at all; an empty hotkeys array gives no bindings.
std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
}

// HOME must be set and valid UTF-8. The result is HOME/.config/quorvane/config.toml, and the file
// is neither created nor checked here.
Result<std::filesystem::path> default_config_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !utf8::is_valid(home)) {
        return Error::config("Cannot determine home directory");
    }
    return std::filesystem::path(home) / ".config" / "quorvane" / "config.toml";
}

namespace {

// Schema errors are reported as this exception inside the reader and turned
// into a Config error at its edge, so each check stays one line.
struct SchemaError {
    std::string message;
};

// Empty when the node carries no source position. The leading space lets callers append it
// straight to a message.
std::string where(const toml::node& node) {
    const auto& begin = node.source().begin;
    if (!begin) return {};
    return fmt::format(" at line {}, column {}", begin.line, begin.column);
}

std::string_view type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// Marked noreturn, so callers such as get_real need no return statement after calling it.
[[noreturn]] void invalid_type(const std::string& key, const toml::node& node, std::string_view expected) {
    throw SchemaError{fmt::format("invalid type for `{}`: expected {}, found {}{}", key, expected,
                                  type_name(node), where(node))};
}

[[noreturn]] void missing_field(std::string_view field, const std::string& in) {
    throw SchemaError{fmt::format("missing field `{}` in {}", field, in)};
}

// `prefix` names the enclosing table in messages ("broker", "hotkeys[2]").
std::string key_path(const std::string& prefix, std::string_view field) {
    // With prefix "broker" and field "base_url" this gives "broker.base_url"; at the root, prefix
    // "" gives just "theme".
    return prefix.empty() ? std::string(field) : fmt::format("{}.{}", prefix, field);
}

// A missing table gives nullptr, so the caller decides whether it is required; a key of another
// type throws instead.
const toml::table* get_table(const toml::table& parent, const std::string& prefix, std::string_view field) {
    const toml::node* node = parent.get(field);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) invalid_type(key_path(prefix, field), *node, "a table");
    return node->as_table();
}

// Absent gives nullopt; a present value of the wrong type throws a SchemaError naming the dotted
// key and its position.
std::optional<std::string> get_string(const toml::table& table, const std::string& prefix, std::string_view field) {
    const toml::node* node = table.get(field);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) invalid_type(key_path(prefix, field), *node, "a string");
    return node->as_string()->get();
}

std::optional<bool> get_bool(const toml::table& table, const std::string& prefix, std::string_view field) {
    const toml::node* node = table.get(field);
    if (node == nullptr) return std::nullopt;
    if (!node->is_boolean()) invalid_type(key_path(prefix, field), *node, "a boolean");
    return node->as_boolean()->get();
}

// Integers in TOML are signed 64-bit; members narrower or unsigned are
// range-checked here.
template <typename T>
std::optional<T> get_integer(const toml::table& table, const std::string& prefix, std::string_view field) {
    const toml::node* node = table.get(field);
    if (node == nullptr) return std::nullopt;
    if (!node->is_integer()) invalid_type(key_path(prefix, field), *node, "an integer");
    const std::int64_t value = node->as_integer()->get();
    // For int32 client_id, 3000000000 exceeds 2147483647 and is rejected. For uint64 refresh_ms,
    // -5 fails the value >= 0 test, and the message gives the range 0 to 18446744073709551615. A
    // non-negative value always fits uint64.
    const bool fits = std::is_signed_v<T>
                          ? value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                value <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
                          : value >= 0 && static_cast<std::uint64_t>(value) <= std::numeric_limits<T>::max();
    if (!fits) {
        throw SchemaError{fmt::format("invalid value for `{}`: {} is out of range ({} to {}){}",
                                      key_path(prefix, field), value, std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(), where(*node))};
    }
    return static_cast<T>(value);
}

// Real members also take integers (`quantity = 1`), as TOML writers differ.
std::optional<double> get_real(const toml::table& table, const std::string& prefix, std::string_view field) {
    const toml::node* node = table.get(field);
    if (node == nullptr) return std::nullopt;
    // quantity = 1 is read as 1.0; a string or boolean throws.
    if (node->is_floating_point()) return node->as_floating_point()->get();
    if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
    invalid_type(key_path(prefix, field), *node, "a number");
}

BrokerType parse_broker_type(const toml::table& broker) {
    const auto name = get_string(broker, "broker", "broker_type");
    // A missing broker_type means dxtrade. The comparison is case-sensitive, so "IBKR" is
    // rejected.
    if (!name || *name == "dxtrade") return BrokerType::DxTrade;
    if (*name == "ibkr") return BrokerType::Ibkr;
    // get is not null here, because name was found under that key.
    throw SchemaError{fmt::format("unknown broker_type `{}`, expected `dxtrade` or `ibkr`{}", *name,
                                  where(*broker.get("broker_type")))};
}

BrokerConfig parse_broker(const toml::table& root) {
    const toml::table* table = get_table(root, "", "broker");
    // The [broker] table and its base_url are required. Every other member is optional, and
    // auto_reconnect defaults to true.
    if (table == nullptr) missing_field("broker", "the configuration");
    BrokerConfig broker;
    broker.broker_type = parse_broker_type(*table);
    auto base_url = get_string(*table, "broker", "base_url");
    if (!base_url) missing_field("base_url", "[broker]");
    broker.base_url = std::move(*base_url);
    broker.gateway_address = get_string(*table, "broker", "gateway_address");
    broker.client_id = get_integer<std::int32_t>(*table, "broker", "client_id");
    broker.auto_reconnect = get_bool(*table, "broker", "auto_reconnect").value_or(true);
    broker.username = get_string(*table, "broker", "username");
    broker.password = get_string(*table, "broker", "password");
    return broker;
}

AccountConfig parse_account(const toml::table& root) {
    AccountConfig account;
    const toml::table* table = get_table(root, "", "account");
    // Without an [account] table, the AccountConfig defaults are returned; with one, allow_live is
    // false unless it is set.
    if (table == nullptr) return account;
    account.id = get_string(*table, "account", "id");
    account.allow_live = get_bool(*table, "account", "allow_live").value_or(false);
    return account;
}

TuiConfig parse_tui(const toml::table& root) {
    TuiConfig tui;
    const toml::table* table = get_table(root, "", "tui");
    if (table == nullptr) return tui;
    // 100 is used when [tui] exists but has no refresh_ms; without the table, TuiConfig's own
    // default stands.
    tui.refresh_ms = get_integer<std::uint64_t>(*table, "tui", "refresh_ms").value_or(100);
    tui.debug_log = get_string(*table, "tui", "debug_log");
    return tui;
}

std::vector<HotkeyBinding> parse_hotkeys(const toml::table& root) {
    const toml::node* node = root.get("hotkeys");
    // Each array entry must be a table with both key and action, while quantity and price_offset
    // may be absent.
    if (node == nullptr) return default_hotkeys();
    if (!node->is_array()) invalid_type("hotkeys", *node, "an array of tables");
    std::vector<HotkeyBinding> hotkeys;
    std::size_t index = 0;
    for (const toml::node& entry : *node->as_array()) {
        // index advances before any check, so an error names the entry's position: the third entry
        // is "hotkeys[2]".
        const std::string prefix = fmt::format("hotkeys[{}]", index++);
        if (!entry.is_table()) invalid_type(prefix, entry, "a table");
        const toml::table& table = *entry.as_table();
        HotkeyBinding binding;
        auto key = get_string(table, prefix, "key");
        if (!key) missing_field("key", prefix);
        auto action = get_string(table, prefix, "action");
        if (!action) missing_field("action", prefix);
        binding.key = std::move(*key);
        binding.action = std::move(*action);
        binding.quantity = get_real(table, prefix, "quantity");
        binding.price_offset = get_real(table, prefix, "price_offset");
        hotkeys.push_back(std::move(binding));
    }
    return hotkeys;
}

// Reads the file into `text`; returns the operating system's error text on failure.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& text) {
    // Reads in 16 KiB chunks until read returns 0 at end of file, retrying on EINTR. errno is
    // saved before close, because close can overwrite it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::system_category().message(errno);
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return std::system_category().message(saved);
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

// The sections are parsed in this order, so a broker error is reported before any error in a later
// section; each SchemaError propagates to load_from_string.
Config parse_config(const toml::table& root) {
    Config config;
    config.broker = parse_broker(root);
    config.account = parse_account(root);
    config.tui = parse_tui(root);
    config.hotkeys = parse_hotkeys(root);
    config.theme = get_string(root, "", "theme");
    return config;
}

}  // namespace

// Every failure becomes a Config error: a TOML syntax error gets its source position appended, a
// SchemaError keeps its own message and any other std::exception gives what().
Result<Config> Config::load_from_string(std::string_view text) {
    try {
        const toml::table root = toml::parse(text);
        return parse_config(root);
    } catch (const toml::parse_error& error) {
        std::ostringstream position;
        position << error.source().begin;
        return Error::config(fmt::format("{} at {}", error.description(), position.str()));
    } catch (const SchemaError& error) {
        return Error::config(error.message);
    } catch (const std::exception& error) {
        return Error::config(error.what());
    }
}

Result<Config> Config::load_file(const std::filesystem::path& path) {
    const std::string shown = path.string();
    struct stat metadata {};
    // Any stat failure is reported as a missing file, together with the hint to copy the example
    // configuration.
    if (::stat(path.c_str(), &metadata) != 0) {
        return Error::config(fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown));
    }
    std::string text;
    if (auto error = read_whole_file(path, text)) {
        return Error::config(fmt::format("Failed to read {}: {}", shown, *error));
    }
    // Text that is not valid UTF-8 is reported as a read failure before any TOML parsing.
    if (!utf8::is_valid(text)) {
        return Error::config(fmt::format("Failed to read {}: stream did not contain valid UTF-8", shown));
    }
    auto config = load_from_string(text);
    // The parser's message is prefixed with the file's path, so the user sees which file failed.
    if (!config) return Error::config(fmt::format("Failed to parse {}: {}", shown, config.error().message()));
    return config;
}

}  // namespace quorvane
