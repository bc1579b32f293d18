// The configuration editor: editing keys, focus movement, and saving into a
// throw-away HOME and an in-memory credential store (the keyring itself is
// tested in tests/config/keyring_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_files.h"
#include "keys/key_fixture.h"

namespace quorvane::tui::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using quorvane::testing::read_text;
using quorvane::testing::ScopedEnv;
using quorvane::testing::TempDir;
using term::KeyCodeKind;

// An app whose HOME is a fresh temporary directory, with the editor open.
class Editor : public ConnectedApp {
protected:
    // The old base URL is set before Esc opens the editor, so the editor's copy starts with a URL.
    // A plain DxTrade save then passes the "URL is required" check unless a test clears the field.
    Editor() {
        disconnect_session();
        app.config.broker.base_url = "https://old.example";
        press({key(KeyCodeKind::Esc)});
    }

    // Every successful save lands here under the temporary HOME, even when another file exists
    // (see StartedWithAnotherConfigFileSavesTheDefaultPath).
    std::filesystem::path config_file() const { return home.path() / ".config/quorvane/config.toml"; }
    // A load failure is recorded as a non-fatal expectation with the error text, and an empty
    // Config is returned so the caller's checks still run.
    Config saved_config() const {
        auto loaded = Config::load_file(config_file());
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().to_string());
        return loaded.ok() ? *loaded : Config{};
    }
    // Relies on the editor opening with focus on the broker row and on Space flipping DxTrade to
    // Ibkr. The ASSERTs inside this void helper return only from the helper, not from the calling
    // test.
    void switch_to_ibkr() {
        ASSERT_EQ(editor.focus, CFG_BROKER);
        press({ch(' ')});
        ASSERT_EQ(editor.broker, BrokerType::Ibkr);
    }

    // home is declared before home_env because home_env reads home.path(); both are built after
    // the ConnectedApp base and before the constructor body runs, so HOME already points at the
    // empty directory when Esc opens the editor. They are destroyed in reverse order, so HOME is
    // restored before the directory goes away.
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    // A reference into the app, so direct writes here are the same state that key presses edit and
    // that Enter saves.
    ConfigEditor& editor = app.config_editor;
};

// The expected focus values show that 1–3 are visited only for DxTrade and 4–5 only for Ibkr. Each
// list ends on 0, the broker row it started from, so one full cycle is checked. The backward lists
// are the forward ones reversed.
TEST_F(Editor, TabSkipsTheOtherBrokersFields) {
    struct Case {
        BrokerType broker;
        bool backward;
        std::vector<int> visits;
    };
    const Case cases[] = {
        {BrokerType::DxTrade, false, {1, 2, 3, 6, 7, 10, 8, 9, 0}},
        {BrokerType::Ibkr, false, {4, 5, 6, 7, 10, 8, 9, 0}},
        {BrokerType::DxTrade, true, {9, 8, 10, 7, 6, 3, 2, 1, 0}},
        {BrokerType::Ibkr, true, {9, 8, 10, 7, 6, 5, 4, 0}},
    };
    // Broker and focus are reset directly for each case, so the order of the cases does not
    // matter.
    for (const Case& c : cases) {
        editor.broker = c.broker;
        editor.focus = CFG_BROKER;
        std::vector<int> visits;
        for (size_t i = 0; i < c.visits.size(); ++i) {
            // Backward movement is Tab with the Shift modifier, not a BackTab key code.
            press({key(KeyCodeKind::Tab, c.backward ? term::SHIFT : term::NONE)});
            visits.push_back(editor.focus);
        }
        EXPECT_EQ(visits, c.visits);
    }
    // The IBKR fields lead back to the broker.
    EXPECT_EQ(next_cfg_focus(CFG_GATEWAY, BrokerType::DxTrade, true), CFG_BROKER);
}

TEST_F(Editor, KeysEditOnlyWhatTheFocusedFieldAccepts) {
    editor.focus = CFG_ALLOW_LIVE;
    // Letters are ignored on a yes/no row; only Space and the arrows change it.
    type("yes");
    EXPECT_FALSE(editor.allow_live);
    press({ch(' ')});
    EXPECT_TRUE(editor.allow_live);
    press({key(KeyCodeKind::Right), key(KeyCodeKind::Backspace)});
    EXPECT_FALSE(editor.allow_live);

    editor.focus = CFG_AUTO_RECONNECT;
    EXPECT_TRUE(editor.auto_reconnect);  // the default
    type("no");
    EXPECT_TRUE(editor.auto_reconnect);
    press({ch(' ')});
    EXPECT_FALSE(editor.auto_reconnect);
    press({key(KeyCodeKind::Left)});
    EXPECT_TRUE(editor.auto_reconnect);

    editor.focus = CFG_CLIENT_ID;
    // Only digits are kept, so "a1 -2" becomes "12" and a minus sign can never be typed.
    type("a1 -2");
    EXPECT_EQ(editor.client_id, "12");

    editor.focus = CFG_ACCOUNT;
    type("my acc");
    press({key(KeyCodeKind::Backspace)});
    EXPECT_EQ(editor.account, "my ac");
    press({key(KeyCodeKind::Left)});  // arrows on a text field do nothing
    EXPECT_EQ(editor.broker, BrokerType::DxTrade);

    editor.focus = CFG_BROKER;
    // A letter on the broker row is ignored, while Left flips DxTrade to Ibkr because there are
    // only two choices.
    type("x");
    press({key(KeyCodeKind::Left)});
    EXPECT_EQ(editor.broker, BrokerType::Ibkr);

    editor.message = "Gateway address is required";
    // Moving focus clears a message left by an earlier refused save.
    press({key(KeyCodeKind::Tab)});
    EXPECT_EQ(editor.message, "");
}

TEST_F(Editor, ThemeStepsThroughTheThemesAndIgnoresTyping) {
    EXPECT_EQ(editor.theme, Theme::Dark);  // no theme in the file
    editor.focus = CFG_THEME;
    type("mono");
    press({key(KeyCodeKind::Backspace)});
    EXPECT_EQ(editor.theme, Theme::Dark);
    std::vector<Theme> seen;
    // From Dark, Space and Right step forward through Dark, Light and Mono and wrap from Mono to
    // Dark. Left steps backward and wraps from Dark to Mono, as the expected list shows.
    for (const auto& k : {ch(' '), key(KeyCodeKind::Right), key(KeyCodeKind::Right), key(KeyCodeKind::Left),
                          key(KeyCodeKind::Left), key(KeyCodeKind::Left)}) {
        press({k});
        seen.push_back(editor.theme);
    }
    EXPECT_EQ(seen, (std::vector<Theme>{Theme::Light, Theme::Mono, Theme::Dark, Theme::Mono, Theme::Light,
                                        Theme::Dark}));
    // Theme keys must not reach the broker or allow-live fields.
    EXPECT_EQ(editor.broker, BrokerType::DxTrade);
    EXPECT_FALSE(editor.allow_live);
}

TEST_F(Editor, ThemeIsShownFromTheFileAndSavedOnlyWhenChanged) {
    // With NO_COLOR unset, the on-screen theme follows what was saved (compare
    // NoColorStillWinsAfterASave).
    ScopedEnv colours_on{"NO_COLOR", std::nullopt};
    struct Case {
        std::optional<std::string> in_file;
        Theme shown;
        int steps;  // Space presses on the theme row
        std::optional<std::string> saved;
        Theme on_screen;
    };
    // Each case reads: theme in the file, theme the editor shows, Space presses, theme written
    // back, and theme on screen. An unknown name shows as Dark but is written back unchanged
    // unless the user steps. Two steps from "solarized" go Dark to Light to Mono.
    const Case cases[] = {
        {std::nullopt, Theme::Dark, 0, std::nullopt, Theme::Dark},  // untouched: no key written
        {std::nullopt, Theme::Dark, 1, "light", Theme::Light},
        {"mono", Theme::Mono, 0, "mono", Theme::Mono},
        {"mono", Theme::Mono, 1, "dark", Theme::Dark},
        {"solarized", Theme::Dark, 0, "solarized", Theme::Dark},  // an unknown name stays as the user wrote it
        {"solarized", Theme::Dark, 2, "mono", Theme::Mono},
    };
    for (const Case& c : cases) {
        // Theme, app theme and mode are reset before Esc so each case starts from Normal mode and
        // reopens the editor from this case's configuration.
        app.config.theme = c.in_file;
        app.theme = Theme::Dark;
        app.mode = Mode::Normal;
        press({key(KeyCodeKind::Esc)});  // opens afresh from the configuration
        ASSERT_EQ(app.mode, Mode::ConfigEditor);
        EXPECT_EQ(editor.theme, c.shown) << c.in_file.value_or("(none)");
        editor.focus = CFG_THEME;
        for (int i = 0; i < c.steps; ++i) press({ch(' ')});
        // Enter saves and closes the editor; the mode check reports the editor's message if the
        // save was refused.
        press({key(KeyCodeKind::Enter)});
        ASSERT_EQ(app.mode, Mode::Normal) << editor.message;
        EXPECT_EQ(saved_config().theme, c.saved) << c.in_file.value_or("(none)");
        EXPECT_EQ(app.theme, c.on_screen) << c.in_file.value_or("(none)");
    }
}

TEST_F(Editor, NoColorStillWinsAfterASave) {
    // The file records the chosen "light", but NO_COLOR keeps the screen in Mono.
    ScopedEnv colours_off{"NO_COLOR", "1"};
    editor.focus = CFG_THEME;
    press({ch(' '), key(KeyCodeKind::Enter)});
    ASSERT_EQ(app.mode, Mode::Normal) << editor.message;
    EXPECT_EQ(saved_config().theme, "light");
    EXPECT_EQ(app.theme, Theme::Mono);
}

TEST_F(Editor, IbkrWithoutGatewayWritesNothing) {
    switch_to_ibkr();
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(editor.message, "Gateway address is required");
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    // Validation runs before anything is applied, so the in-memory configuration is still DxTrade.
    // A failed write is different: see ASaveErrorKeepsTheEditorOpen.
    EXPECT_EQ(app.config.broker.broker_type, BrokerType::DxTrade);
}

TEST_F(Editor, DxTradeWithoutUrlWritesNothing) {
    // A URL of only spaces counts as missing.
    editor.url = "   ";
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(editor.message, "URL is required");
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(Editor, IbkrSaveReadsTheClientIdAndDropsTheUrl) {
    struct Case {
        const char* typed;
        std::optional<int32_t> stored;
    };
    // "007" is read as 7, an empty field stores no id, and a number too large for int32 is dropped
    // rather than refusing the save.
    const Case cases[] = {{"007", 7}, {"", std::nullopt}, {"99999999999", std::nullopt}};
    for (const Case& c : cases) {
        // Reopen afresh on a DXtrade configuration.
        if (app.mode == Mode::ConfigEditor) press({key(KeyCodeKind::Esc)});
        app.config.broker = BrokerConfig{};
        app.config.broker.base_url = "https://old.example";
        press({key(KeyCodeKind::Esc)});
        switch_to_ibkr();
        // From the broker row on Ibkr, one Tab reaches the gateway and the next reaches the client
        // ID (focus 4 then 5).
        press({key(KeyCodeKind::Tab)});
        // The surrounding spaces are trimmed before saving, as the gateway check below shows.
        type(" 127.0.0.1:4002 ");
        press({key(KeyCodeKind::Tab)});
        type(c.typed);
        press({key(KeyCodeKind::Enter)});
        EXPECT_EQ(app.mode, Mode::Normal) << editor.message;
        EXPECT_EQ(app.status, "Config saved");

        const Config saved = saved_config();
        EXPECT_EQ(saved.broker.broker_type, BrokerType::Ibkr);
        EXPECT_EQ(saved.broker.gateway_address, "127.0.0.1:4002");
        EXPECT_EQ(saved.broker.client_id, c.stored) << c.typed;
        EXPECT_EQ(saved.broker.base_url, "");
        // The in-memory broker settings equal what was written to disk.
        EXPECT_EQ(saved.broker, app.config.broker);
        if (!c.stored) {
            // An absent client ID leaves no client_id key in the file at all.
            EXPECT_THAT(read_text(config_file()), Not(HasSubstr("client_id")));
        }
    }
}

TEST_F(Editor, AccountAllowLiveAndDebugLogAreSavedForBothBrokers) {
    app.config.account.id = "OLD";
    app.config.tui.debug_log = "/somewhere/else.log";
    // The first Esc closes the editor opened by the constructor; the second reopens it from the
    // changed configuration.
    press({key(KeyCodeKind::Esc), key(KeyCodeKind::Esc)});
    switch_to_ibkr();
    editor.gateway = "gw:1";
    // An account of only spaces is saved as no account id.
    editor.account = "  ";
    editor.allow_live = true;
    EXPECT_TRUE(editor.auto_reconnect);  // from the configuration's default
    editor.auto_reconnect = false;
    editor.debug_log = (home.path() / "logs/debug.log").string();
    press({key(KeyCodeKind::Enter)});
    ASSERT_EQ(app.mode, Mode::Normal) << editor.message;
    EXPECT_EQ(saved_config().account.id, std::nullopt);
    EXPECT_TRUE(saved_config().account.allow_live);
    EXPECT_FALSE(saved_config().broker.auto_reconnect);
    EXPECT_FALSE(app.config.broker.auto_reconnect);
    EXPECT_EQ(saved_config().tui.debug_log, editor.debug_log);
    // Saving a debug log path opens the log at once, creating the file under the new logs
    // directory.
    EXPECT_TRUE(std::filesystem::exists(home.path() / "logs/debug.log"));  // opened at once

    // Esc reopens the editor from the saved configuration; saving an empty path then removes the
    // debug_log key.
    press({key(KeyCodeKind::Esc)});
    editor.debug_log.clear();
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(saved_config().tui.debug_log, std::nullopt);
}

TEST_F(Editor, SavingWhileConnectedLeavesTheConnectionAlone) {
    app.connection = manual_session(broker, &commands);
    switch_to_ibkr();
    editor.gateway = "gw:1";
    press({key(KeyCodeKind::Enter)});
    // The status asks for a reconnect, while the live session keeps the same broker handle and no
    // broker call is made.
    EXPECT_EQ(app.status, "Config saved — reconnect to apply");
    ASSERT_TRUE(app.connected());
    EXPECT_EQ(app.session()->handle(), broker);
    EXPECT_THAT(broker->calls(), IsEmpty());
}

TEST_F(Editor, ASaveErrorKeepsTheEditorOpen) {
    // A file where the configuration directory should be.
    std::filesystem::create_directories(home.path() / ".config");
    // A plain file where the config directory belongs makes creating that directory fail during
    // the save.
    quorvane::testing::write_text(home.path() / ".config/quorvane", "not a directory");
    switch_to_ibkr();
    editor.gateway = "gw:1";
    press({key(KeyCodeKind::Enter)});
    EXPECT_THAT(editor.message, StartsWith("Save error: "));
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    // Unlike a validation refusal, a failed write leaves the new settings applied in memory while
    // the editor stays open.
    EXPECT_EQ(app.config.broker.broker_type, BrokerType::Ibkr);  // kept in memory
}

TEST_F(Editor, EscDropsTheEdits) {
    editor.focus = CFG_ACCOUNT;
    type("ZZZ");
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.config.account.id, std::nullopt);
    // Reopening refills the editor from the configuration, so the discarded "ZZZ" is gone.
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(editor.account, "");
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(Editor, StartedWithAnotherConfigFileSavesTheDefaultPath) {
    const std::filesystem::path elsewhere = home.path() / "elsewhere.toml";
    quorvane::testing::write_text(elsewhere, "[broker]\nbase_url = \"https://x\"\n");
    switch_to_ibkr();
    editor.gateway = "gw:1";
    press({key(KeyCodeKind::Enter)});
    EXPECT_TRUE(std::filesystem::exists(config_file()));
    // The other file is left exactly as it was written.
    EXPECT_EQ(read_text(elsewhere), "[broker]\nbase_url = \"https://x\"\n");
}

// ---- Credentials -------------------------------------------------------------

TEST_F(Editor, DxTradeSaveStoresTheCredentialsInTheStoreOnly) {
    // The editor is closed, the configuration is switched to Ibkr, and Esc reopens it, so the
    // editor starts on Ibkr with an empty credential store.
    press({key(KeyCodeKind::Esc)});
    app.config.broker.broker_type = BrokerType::Ibkr;
    app.config.broker.gateway_address = "gw:1";
    app.config.broker.client_id = 3;
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(editor.username, "");  // nothing stored yet

    press({ch(' ')});  // back to DXtrade
    editor.url = " https://platform.example ";
    editor.username = " alice ";
    editor.password = "s3cret pass";
    press({key(KeyCodeKind::Enter)});
    ASSERT_EQ(app.mode, Mode::Normal) << editor.message;

    // Credentials go to the store exactly as typed, while the URL is trimmed: the file has the
    // closing quote right after the URL.
    EXPECT_EQ(credentials->stored(), (Credentials{" alice ", "s3cret pass"}));  // exactly as typed
    const std::string text = read_text(config_file());
    EXPECT_THAT(text, Not(HasSubstr("alice")));
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
    // Saving as DxTrade drops the Ibkr gateway and client ID from the file.
    EXPECT_THAT(text, Not(HasSubstr("gateway_address")));
    EXPECT_THAT(text, Not(HasSubstr("client_id")));
    EXPECT_THAT(text, HasSubstr("https://platform.example\""));

    // The next opening shows the stored credentials.
    press({key(KeyCodeKind::Esc)});
    EXPECT_EQ(editor.username, " alice ");
    EXPECT_EQ(editor.password, "s3cret pass");
}

TEST_F(Editor, IbkrSaveNeverTouchesTheStore) {
    switch_to_ibkr();
    editor.username = "bob";
    editor.password = "pw";
    press({key(KeyCodeKind::Enter)});  // no gateway: refused
    EXPECT_EQ(editor.message, "Gateway address is required");
    editor.gateway = "gw:1";
    press({key(KeyCodeKind::Enter)});
    EXPECT_EQ(app.mode, Mode::Normal);
    // Neither the refused save nor the successful one touches the store, even with a username and
    // password filled in.
    EXPECT_EQ(credentials->save_count(), 0);
    EXPECT_EQ(credentials->stored(), std::nullopt);
}

TEST_F(Editor, AStoreThatRefusesStopsTheWholeSave) {
    credentials->fail_saves("the default keyring is locked");
    editor.username = "alice";
    editor.password = "pw";
    editor.focus = CFG_ACCOUNT;
    type("ACC9");
    press({key(KeyCodeKind::Enter)});
    // The store's error is wrapped twice: first as a config error naming the username save, then
    // with the "Keyring error: " prefix.
    EXPECT_EQ(editor.message,
              "Keyring error: config error: Failed to save username to keyring: the default keyring is locked");
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    // The store failure leaves the account, the mode and the file untouched.
    EXPECT_EQ(app.config.account.id, std::nullopt);  // nothing else changed
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

}  // namespace
}  // namespace quorvane::tui::testing
