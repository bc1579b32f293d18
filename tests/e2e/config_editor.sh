#!/usr/bin/env bash
# End-to-end: the configuration editor of the real program in tmux. Starting
# from a DXtrade configuration, switch to IBKR, enter a gateway and save;
# the default configuration file then names IBKR and the gateway. An edit
# dropped with Esc changes nothing. q quits with status 0.
set -euo pipefail

binary="${QUORVANE_BINARY_DIR:?QUORVANE_BINARY_DIR must be set}/tui/quorvane-tui"
[[ -x "$binary" ]] || { echo "missing $binary"; exit 1; }

work=$(mktemp -d /tmp/quorvane-e2e-config.XXXXXX)
socket="quorvane-e2e-config-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

home="$work/home"
config="$home/.config/quorvane/config.toml"
mkdir -p "$(dirname "$config")"
cat >"$config" <<'TOML'
[broker]
broker_type = "dxtrade"
base_url = "https://demo.example.invalid"
TOML

fail() {
    echo "FAIL: $*"
    echo "---- screen ----"
    tmux -L "$socket" capture-pane -p -t e2e 2>/dev/null || true
    echo "---- config ----"
    cat "$config" 2>/dev/null || true
    exit 1
}

screen() { tmux -L "$socket" capture-pane -p -t e2e; }

# Polls the screen (at most 10 s) until it shows / stops showing the text.
wait_for() {
    for _ in $(seq 1 100); do
        screen 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "screen never showed: $1"
}
wait_gone() {
    for _ in $(seq 1 100); do
        screen 2>/dev/null | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    fail "screen still shows: $1"
}
keys() { tmux -L "$socket" send-keys -t e2e "$@"; }

tmux -L "$socket" -f /dev/null new-session -d -s e2e -x 120 -y 35 \
    "env HOME='$home' '$binary'; echo \$? > '$work/status'"

wait_for "press c to connect"

# Esc opens the editor on the DXtrade settings.
keys Escape
wait_for " Configuration "
wait_for "https://demo.example.invalid"

# Space on Broker switches to IBKR; Tab goes to Gateway.
keys Space
wait_for "Gateway"
keys Tab
keys -l "127.0.0.1:4002"
wait_for "127.0.0.1:4002▌"
keys Enter
wait_gone " Configuration "
wait_for "Config saved"

grep -qx 'broker_type = "ibkr"' "$config" || fail "broker_type not saved as ibkr"
grep -qx 'gateway_address = "127.0.0.1:4002"' "$config" || fail "gateway not saved"
grep -q 'demo.example.invalid' "$config" && fail "the DXtrade URL is still in the file"
cp "$config" "$work/saved.toml"

# Open again, type into the gateway and drop the edit with Esc.
keys Escape
wait_for " Configuration "
wait_for "127.0.0.1:4002"
keys Tab
keys -l "9999"
wait_for "127.0.0.1:40029999▌"
keys Escape
wait_gone " Configuration "
cmp -s "$config" "$work/saved.toml" || fail "the dropped edit changed the file"

# The next opening shows the saved values again.
keys Escape
wait_for " Configuration "
wait_for "127.0.0.1:4002"
screen | grep -qF "40029999" && fail "the dropped edit came back"
keys Escape
wait_gone " Configuration "

keys q
for _ in $(seq 1 100); do
    [[ -s "$work/status" ]] && break
    sleep 0.1
done
[[ -s "$work/status" ]] || fail "the program did not quit"
status=$(cat "$work/status")
[[ "$status" == 0 ]] || fail "exit status $status"
echo "PASS"
