#include "config_editor.h"

#include "quorvane/keyring.h"

namespace quorvane::tui {

ConfigEditor ConfigEditor::from_config(const Config& config) {
    ConfigEditor editor;
    // The editor shows the stored credentials; without them it starts empty.
    if (auto credentials = load_credentials(); credentials.ok()) {
        editor.username = credentials->username;
        editor.password = credentials->password;
    }
    editor.broker = config.broker.broker_type;
    editor.url = config.broker.base_url;
    editor.gateway = config.broker.gateway_address.value_or("");
    editor.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : "";
    editor.account = config.account.id.value_or("");
    editor.allow_live = config.account.allow_live;
    editor.debug_log = config.tui.debug_log.value_or("");
    return editor;
}

}  // namespace quorvane::tui
