# Shared pieces of the live measurements: the real quorvane-tui against
# quorvane-sim on loopback, in a private tmux server, with a throw-away HOME
# and its own D-Bus session and unlocked keyring (the configuration's login is
# moved into the keyring at start-up). Nothing of the user's is read or
# written.
#
# A script sources this file, then calls live_start <broker> <sim flags...>,
# live_connect, and samples the program's /proc/<pid>/stat and status with
# the helpers below. The environment may set:
#   BUILD_DIR        the build tree (default: build)
#   LIVE_COLUMNS, LIVE_ROWS  the terminal size (default 200x60)
#   LIVE_OUT         a directory that keeps the samples (default: a temporary one, removed)
#   SIM_FLAGS        more flags for the simulator (e.g. "--log /tmp/sim.jsonl")
set -euo pipefail

LIVE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Runs the calling script again inside its own D-Bus session, once.
live_reexec_in_dbus() {
  if [ -z "${QUORVANE_LIVE_DBUS:-}" ]; then
    QUORVANE_LIVE_DBUS=1 exec dbus-run-session -- bash "$0" "$@"
  fi
}

BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$LIVE_ROOT/$BUILD_DIR" ;; esac
PROGRAM="$BUILD_DIR/tui/quorvane-tui"
SIMULATOR="$BUILD_DIR/sim/quorvane-sim"
LIVE_COLUMNS=${LIVE_COLUMNS:-200}
LIVE_ROWS=${LIVE_ROWS:-60}
CLK_TCK=$(getconf CLK_TCK)
PAGE_KB=$(($(getconf PAGESIZE) / 1024))

LIVE_DIR=$(mktemp -d /tmp/quorvane-live.XXXXXX)
LIVE_HOME="$LIVE_DIR/home"
TMUX_SOCKET="quorvane-live-$$"
SIM_PID=
PROGRAM_PID=

live_cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  if [ -n "${KEYRING_PID:-}" ]; then kill "$KEYRING_PID" 2>/dev/null || true; fi
  rm -rf "$LIVE_DIR"
}
trap live_cleanup EXIT

live_fail() {
  echo "FAIL: $*" >&2
  if tmux -L "$TMUX_SOCKET" has-session -t live 2>/dev/null; then
    echo "--- screen ---" >&2
    tmux -L "$TMUX_SOCKET" capture-pane -p -t live >&2 || true
  fi
  if [ -f "$LIVE_DIR/sim.out" ]; then
    echo "--- simulator ---" >&2
    tail -5 "$LIVE_DIR/sim.out" >&2
  fi
  exit 1
}

for binary in "$PROGRAM" "$SIMULATOR"; do
  [ -x "$binary" ] || live_fail "$binary was not built (cmake --build $BUILD_DIR -j2)"
done

live_screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t live; }
live_keys() { tmux -L "$TMUX_SOCKET" send-keys -t live "$@"; }

# Waits at most $2 seconds (default 10) until the screen shows the fixed text $1.
live_wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if live_screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.2
  done
  live_fail "timed out waiting for: $1"
}

# The sandbox: HOME, runtime directory, and an unlocked keyring of its own.
live_sandbox() {
  export HOME="$LIVE_HOME" XDG_RUNTIME_DIR="$LIVE_DIR/run"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$HOME/.config/quorvane" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset QUORVANE_DEBUG
  # The password only unlocks this sandbox's own keyring.
  local keyring
  keyring=$(printf 'quorvane-live-only' | gnome-keyring-daemon --unlock --components=secrets)
  eval "$keyring"
  KEYRING_PID=${GNOME_KEYRING_PID:-}
}

# live_start dxtrade|ibkr [simulator flags...]: live_prepare, then starts
# the program in tmux, disconnected.
live_start() {
  live_prepare "$@"
  local config="$HOME/.config/quorvane/config.toml"
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s live -x "$LIVE_COLUMNS" -y "$LIVE_ROWS" \
    "exec env TERM=xterm-256color '$PROGRAM'"
  PROGRAM_PID=$(tmux -L "$TMUX_SOCKET" display-message -p -t live '#{pane_pid}')
  live_wait_for "DISCONNECTED"
  if grep -q '^password' "$config"; then live_fail "the password stayed in the configuration file"; fi
}

# live_prepare dxtrade|ibkr [simulator flags...]: the sandbox, the simulator
# started with the flags (CONTROL_ADDRESS: its control listener's address
# when the flags ask for one) and the configuration for that broker
# (refresh_ms from LIVE_REFRESH_MS, default 100).
live_prepare() {
  local broker=$1
  shift
  live_sandbox
  local listener
  case "$broker" in
    dxtrade) listener=(--dxtrade-port 0) ;;
    ibkr) listener=(--tws-port 0) ;;
    *) live_fail "unknown broker $broker" ;;
  esac
  # SIM_FLAGS: more simulator flags for a one-off check (e.g. --log FILE).
  # shellcheck disable=SC2086
  "$SIMULATOR" "${listener[@]}" "$@" ${SIM_FLAGS:-} >"$LIVE_DIR/sim.out" 2>&1 &
  SIM_PID=$!
  local address=
  for _ in $(seq 1 100); do
    case "$broker" in
      dxtrade) address=$(sed -n 's/^dxtrade listening on //p' "$LIVE_DIR/sim.out") ;;
      ibkr) address=$(sed -n 's/^tws listening on //p' "$LIVE_DIR/sim.out") ;;
    esac
    [ -n "$address" ] && break
    sleep 0.1
  done
  [ -n "$address" ] || live_fail "quorvane-sim did not start"
  # The lines come in order: the control listener's follows the broker's.
  CONTROL_ADDRESS=$(sed -n 's/^control listening on //p' "$LIVE_DIR/sim.out")

  local config="$HOME/.config/quorvane/config.toml"
  case "$broker" in
    dxtrade)
      cat >"$config" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$address/"
username = "demo"
password = "demo"
TOML
      ;;
    ibkr)
      cat >"$config" <<TOML
[broker]
broker_type = "ibkr"
base_url = "https://127.0.0.1:1"
gateway_address = "$address"
client_id = 1
TOML
      ;;
  esac
  cat >>"$config" <<TOML

[account]
allow_live = false

[tui]
refresh_ms = ${LIVE_REFRESH_MS:-100}
TOML
}

# The header says CONNECTED (not DISCONNECTED, not CONNECTING).
live_connected() { live_screen | head -1 | grep -qE "(^| )CONNECTED( |$)"; }

# Presses c and waits (at most 60 s: a connect takes seconds by design) for
# the connected header.
live_connect() {
  live_keys c
  local deadline=$((SECONDS + 60))
  while ! live_connected; do
    [ $SECONDS -lt $deadline ] || live_fail "timed out waiting for CONNECTED"
    sleep 0.2
  done
}

# Exits when the program is gone (it must outlive every measurement).
live_check_alive() {
  [ -d "/proc/$PROGRAM_PID" ] || live_fail "quorvane-tui (pid $PROGRAM_PID) ended"
}

# CPU ticks (user + system) of a process, from /proc/<pid>/stat (fields 14, 15;
# the command field may hold spaces, so count from the closing parenthesis).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  # After ")": state is field 3, so utime/stime are the 12th and 13th words.
  set -- $stat
  echo $((${12} + ${13}))
}

# Resident memory in KiB (VmRSS of /proc/<pid>/status).
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Voluntary + involuntary context switches of every thread (wake-ups).
context_switches() {
  local total=0 n
  for task in /proc/"$1"/task/*; do
    n=$(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status" 2>/dev/null || echo 0)
    total=$((total + n))
  done
  echo "$total"
}

# One line per thread of a process: "tid|name|voluntary|involuntary|ticks"
# (context switches from /proc/<pid>/task/<tid>/status, CPU ticks user +
# system from its stat). A voluntary switch is the thread going to sleep, so
# each one is a wake-up to come.
thread_snapshot() {
  local task tid name stat vol invol
  for task in /proc/"$1"/task/*; do
    tid=${task##*/}
    name=$(cat "$task/comm" 2>/dev/null) || continue
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
    invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
    # shellcheck disable=SC2086
    set -- $stat
    echo "$tid|$name|$vol|$invol|$((${12} + ${13}))"
  done
}

# thread_report START END SECONDS: per thread name (threads of one name
# summed), the wake-ups (voluntary switches) per second, the involuntary
# switches per second, CPU ticks and share of one core between two
# snapshots; a thread that started in between counts from zero, one that
# ended is left out. Last line: the totals.
thread_report() {
  awk -F'|' -v secs="$3" -v hz="$CLK_TCK" '
    FNR == NR { v0[$1] = $3; i0[$1] = $4; t0[$1] = $5; next }
    {
      name = $2; seen[name] = 1; count[name]++
      wake[name] += $3 - v0[$1]; invol[name] += $4 - i0[$1]; ticks[name] += $5 - t0[$1]
    }
    END {
      printf "  %-16s %7s %10s %10s %7s %9s\n", "thread", "threads", "wake-ups/s", "preempt/s", "ticks", "% core"
      for (n in seen) {
        printf "  %-16s %7d %10.2f %10.2f %7d %9.3f\n", n, count[n], wake[n] / secs, invol[n] / secs, ticks[n], 100 * ticks[n] / hz / secs
        tw += wake[n]; ti += invol[n]; tt += ticks[n]
      }
      printf "  %-16s %7s %10.2f %10.2f %7d %9.3f\n", "all", "", tw / secs, ti / secs, tt, 100 * tt / hz / secs
    }' "$1" "$2"
}

# Busy ticks of the whole machine (all CPUs), from /proc/stat.
machine_busy_ticks() { awk '/^cpu / {print $2 + $3 + $4 + $7 + $8}' /proc/stat; }

now_ns() { date +%s%N; }

# Percent of one core over an interval: ticks, nanoseconds.
percent_of_core() { awk -v t="$1" -v ns="$2" -v hz="$CLK_TCK" 'BEGIN {printf "%.3f", 100 * t / hz / (ns / 1e9)}'; }

live_machine_line() {
  local model
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
  echo "machine: $(nproc) cores ($model), $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

live_keep_output() {
  if [ -n "${LIVE_OUT:-}" ]; then
    mkdir -p "$LIVE_OUT"
    cp "$@" "$LIVE_OUT/"
  fi
}
