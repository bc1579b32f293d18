# Shared helpers for the end-to-end tests: a private HOME, a private tmux
# server, and bounded waits on what the screen shows.
set -euo pipefail

BIN_DIR=${QUORVANE_BINARY_DIR:?run through ctest}

# The stories run side by side, but the suite has one keyring: a story that
# may touch it (any DXtrade connect or login move) runs whole under the lock
# the unit tests take for it (KeyringLock, a file in the suite's HOME). The
# story is run again under flock, which holds the lock itself (-o), so no
# process the story leaves behind can keep it. A story that never touches
# the keyring sets E2E_NO_KEYRING=1 before sourcing this file.
if [ -n "${QUORVANE_KEYRING_AVAILABLE:-}" ] && [ -z "${E2E_NO_KEYRING:-}" ] && [ -z "${E2E_KEYRING_HELD:-}" ]; then
  E2E_KEYRING_HELD=1 exec flock -o "$HOME/.quorvane-keyring-test.lock" bash "$0" "$@"
fi
PROGRAM="$BIN_DIR/tui/quorvane-tui"
E2E_DIR=$(mktemp -d /tmp/quorvane-e2e.XXXXXX)
E2E_HOME="$E2E_DIR/home"
mkdir -p "$E2E_HOME"
TMUX_SOCKET="quorvane-e2e-$$"

e2e_cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
  sim_stop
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
# its exit status as "EXIT=<n>" and stays open. QUORVANE_STRICT_THREADS makes
# any blocking call on the screen's thread abort the program, so every story
# also checks that the screen never waits on the broker or the keyring.
start_program() {
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s e2e -x 120 -y 35 \
    "env HOME='$E2E_HOME' TERM=xterm-256color QUORVANE_STRICT_THREADS=1 $PROGRAM $*; echo EXIT=\$?; sleep 600"
}

# The screen of the program's tmux session (of session $1 when given).
screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t "${1:-e2e}"; }

send_keys() { tmux -L "$TMUX_SOCKET" send-keys -t e2e "$@"; }

# Waits (at most $2 seconds, default 10) until the screen contains the
# fixed text $1.
wait_for() { wait_for_in e2e "$@"; }

# wait_for in the tmux session $1 (a second program of the same test).
wait_for_in() {
  local target=$1 deadline=$((SECONDS + ${3:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if screen "$target" | grep -qF -- "$2"; then return 0; fi
    sleep 0.1
  done
  if [ "$target" != e2e ]; then
    echo "--- screen of $target ---" >&2
    screen "$target" >&2 || true
  fi
  fail "timed out waiting in $target for: $2"
}

# Fails if the screen contains the fixed text $1.
expect_absent() {
  if screen | grep -qF -- "$1"; then fail "unexpected on screen: $1"; fi
}

write_config() {
  mkdir -p "$E2E_HOME/.config/quorvane"
  cat > "$E2E_HOME/.config/quorvane/config.toml"
}

# Starts quorvane-sim with the given flags in the background and waits for
# its listening lines: SIM_DXTRADE_URL and SIM_TWS_ADDRESS are set for the
# listeners it runs. It is stopped when the test ends (sim_stop).
SIMULATOR="$BIN_DIR/sim/quorvane-sim"
SIM_PID=
SIM_DXTRADE_URL=
SIM_TWS_ADDRESS=
sim_start() {
  "$SIMULATOR" "$@" >"$E2E_DIR/sim.out" 2>&1 &
  SIM_PID=$!
  local wants_dxtrade=0 wants_tws=0 arg
  for arg in "$@"; do
    case $arg in
      --dxtrade-port) wants_dxtrade=1 ;;
      --tws-port) wants_tws=1 ;;
    esac
  done
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    SIM_DXTRADE_URL=$(sed -n 's/^dxtrade listening on //p' "$E2E_DIR/sim.out")
    SIM_TWS_ADDRESS=$(sed -n 's/^tws listening on //p' "$E2E_DIR/sim.out")
    if { [ $wants_dxtrade = 0 ] || [ -n "$SIM_DXTRADE_URL" ]; } &&
       { [ $wants_tws = 0 ] || [ -n "$SIM_TWS_ADDRESS" ]; }; then
      return 0
    fi
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  fail "quorvane-sim did not start: $(cat "$E2E_DIR/sim.out")"
}

sim_stop() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}

# Sends one command line to the simulator's control listener (started with
# sim_start ... --control-port 0; "help" lists the commands) and prints its
# answer; fails the story unless the answer starts with "ok".
sim_control() {
  local address answer fd
  address=$(sed -n 's/^control listening on //p' "$E2E_DIR/sim.out")
  [ -n "$address" ] || fail "the simulator has no control listener (sim_start ... --control-port 0)"
  exec {fd}<>"/dev/tcp/${address%:*}/${address##*:}" || fail "cannot reach the simulator's control listener at $address"
  printf '%s\n' "$*" >&"$fd"
  IFS= read -r -t 30 answer <&"$fd" || answer=
  exec {fd}>&-
  case $answer in
    ok*) printf '%s\n' "$answer" ;;
    *) fail "sim_control $*: ${answer:-no answer}" ;;
  esac
}

# Quits with q and checks that the terminal was given back: the program
# ended with status 0, the alternate screen is left and the cursor shown.
quit_and_check_terminal() {
  send_keys q
  wait_for "EXIT=0"
  [ "$(tmux -L "$TMUX_SOCKET" display -p -t e2e '#{alternate_on}')" = 0 ] ||
    fail "the alternate screen was left on"
  [ "$(tmux -L "$TMUX_SOCKET" display -p -t e2e '#{cursor_flag}')" = 1 ] ||
    fail "the cursor was left hidden"
}

# The order log's rows as "instrument|side|status" lines, oldest first.
order_log_rows() {
  sqlite3 -readonly "$E2E_HOME/.local/share/quorvane/orders.db" \
    "SELECT instrument, side, status FROM orders ORDER BY id"
}

# Waits (at most $2 seconds, default 10) until the fixed text $1 is gone.
wait_gone() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if ! screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "still on screen: $1"
}

# Fails unless the screen is whole: every row of a box (a line starting with
# a border character) is exactly the window's 120 columns wide and closed by
# its right border, so no stray text broke into the frame.
check_screen_intact() {
  local line width n=0
  while IFS= read -r line; do
    case $line in
      "│"*|"┌"*|"└"*)
        n=$((n + 1))
        width=$(LC_ALL=C.UTF-8 bash -c 'printf %s "${#1}"' _ "$line")
        [ "$width" = 120 ] || fail "a box row is $width columns wide: $line"
        case $line in *"│"|*"┐"|*"┘") ;; *) fail "a box row lost its right border: $line" ;; esac
        ;;
    esac
  done < <(screen)
  [ "$n" -gt 10 ] || fail "the boxes are missing ($n box rows)"
}

# For the DXtrade stories, which keep the login in the suite's keyring: skips
# the story (exit 0) outside scripts/test, and empties the keyring when the
# story ends, as later tests expect.
needs_keyring() {
  if [ -z "${QUORVANE_KEYRING_AVAILABLE:-}" ]; then
    echo "$1: skipped (needs the suite's keyring: run through scripts/test)"
    exit 0
  fi
  trap 'secret-tool clear service quorvane 2>/dev/null || true; e2e_cleanup' EXIT
}

# The configuration for the running simulator's DXtrade platform with its
# demo login in plain text (moved into the keyring at start-up). Arguments
# are further [broker] lines, e.g. "auto_reconnect = false".
write_dxtrade_config() {
  write_config <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$SIM_DXTRADE_URL/"
username = "demo"
password = "demo"
$(printf '%s\n' "$@")
TOML
}

# The configuration for the running simulator's TWS; arguments as above.
write_ibkr_config() {
  write_config <<TOML
[broker]
broker_type = "ibkr"
base_url = "https://unused.example"
gateway_address = "$SIM_TWS_ADDRESS"
$(printf '%s\n' "$@")
TOML
}

# From the disconnected start screen: c, then waits (at most $1 seconds,
# default 40) for CONNECTED and the first paper account's two positions.
connect_and_wait() {
  wait_for "press c to connect   DISCONNECTED"
  send_keys c
  wait_for ")   CONNECTED" "${1:-40}"
  wait_for " Positions (2) "
}

# The order form opened with key $1 (b buys, s sells) on the active symbol
# $3: a MARKET order of $2 (digits), sent until the form shows $4, then
# closed.
form_market_order() {
  send_keys "$1"
  wait_for "Order Entry"
  wait_for "Symbol $3"
  send_keys -l "$2"
  send_keys Tab Tab Tab Right
  wait_for "Qty $2 "
  send_keys Enter
  wait_for "$4"
  send_keys Escape
}

# On IBKR with TSLA active and the first paper account's short of 50: a
# MARKET buy of 5 from the form fills and the short shrinks to 45.
ibkr_buy_five_tsla() {
  form_market_order b 5 TSLA "Sent: Order "
  wait_for "│TSLA       BUY     MARKET  5.0     --       "
  wait_for "FILLED"
  wait_for "│TSLA                            -45.0 " 30
}

# After the broker's stream ended: the keys still answer (the switcher opens
# and closes), d clears the mark, and c connects again (waiting at most $1
# seconds) before d and a clean quit.
reconnect_after_stream_end() {
  send_keys a
  wait_for "Switch Account"
  send_keys Escape
  wait_gone "Switch Account"

  send_keys d
  wait_for "DISCONNECTED"
  wait_gone "STREAM ENDED"
  send_keys c
  wait_for ")   CONNECTED" "$1"
  wait_for " Positions (2) "
  send_keys d
  wait_for "DISCONNECTED"
  quit_and_check_terminal
}

# The number of order-log rows matching the SQL condition $1 (the story's
# own fixed text, never outside input).
order_log_count() {
  sqlite3 -readonly "$E2E_HOME/.local/share/quorvane/orders.db" "SELECT count(*) FROM orders WHERE $1"
}

# The number of screen lines that contain the fixed text $1.
screen_count() { screen | grep -cF -- "$1" || true; }

# After a reconnect: the order the story placed before the stream was lost
# (quantity $1 of TSLA, bought at market) is on screen exactly once, and the
# order log holds it as one order, filled exactly once.
check_order_kept() {
  local row="│TSLA       BUY     MARKET  $1.0 "
  wait_for "$row"
  [ "$(screen_count "$row")" = 1 ] || fail "the order placed before the reconnect is not shown exactly once"
}
check_order_logged_once() {
  local where="instrument = 'TSLA' AND side = 'BUY' AND quantity = $1"
  [ "$(order_log_count "$where AND status = 'FILLED'")" = 1 ] ||
    fail "the $1 TSLA buy is not logged as filled exactly once: $(order_log_rows)"
  [ "$(sqlite3 -readonly "$E2E_HOME/.local/share/quorvane/orders.db" \
       "SELECT count(DISTINCT order_id) FROM orders WHERE $where")" = 1 ] ||
    fail "the $1 TSLA buy was logged under more than one order id"
}

# The simulator's JSON-lines log (sim_start ... --log "$SIM_LOG"): the number
# of entries of kind $1, optionally only those after the first entry of
# kind $2.
SIM_LOG="$E2E_DIR/sim.jsonl"
sim_log_count() {
  if [ -n "${2:-}" ]; then
    sed -n "/\"kind\":\"$2\"/,\$p" "$SIM_LOG" | grep -c "\"kind\":\"$1\"" || true
  else
    grep -c "\"kind\":\"$1\"" "$SIM_LOG" || true
  fi
}

# Waits (at most $2 seconds, default 10) until the simulator's log holds an
# entry of kind $1.
sim_log_wait() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(sim_log_count "$1")" -gt 0 ] && return 0
    sleep 0.1
  done
  fail "the simulator logged no $1"
}
