#!/usr/bin/env bash
# Idle CPU of the connected program: quorvane-tui connected to quorvane-sim
# with no quote traffic (prices frozen, --quote-rate 0), refresh_ms 100,
# nothing pressed; the CPU time of the process over the window, as a share
# of one core, and its wake-ups (voluntary context switches: a thread going
# to sleep) in total and per thread. Goals: < 0.05 % of a core and at most
# 2 wake-ups per second.
#
#   bench/live/idle_cpu.sh [seconds] [dxtrade|ibkr]     (default: 60 dxtrade)
#
# Prints one line per 10 s and a summary; LIVE_OUT=DIR keeps the samples.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
live_reexec_in_dbus "$@"

DURATION=${1:-60}
BROKER=${2:-dxtrade}
SETTLE=${SETTLE:-5}

echo "idle_cpu: $BROKER, refresh_ms ${LIVE_REFRESH_MS:-100}, ${LIVE_COLUMNS}x${LIVE_ROWS}, ${DURATION} s"
live_machine_line
live_start "$BROKER" --quote-rate 0
live_connect
# Let the connect's burst and first refreshes pass.
sleep "$SETTLE"
live_check_alive

samples="$LIVE_DIR/idle_cpu.csv"
echo "seconds,program_ticks,program_cpu_percent,context_switches,sim_ticks,machine_busy_ticks" >"$samples"
thread_snapshot "$PROGRAM_PID" >"$LIVE_DIR/threads_start"
start_ns=$(now_ns)
start_ticks=$(cpu_ticks "$PROGRAM_PID")
start_switches=$(context_switches "$PROGRAM_PID")
start_sim=$(cpu_ticks "$SIM_PID")
start_machine=$(machine_busy_ticks)
start_load=$(cut -d' ' -f1 /proc/loadavg)
last_ticks=$start_ticks
last_ns=$start_ns
elapsed=0
while [ "$elapsed" -lt "$DURATION" ]; do
  step=$((DURATION - elapsed < 10 ? DURATION - elapsed : 10))
  sleep "$step"
  elapsed=$((elapsed + step))
  live_check_alive
  ticks=$(cpu_ticks "$PROGRAM_PID")
  t=$(now_ns)
  percent=$(percent_of_core $((ticks - last_ticks)) $((t - last_ns)))
  echo "$elapsed,$((ticks - start_ticks)),$percent,$(($(context_switches "$PROGRAM_PID") - start_switches)),$(($(cpu_ticks "$SIM_PID") - start_sim)),$(($(machine_busy_ticks) - start_machine))" >>"$samples"
  printf '  %4d s  %s %% of a core\n' "$elapsed" "$percent"
  last_ticks=$ticks
  last_ns=$t
done
end_ns=$(now_ns)
end_ticks=$(cpu_ticks "$PROGRAM_PID")
thread_snapshot "$PROGRAM_PID" >"$LIVE_DIR/threads_end"
switches=$(($(context_switches "$PROGRAM_PID") - start_switches))
sim_ticks=$(($(cpu_ticks "$SIM_PID") - start_sim))
machine=$(($(machine_busy_ticks) - start_machine))
window_ns=$((end_ns - start_ns))

live_connected || live_fail "the program was not connected at the end"
percent=$(percent_of_core $((end_ticks - start_ticks)) "$window_ns")
echo "idle_cpu: program $percent % of a core over $(awk -v ns="$window_ns" 'BEGIN {printf "%.1f", ns / 1e9}') s" \
  "($((end_ticks - start_ticks)) ticks at $CLK_TCK/s; $(awk -v n="$switches" -v ns="$window_ns" 'BEGIN {printf "%.1f", n / (ns / 1e9)}') context switches/s)"
echo "idle_cpu: simulator $(percent_of_core "$sim_ticks" "$window_ns") % of a core;" \
  "whole machine busy $(percent_of_core "$machine" "$window_ns") % of one core (of $(nproc));" \
  "load average $start_load at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
seconds=$(awk -v ns="$window_ns" 'BEGIN {printf "%.3f", ns / 1e9}')
echo "idle_cpu: per thread over the window:"
thread_report "$LIVE_DIR/threads_start" "$LIVE_DIR/threads_end" "$seconds" | tee "$LIVE_DIR/idle_threads.txt"
wakeups=$(awk '$1 == "all" {print $2}' "$LIVE_DIR/idle_threads.txt")
verdict=$(awk -v p="$percent" 'BEGIN {print (p < 0.05) ? "met" : "MISSED"}')
echo "idle_cpu: goal < 0.05 % of a core: $verdict"
verdict=$(awk -v w="$wakeups" 'BEGIN {print (w <= 2) ? "met" : "MISSED"}')
echo "idle_cpu: goal at most 2 wake-ups/s: $wakeups/s, $verdict"
live_keep_output "$samples" "$LIVE_DIR/idle_threads.txt"
