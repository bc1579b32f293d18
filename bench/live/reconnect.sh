#!/usr/bin/env bash
# Reconnecting over IBKR against quorvane-sim's TWS.
#
# 1. Restart to CONNECTED: the simulated TWS restarts (--tws-restart-after,
#    down for DOWN seconds); measured from the moment it accepts again (its
#    "tws_up" log entry) to the first screen whose header says CONNECTED
#    without the RECONNECTING mark. The program's back-off (1, 2, 4 … s with
#    jitter) decides most of it: the attempt due after the return.
# 2. CPU of the reconnect loop: the simulator is stopped, so every attempt is
#    refused, and the program's CPU time is read over CPU_SECONDS while it
#    keeps trying; then d stops the attempts and the same window is read
#    again, disconnected and idle. The difference is the loop's own cost.
#    Goal: < 0.1 % of a core.
#
#   bench/live/reconnect.sh [down seconds] [cpu seconds]     (default: 10 60)
#
# Environment: LIVE_REFRESH_MS (default 100), LIVE_OUT=DIR keeps the samples.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
live_reexec_in_dbus "$@"

DOWN=${1:-10}
CPU_SECONDS=${2:-60}
SIM_LOG="$LIVE_DIR/sim.jsonl"

echo "reconnect: ibkr, TWS down ${DOWN} s, CPU windows ${CPU_SECONDS} s, refresh_ms ${LIVE_REFRESH_MS:-100}"
live_machine_line
live_start ibkr --quote-rate 0 --tws-restart-after 5 --tws-restart-down "$DOWN" --log "$SIM_LOG"
live_connect

header() { live_screen | head -1; }
reconnecting() { header | grep -q "RECONNECTING"; }
wait_header() {  # $1: a command that must hold; $2: seconds
  local deadline=$((SECONDS + $2))
  until "$1"; do
    [ $SECONDS -lt $deadline ] || live_fail "timed out waiting for $1"
    sleep 0.02
  done
}
back_connected() { ! reconnecting && live_connected; }
log_time() { grep -m1 "\"kind\":\"$1\"" "$SIM_LOG" | sed 's/.*"time_ms":\([0-9]*\).*/\1/'; }

# 1. The restart.
wait_header reconnecting 30
until grep -q '"kind":"tws_up"' "$SIM_LOG"; do
  live_check_alive
  sleep 0.02
done
wait_header back_connected $((DOWN + 90))
connected_ms=$(($(now_ns) / 1000000))
down_ms=$(log_time tws_down)
up_ms=$(log_time tws_up)
echo "reconnect: TWS down $((up_ms - down_ms)) ms; accepting again to CONNECTED $((connected_ms - up_ms)) ms" \
  "(restart to CONNECTED $((connected_ms - down_ms)) ms)"

# 2. A refusing server: the simulator is gone.
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=
wait_header reconnecting 60

cpu_window() {  # prints "percent ticks context-switches"
  local t0 c0 s0
  t0=$(now_ns)
  c0=$(cpu_ticks "$PROGRAM_PID")
  s0=$(context_switches "$PROGRAM_PID")
  sleep "$CPU_SECONDS"
  live_check_alive
  local ticks=$(($(cpu_ticks "$PROGRAM_PID") - c0))
  echo "$(percent_of_core "$ticks" $(($(now_ns) - t0))) $ticks $(($(context_switches "$PROGRAM_PID") - s0))"
}

read -r loop_percent loop_ticks loop_switches < <(cpu_window)
reconnecting || live_fail "the program stopped reconnecting during the window"
attempt=$(header | grep -oE "RECONNECTING attempt [0-9]+" || true)
echo "reconnect: refused, retrying: $loop_percent % of a core ($loop_ticks ticks, $loop_switches context switches; $attempt)"

live_keys d
live_wait_for "DISCONNECTED"
read -r idle_percent idle_ticks idle_switches < <(cpu_window)
echo "reconnect: disconnected, idle: $idle_percent % of a core ($idle_ticks ticks, $idle_switches context switches)"

cost=$(awk -v a="$loop_percent" -v b="$idle_percent" 'BEGIN {printf "%.3f", a - b}')
verdict=$(awk -v p="$cost" 'BEGIN {print (p < 0.1) ? "met" : "MISSED"}')
echo "reconnect: the reconnect loop's own cost $cost % of a core; goal < 0.1 %: $verdict"
if [ -n "${LIVE_OUT:-}" ]; then
  printf 'down_ms,up_to_connected_ms,loop_percent,idle_percent\n%s,%s,%s,%s\n' \
    $((up_ms - down_ms)) $((connected_ms - up_ms)) "$loop_percent" "$idle_percent" >"$LIVE_DIR/reconnect.csv"
  live_keep_output "$LIVE_DIR/reconnect.csv"
fi
