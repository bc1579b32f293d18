// ConfigEditor: the configuration editor form's content. Built afresh from
// the configuration in force each time the editor opens; saving writes the
// credentials to the keyring and the rest to the configuration file.
#pragma once

#include <string>

#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "theme.h"

namespace quorvane::tui {

// Focus positions of the editor's fields.
enum ConfigEditorField : int {
    CFG_BROKER = 0,
    CFG_URL = 1,
    CFG_USERNAME = 2,
    CFG_PASSWORD = 3,
    CFG_GATEWAY = 4,
    CFG_CLIENT_ID = 5,
    CFG_ACCOUNT = 6,
    CFG_ALLOW_LIVE = 7,
    CFG_DEBUG_LOG = 8,
    CFG_THEME = 9,
    CFG_AUTO_RECONNECT = 10,
};

struct ConfigEditor {
    BrokerType broker = BrokerType::DxTrade;
    std::string url;
    std::string username;
    std::string password;
    std::string gateway;
    std::string client_id;
    std::string account;
    bool allow_live = false;
    bool auto_reconnect = true;
    std::string debug_log;
    // The configured theme; an unknown or missing name shows as dark.
    Theme theme = Theme::Dark;
    std::string message;
    int focus = CFG_BROKER;

    // The fields of `config`; the credentials come later from the keyring
    // (fill_credentials), read off the main thread.
    static ConfigEditor from_config(const Config& config);
    // Shows the stored credentials, unless the trader has already typed into
    // either field.
    void fill_credentials(const Credentials& stored);
};

struct App;

// Flips the focused choice: focus 0 the broker, focus 7 allow_live, focus 10
// auto_reconnect; focus 9
// steps through the themes (dark, light, mono; `backward` the other way
// round). Other fields nothing.
void toggle_cfg_field(App& app, bool backward = false);

// The focus Tab moves to from `focus` (forward, or backward with Shift),
// skipping the other broker's fields.
int next_cfg_focus(int focus, BrokerType broker, bool backward);

// Esc on the main screen: opens the editor on the configuration in force and
// starts reading the stored credentials.
void open_config_editor(App& app);

// Enter: validates the editor, then stores the DXtrade credentials in
// app.credentials (the keyring, on a thread of its own; the editor says
// "Saving…" meanwhile), updates app.config and writes it to the default
// configuration path. Success closes the editor; a failure only sets its
// message.
void save_config_editor(App& app);

// Takes the answer of the editor's keyring read or write if it has arrived
// and finishes what it was for. True when one arrived.
bool take_keyring_answer(App& app);

}  // namespace quorvane::tui
