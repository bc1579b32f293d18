// PLACEHOLDER until the key handling lands: only the quit key works.
#include "keys.h"

namespace quorvane::tui {

bool normal_key(App&, const term::KeyEvent& key) {
    return key.code.kind == term::KeyCodeKind::Char && key.code.value == U'q';
}
void account_switcher_key(App&, const term::KeyEvent&) {}
void order_entry_key(App&, const term::KeyEvent&) {}
void config_editor_key(App&, const term::KeyEvent&) {}

bool handle_key(App& app, const term::KeyEvent& key) {
    switch (app.mode) {
        case Mode::Normal: return normal_key(app, key);
        case Mode::AccountSwitcher: account_switcher_key(app, key); return false;
        case Mode::OrderEntry: order_entry_key(app, key); return false;
        case Mode::ConfigEditor: config_editor_key(app, key); return false;
    }
    return false;
}

}  // namespace quorvane::tui
