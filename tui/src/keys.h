// Key handling by mode: the normal screen's built-in keys and hotkeys, the
// account switcher, the order entry form and the configuration editor.
// Main thread only; every outcome is reported in app.status or a form's
// message.
#pragma once

#include "app.h"
#include "term/key_event.h"

namespace quorvane::tui {

// Mode::Normal: the built-in keys first (characters recognised whatever
// modifiers are held), then the hotkeys while connected. Returns true only
// for the quit key.
bool normal_key(App& app, const term::KeyEvent& key);

// Mode::AccountSwitcher (modifiers ignored).
void account_switcher_key(App& app, const term::KeyEvent& key);

// Mode::OrderEntry (order_entry.cpp).
void order_entry_key(App& app, const term::KeyEvent& key);

// Mode::ConfigEditor (config_editor.cpp).
void config_editor_key(App& app, const term::KeyEvent& key);

// Dispatches one key press by app.mode; true when the program should quit.
bool handle_key(App& app, const term::KeyEvent& key);

}  // namespace quorvane::tui
