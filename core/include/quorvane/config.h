// Config: the program's TOML configuration file as a record. It names the
// broker and how to reach it, the account to trade, screen settings, the
// hotkey table and a theme. Read once at start-up; written back by the
// configuration editor and by the one-time move of credentials into the
// keyring. Credentials may be read from the file but are never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/result.h"

namespace quorvane {

// Which connector to use; written in the file as "dxtrade" or "ibkr".
enum class BrokerType { DxTrade, Ibkr };

// "dxtrade" or "ibkr".
std::string_view broker_type_name(BrokerType type);

// Table [broker].
struct BrokerConfig {
    BrokerType broker_type = BrokerType::DxTrade;  // "dxtrade" when missing
    std::string base_url;                          // required: DXtrade platform URL
    std::optional<std::string> gateway_address;    // host:port of TWS / IB Gateway
    std::optional<std::int32_t> client_id;         // TWS API client id
    // Read from the file only so they can be moved into the keyring; never
    // written back by Config::save.
    std::optional<std::string> username;
    std::optional<std::string> password;
    // A stream that ends by itself (dropped, found dead, the broker
    // restarting) is connected again without a key; false leaves it ended.
    bool auto_reconnect = true;

    bool operator==(const BrokerConfig&) const = default;
};

// Table [account].
struct AccountConfig {
    std::optional<std::string> id;  // account to select after login
    bool allow_live = false;        // false: live (non-paper) accounts are refused

    bool operator==(const AccountConfig&) const = default;
};

// Table [tui].
struct TuiConfig {
    std::uint64_t refresh_ms = 100;         // shortest spacing of clock-driven redraws, ms
    std::optional<std::string> debug_log;   // path of the debug log file

    bool operator==(const TuiConfig&) const = default;
};

// One entry of [[hotkeys]].
struct HotkeyBinding {
    std::string key;     // required, e.g. "Shift+!" or "Alt+1"
    std::string action;  // required: limit_buy, limit_sell, close_half, close_position
    std::optional<double> quantity;
    std::optional<double> price_offset;

    bool operator==(const HotkeyBinding&) const = default;
};

// The six default bindings, used when the file has no `hotkeys` key.
// Returns a fresh list on every call.
std::vector<HotkeyBinding> default_hotkeys();

// $HOME/.config/quorvane/config.toml, or a Config error
// "Cannot determine home directory" when HOME is unset or not UTF-8.
Result<std::filesystem::path> default_config_path();

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;  // kept and written back unchanged

    bool operator==(const Config&) const = default;

    // Parses TOML text. Unknown keys are ignored; a duplicate key, a wrong
    // value type, an out-of-range integer, an unknown broker_type or a
    // missing required key fails with a Config error naming the key.
    static Result<Config> load_from_string(std::string_view text);

    // Reads and parses the file at `path`. The Config error's message is the
    // start-up text: "Config file not found: {path}. Copy config.example.toml
    // to {path}", "Failed to read {path}: {reason}" (also for text that is
    // not UTF-8) or "Failed to parse {path}: {reason}".
    static Result<Config> load_file(const std::filesystem::path& path);

    // Writes the configuration as TOML to `path`, or to default_config_path()
    // when `path` is absent or empty, creating missing parent directories.
    // The file is replaced atomically: a failed or interrupted save leaves
    // the old file whole. Never writes username or password.
    Status save(const std::optional<std::string>& path = std::nullopt) const;

    // The TOML text that save() writes.
    Result<std::string> to_toml() const;
};

}  // namespace quorvane
