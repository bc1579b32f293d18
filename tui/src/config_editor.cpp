/*
 * Drives the configuration editor popup. from_config copies the settings into editable fields.
 * config_editor_key routes keys to typing, toggles, focus moves, save or close. save_config_editor
 * validates the fields and builds a new Config. For IBKR the file is written at once; for DXtrade
 * the credentials first go to a keyring task, and take_keyring_answer writes the file only when
 * that task answers. One keyring_task slot is shared by that save and by the credential load
 * started when the editor opens.
 */
#include "config_editor.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "app.h"
#include "debug_log.h"
#include "keys.h"
#include "text_input.h"

namespace quorvane::tui {
namespace {

using term::KeyCodeKind;

// Maps the focus to its text field; the toggle fields (broker, allow-live, auto-reconnect, theme)
// and any other focus give null.
std::string* focused_text(ConfigEditor& editor) {
    switch (editor.focus) {
        case CFG_URL: return &editor.url;
        case CFG_USERNAME: return &editor.username;
        case CFG_PASSWORD: return &editor.password;
        case CFG_GATEWAY: return &editor.gateway;
        case CFG_CLIENT_ID: return &editor.client_id;
        case CFG_ACCOUNT: return &editor.account;
        case CFG_DEBUG_LOG: return &editor.debug_log;
        default: return nullptr;
    }
}

void type_char(App& app, char32_t c) {
    ConfigEditor& editor = app.config_editor;
    // Space toggles on a toggle field, is dropped in the client id, and is typed into the other
    // text fields.
    if (c == U' ') {
        if (editor.focus == CFG_BROKER || editor.focus == CFG_ALLOW_LIVE || editor.focus == CFG_AUTO_RECONNECT ||
            editor.focus == CFG_THEME) {
            toggle_cfg_field(app);
        }
        else if (editor.focus != CFG_CLIENT_ID) append_char(*focused_text(editor), c);
        return;
    }
    std::string* text = focused_text(editor);
    if (text == nullptr) return;
    // The client id takes digits only, so "12a" cannot be typed, only "12".
    if (editor.focus == CFG_CLIENT_ID && !(c >= U'0' && c <= U'9')) return;
    append_char(*text, c);
}

std::optional<std::string> non_empty(std::string_view text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

ConfigEditor ConfigEditor::from_config(const Config& config) {
    ConfigEditor editor;
    editor.broker = config.broker.broker_type;
    editor.url = config.broker.base_url;
    editor.gateway = config.broker.gateway_address.value_or("");
    editor.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : "";
    editor.account = config.account.id.value_or("");
    editor.allow_live = config.account.allow_live;
    editor.auto_reconnect = config.broker.auto_reconnect;
    editor.debug_log = config.tui.debug_log.value_or("");
    // An unknown theme name in the file shows as Dark.
    editor.theme = config.theme ? theme_from_name(*config.theme).value_or(Theme::Dark) : Theme::Dark;
    return editor;
}

void ConfigEditor::fill_credentials(const Credentials& stored) {
    // If either field already holds text, both are kept, so credentials typed before the keyring
    // answers are not overwritten.
    if (!username.empty() || !password.empty()) return;
    username = stored.username;
    password = stored.password;
}

void open_config_editor(App& app) {
    app.config_editor = ConfigEditor::from_config(app.config);
    app.mode = Mode::ConfigEditor;
    // A save still in flight keeps its task: its answer must not be lost.
    if (!app.keyring_task) app.keyring_task = start_keyring_load(app.credentials);
}

void toggle_cfg_field(App& app, bool backward) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focus == CFG_BROKER) {
        editor.broker = editor.broker == BrokerType::DxTrade ? BrokerType::Ibkr : BrokerType::DxTrade;
    } else if (editor.focus == CFG_ALLOW_LIVE) {
        editor.allow_live = !editor.allow_live;
    } else if (editor.focus == CFG_AUTO_RECONNECT) {
        editor.auto_reconnect = !editor.auto_reconnect;
    } else if (editor.focus == CFG_THEME) {
        constexpr Theme ORDER[] = {Theme::Dark, Theme::Light, Theme::Mono};
        // Finds the current theme's index; (at + 2) % 3 steps back one, for example from Dark at 0
        // to Mono at 2.
        const size_t at = static_cast<size_t>(std::find(std::begin(ORDER), std::end(ORDER), editor.theme) -
                                              std::begin(ORDER));
        editor.theme = ORDER[(at + (backward ? 2 : 1)) % 3];
    }
}

// Tab order skips the other broker's fields. DXtrade goes broker, URL, username, password,
// account; IBKR goes broker, gateway, client id, account. Both then go on to allow-live,
// auto-reconnect, debug log and theme, and wrap back to broker.
int next_cfg_focus(int focus, BrokerType broker, bool backward) {
    const bool dxtrade = broker == BrokerType::DxTrade;
    if (!backward) {
        switch (focus) {
            case CFG_BROKER: return dxtrade ? CFG_URL : CFG_GATEWAY;
            case CFG_URL: return CFG_USERNAME;
            case CFG_USERNAME: return CFG_PASSWORD;
            case CFG_PASSWORD: return CFG_ACCOUNT;
            case CFG_GATEWAY: return CFG_CLIENT_ID;
            case CFG_CLIENT_ID: return CFG_ACCOUNT;
            case CFG_ACCOUNT: return CFG_ALLOW_LIVE;
            case CFG_ALLOW_LIVE: return CFG_AUTO_RECONNECT;
            case CFG_AUTO_RECONNECT: return CFG_DEBUG_LOG;
            case CFG_DEBUG_LOG: return CFG_THEME;
            default: return CFG_BROKER;
        }
    }
    switch (focus) {
        case CFG_BROKER: return CFG_THEME;
        case CFG_URL: return CFG_BROKER;
        case CFG_USERNAME: return CFG_URL;
        case CFG_PASSWORD: return CFG_USERNAME;
        case CFG_GATEWAY: return CFG_BROKER;
        case CFG_CLIENT_ID: return CFG_GATEWAY;
        case CFG_ACCOUNT: return dxtrade ? CFG_PASSWORD : CFG_CLIENT_ID;
        case CFG_ALLOW_LIVE: return CFG_ACCOUNT;
        case CFG_AUTO_RECONNECT: return CFG_ALLOW_LIVE;
        case CFG_THEME: return CFG_DEBUG_LOG;
        // Going back, debug log and any unlisted focus land on auto-reconnect.
        default: return CFG_AUTO_RECONNECT;
    }
}

namespace {

// Writes the validated configuration and closes the editor.
void finish_save(App& app, Config config) {
    ConfigEditor& editor = app.config_editor;
    // Config and theme change before the file is written, so a failed save leaves them applied in
    // memory with the editor still open.
    app.config = std::move(config);
    // The screen changes at once; NO_COLOR still wins.
    app.theme = choose_theme(app.config.theme, std::getenv("NO_COLOR")).theme;
    // A log file already open stays in use until the program ends when the
    // field is emptied.
    if (app.config.tui.debug_log) init_debug_log(*app.config.tui.debug_log);
    // Always the default path, also when started with --config.
    if (Status saved = app.config.save(std::nullopt); !saved.ok()) {
        editor.message = fmt::format("Save error: {}", saved.error().to_string());
        return;
    }
    app.mode = Mode::Normal;
    app.status = app.connected() ? "Config saved — reconnect to apply" : "Config saved";
}

}  // namespace

void save_config_editor(App& app) {
    ConfigEditor& editor = app.config_editor;
    if (app.keyring_task && app.keyring_task->kind == KeyringTask::Kind::Save) return;  // one save at a time
    Config config = app.config;
    const std::string url(trim(editor.url));
    const std::string gateway(trim(editor.gateway));
    const std::string_view client_id = trim(editor.client_id);
    const std::string_view account = trim(editor.account);
    const std::string debug_log(trim(editor.debug_log));

    // Each broker clears the other broker's fields, so the saved config holds only the settings of
    // the chosen one.
    if (editor.broker == BrokerType::Ibkr) {
        if (gateway.empty()) {
            editor.message = "Gateway address is required";
            return;
        }
        config.broker.broker_type = BrokerType::Ibkr;
        config.broker.gateway_address = gateway;
        config.broker.client_id = parse_int32(client_id);
        config.broker.base_url.clear();
    } else {
        if (url.empty()) {
            editor.message = "URL is required";
            return;
        }
        config.broker.broker_type = BrokerType::DxTrade;
        config.broker.base_url = url;
        config.broker.gateway_address.reset();
        config.broker.client_id.reset();
    }
    config.account.id = non_empty(account);
    config.account.allow_live = editor.allow_live;
    config.broker.auto_reconnect = editor.auto_reconnect;
    // An emptied field removes the key, so a blank string is never saved as the log path.
    if (!debug_log.empty()) config.tui.debug_log = debug_log;
    else config.tui.debug_log.reset();
    // The theme is written only when the choice differs from what the file
    // gives, so an untouched editor keeps the file's own text (also an
    // unknown name). The screen changes at once; NO_COLOR still wins.
    const Theme configured =
        config.theme ? theme_from_name(*config.theme).value_or(Theme::Dark) : Theme::Dark;
    if (editor.theme != configured) config.theme = std::string(theme_name(editor.theme));

    // IBKR needs no credentials, so it is saved at once without the keyring.
    if (editor.broker == BrokerType::Ibkr) {
        finish_save(app, std::move(config));
        return;
    }
    // The credentials go to the keyring, never into the file; the file is
    // written only once they are stored.
    editor.message = "Saving…";
    // This takes the task slot, so a credential load still in flight is no longer waited on.
    app.keyring_task = start_keyring_save(app.credentials, Credentials{editor.username, editor.password},
                                          std::move(config));
}

bool take_keyring_answer(App& app) {
    if (!app.keyring_task) return false;
    // A placeholder that try_recv overwrites when an answer is there; Empty means the task is
    // still running.
    Result<Credentials> answer{Error::config("")};
    const RecvStatus received = app.keyring_task->done.try_recv(answer);
    if (received == RecvStatus::Empty) return false;
    KeyringTask task = std::move(*app.keyring_task);
    // The slot is freed before the answer is acted on, so a later save is no longer blocked.
    app.keyring_task.reset();
    // A channel closed without a value counts as a keyring error.
    if (received == RecvStatus::Closed) answer = Error::config("keyring thread ended without an answer");
    ConfigEditor& editor = app.config_editor;
    if (task.kind == KeyringTask::Kind::Load) {
        // The editor shows the stored credentials; without them it stays empty.
        if (answer.ok() && app.mode == Mode::ConfigEditor) editor.fill_credentials(*answer);
        return true;
    }
    if (!answer.ok()) {
        // A failed save keeps the editor open with its fields, and the file is not written.
        editor.message = fmt::format("Keyring error: {}", answer.error().to_string());
        return true;
    }
    // pending_config holds the Config built by save_config_editor and handed to
    // start_keyring_save.
    if (task.pending_config) finish_save(app, std::move(*task.pending_config));
    return true;
}

void config_editor_key(App& app, const term::KeyEvent& key) {
    ConfigEditor& editor = app.config_editor;
    switch (key.code.kind) {
        case KeyCodeKind::Char: type_char(app, key.code.value); break;
        case KeyCodeKind::Backspace:
            if (std::string* text = focused_text(editor)) remove_last_char(*text);
            break;
        case KeyCodeKind::Left: toggle_cfg_field(app, true); break;
        case KeyCodeKind::Right: toggle_cfg_field(app); break;
        case KeyCodeKind::Tab:
            // Shift+Tab moves backward; any move clears the message, such as a validation error.
            editor.focus = next_cfg_focus(editor.focus, editor.broker, (key.modifiers & term::SHIFT) != 0);
            editor.message.clear();
            break;
        case KeyCodeKind::Enter: save_config_editor(app); break;
        // Esc closes without saving; a keyring task in flight stays in app.keyring_task and is
        // answered later.
        case KeyCodeKind::Esc: app.mode = Mode::Normal; break;
        default: break;
    }
}

}  // namespace quorvane::tui
