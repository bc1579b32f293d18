#!/usr/bin/env bash
# Resident memory under quote traffic: quorvane-tui connected to
# quorvane-sim moving prices 1,000 times a second (--quote-rate 1000; the
# program subscribes to its active symbol only, so it receives about 1,000
# QUOTE messages a second: SIM_FLAGS="--log FILE" shows them), sampled every
# few seconds. Goal: no growth after
# the warm-up. Also reports the program's CPU in that run.
#
#   bench/live/rss_soak.sh [seconds] [quote rate] [dxtrade|ibkr]   (default: 600 1000 dxtrade)
#
# Environment: INTERVAL (seconds between samples, default 5), WARMUP
# (seconds left out of the growth figure, default 60), LIVE_OUT=DIR keeps
# the samples (CSV).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
live_reexec_in_dbus "$@"

DURATION=${1:-600}
RATE=${2:-1000}
BROKER=${3:-dxtrade}
INTERVAL=${INTERVAL:-5}
WARMUP=${WARMUP:-60}

echo "rss_soak: $BROKER, --quote-rate $RATE, ${DURATION} s, a sample every ${INTERVAL} s, warm-up ${WARMUP} s"
live_machine_line
live_start "$BROKER" --quote-rate "$RATE"
live_connect

# The active symbol's quote must be moving, or there is no traffic to measure.
quote_on_screen() { live_screen | grep -oE "Bid [0-9]+\.[0-9]+  Ask [0-9]+\.[0-9]+" | head -1 || true; }
if [ "$BROKER" = ibkr ]; then
  echo "rss_soak: the IBKR connector streams no quotes: this run has no quote traffic"
else
  # Selecting a position makes its symbol the active one, whose quotes the
  # program subscribes to.
  live_keys j
  live_wait_for " Bid " 20
  first=$(quote_on_screen)
  moved=
  for _ in $(seq 1 50); do
    sleep 0.2
    now=$(quote_on_screen)
    if [ -n "$now" ] && [ "$now" != "$first" ]; then moved=1 && break; fi
  done
  [ -n "$moved" ] || live_fail "no moving quote on the screen"
fi

samples="$LIVE_DIR/rss_soak.csv"
echo "seconds,rss_kb,cpu_percent_interval,threads,sim_cpu_percent_interval,load1" >"$samples"
start_ns=$(now_ns)
start_ticks=$(cpu_ticks "$PROGRAM_PID")
start_sim=$(cpu_ticks "$SIM_PID")
last_ns=$start_ns
last_ticks=$start_ticks
last_sim=$start_sim
warm_ticks=
warm_ns=
while :; do
  sleep "$INTERVAL"
  live_check_alive
  t=$(now_ns)
  ticks=$(cpu_ticks "$PROGRAM_PID")
  sim=$(cpu_ticks "$SIM_PID")
  elapsed=$(((t - start_ns) / 1000000000))
  rss=$(rss_kb "$PROGRAM_PID")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$PROGRAM_PID/status")
  echo "$elapsed,$rss,$(percent_of_core $((ticks - last_ticks)) $((t - last_ns))),$threads,$(percent_of_core $((sim - last_sim)) $((t - last_ns))),$(cut -d' ' -f1 /proc/loadavg)" >>"$samples"
  if [ -z "$warm_ticks" ] && [ "$elapsed" -ge "$WARMUP" ]; then
    warm_ticks=$ticks
    warm_ns=$t
  fi
  if [ $((elapsed % 60)) -lt "$INTERVAL" ]; then
    printf '  %4d s  RSS %6d KiB  CPU %s %%\n' "$elapsed" "$rss" "$(percent_of_core $((ticks - last_ticks)) $((t - last_ns)))"
  fi
  last_ns=$t
  last_ticks=$ticks
  last_sim=$sim
  [ "$elapsed" -ge "$DURATION" ] && break
done
live_connected || live_fail "the program was not connected at the end"

# Growth after the warm-up: least-squares slope of RSS over time, and the
# first / last / largest sample.
awk -F, -v warm="$WARMUP" '
  NR == 1 { next }
  $1 >= warm {
    n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2
    if (n == 1) first = $2
    last = $2
    if ($2 > max) max = $2
    if (min == "" || $2 < min) min = $2
  }
  END {
    if (n < 2) { print "rss_soak: too few samples after the warm-up"; exit 1 }
    slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    printf "rss_soak: after warm-up: first %d KiB, last %d KiB, min %d KiB, max %d KiB, slope %.2f KiB/min over %d samples\n", first, last, min, max, slope * 60, n
    # "No growth": the trend over the whole window after the warm-up stays
    # under 1 MiB (allocator noise is a few hundred KiB either way).
    growth = slope * (end_s - warm)
    printf "rss_soak: goal no growth after warm-up: %s (trend %+.0f KiB over %d s; threshold 1024 KiB)\n", (growth < 1024 ? "met" : "MISSED"), growth, end_s - warm
  }' end_s="$DURATION" "$samples"
total_ns=$((last_ns - start_ns))
echo "rss_soak: program CPU $(percent_of_core $((last_ticks - start_ticks)) "$total_ns") % of a core over the run" \
  "($(percent_of_core $((last_ticks - warm_ticks)) $((last_ns - warm_ns))) % after the warm-up);" \
  "simulator $(percent_of_core $((last_sim - start_sim)) "$total_ns") %; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
live_keep_output "$samples"
