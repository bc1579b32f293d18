# Shared helpers for the end-to-end tests: a private HOME, a private tmux
# server, and bounded waits on what the screen shows.
set -euo pipefail

BIN_DIR=${QUORVANE_BINARY_DIR:?run through ctest}
PROGRAM="$BIN_DIR/tui/quorvane-tui"
E2E_DIR=$(mktemp -d /tmp/quorvane-e2e.XXXXXX)
E2E_HOME="$E2E_DIR/home"
mkdir -p "$E2E_HOME"
TMUX_SOCKET="quorvane-e2e-$$"

e2e_cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if tmux -L "$TMUX_SOCKET" has-session -t e2e 2>/dev/null; then
    echo "--- screen ---" >&2
    tmux -L "$TMUX_SOCKET" capture-pane -p -t e2e >&2 || true
  fi
  exit 1
}

# Starts the program in a 120x35 tmux window; when it ends, the window shows
# its exit status as "EXIT=<n>" and stays open.
start_program() {
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s e2e -x 120 -y 35 \
    "env HOME='$E2E_HOME' TERM=xterm-256color $PROGRAM $*; echo EXIT=\$?; sleep 600"
}

screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t e2e; }

send_keys() { tmux -L "$TMUX_SOCKET" send-keys -t e2e "$@"; }

# Waits (at most $2 seconds, default 10) until the screen contains the
# fixed text $1.
wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# Fails if the screen contains the fixed text $1.
expect_absent() {
  if screen | grep -qF -- "$1"; then fail "unexpected on screen: $1"; fi
}

write_config() {
  mkdir -p "$E2E_HOME/.config/quorvane"
  cat > "$E2E_HOME/.config/quorvane/config.toml"
}
