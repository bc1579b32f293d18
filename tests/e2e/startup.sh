#!/usr/bin/env bash
# Start-up as a user sees it: a missing configuration is reported on one line
# without entering full screen; a valid one shows the disconnected screen,
# and q quits back to the shell.
source "$(dirname "$0")/lib.bash"

# A missing --config file: one line on standard error, status 1, and no
# full-screen escape sequence on standard output.
missing="$E2E_DIR/nowhere.toml"
set +e
HOME="$E2E_HOME" "$PROGRAM" --config "$missing" >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null
status=$?
set -e
[ "$status" -eq 1 ] || fail "missing config exited $status"
expected="Config error: Config file not found: $missing. Copy config.example.toml to $missing"
[ "$(cat "$E2E_DIR/err")" = "$expected" ] || fail "stderr was: $(cat "$E2E_DIR/err")"
[ ! -s "$E2E_DIR/out" ] || fail "stdout was written: $(od -c "$E2E_DIR/out" | head -3)"

# Usage errors exit 2; --version prints the version text and exits 0.
set +e
"$PROGRAM" --no-such-flag >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || fail "a usage error exited $status"
version=$("$PROGRAM" --version)
[[ "$version" =~ ^quorvane-tui\ [0-9]+\.[0-9]+\.[0-9]+\ \(([0-9a-f]{8}|unknown)\)$ ]] || fail "version: $version"
"$PROGRAM" --help | grep -qF "Quorvane Trader TUI" || fail "help lacks the about text"

# A valid configuration: the disconnected screen. The command line's debug
# log wins over the configuration's.
write_config <<'TOML'
[broker]
base_url = "https://127.0.0.1:1"

[tui]
debug_log = "~/from-config.log"
TOML
start_program --debug-log "'$E2E_DIR/from-cli.log'"
wait_for "press c to connect   DISCONNECTED"
wait_for " dxTrade   press c to connect"
wait_for " c:connect  Esc:config  q:quit"
wait_for "v${version#quorvane-tui }"
wait_for " Positions (0) — Tab:switch "

# Connecting with no login in the keyring says why, and stays up.
send_keys c
wait_for "Connection failed: config error:"
grep -qF "connection failed: config error:" "$E2E_DIR/from-cli.log" || fail "no debug line in the command-line log"
[ ! -e "$E2E_HOME/from-config.log" ] || fail "the configuration's debug log was opened too"

send_keys q
wait_for "EXIT=0"
expect_absent "DISCONNECTED"  # back on the main screen

# An unknown theme keeps the colours and says so on the status line; with
# NO_COLOR set the screen carries attributes (bold, underline, reverse) but
# not one colour.
write_config <<'TOML'
theme = "solarized"

[broker]
base_url = "https://127.0.0.1:1"
TOML
tmux -L "$TMUX_SOCKET" kill-session -t e2e
tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s e2e -x 120 -y 35 \
  "env HOME='$E2E_HOME' TERM=xterm-256color NO_COLOR=1 $PROGRAM; echo EXIT=\$?; sleep 600"
wait_for 'Unknown theme "solarized" — using mono (themes: dark, light, mono)'
wait_for "press c to connect   DISCONNECTED"
sgr=$(tmux -L "$TMUX_SOCKET" capture-pane -p -e -t e2e | grep -oE $'\e\\[[0-9;]*m' | tr -d '\033[m' | tr ';' '\n' | sort -u)
[ -n "$sgr" ] || fail "no attributes at all on the NO_COLOR screen"
# tmux writes its own "default colour" (39, 49) after every reset when it
# captures; those are not colours. The program's own bytes are checked
# exactly in tests/tui/screen_test.cpp.
for param in $sgr; do
  case $param in
    0|1|4|7|22|24|27|39|49) ;;
    *) fail "NO_COLOR screen has the SGR parameter $param" ;;
  esac
done
echo "$sgr" | grep -qx 7 || fail "NO_COLOR screen has no reverse video (badge, status)"
send_keys q
wait_for "EXIT=0"
echo "startup: ok"
