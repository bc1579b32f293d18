#!/usr/bin/env bash
# Runs every benchmark in one sitting, the way the figures in bench/README.md
# were taken, and keeps each program's output in one directory.
#
#   bench/run_all.sh [output directory] [--no-live]
#
# The benchmarks must be built first (RelWithDebInfo, the default):
#   cmake -S . -B build -G Ninja && cmake --build build -j2
# --no-live leaves out the live runs against the simulator (about 13
# minutes together: idle CPU over DXtrade and over TWS, then the 10-minute
# memory run). BUILD_DIR selects another build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-/tmp/quorvane-bench-$(date -u +%Y%m%d-%H%M)}
LIVE=1
[ "${2:-}" = "--no-live" ] && LIVE=
mkdir -p "$OUT"

machine() {
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cores: $(nproc), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
  echo "kernel: $(uname -r)"
  echo "commit: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . 2>/dev/null || echo ' (with local changes)')"
  echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
}
machine | tee "$OUT/machine.txt"

# One benchmark program: its output, and the load average around it.
run() {
  local name=$1
  shift
  echo "== $name (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$OUT/load.txt"
  "$BUILD_DIR/bench/bench_$name" "$@" 2>&1 | tee "$OUT/$name.txt"
  echo "   after: load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$OUT/load.txt"
}

AGGREGATES=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
run dxtrade_push "${AGGREGATES[@]}"
run tws_decode "${AGGREGATES[@]}"
run state_apply "${AGGREGATES[@]}"
run term_frame "${AGGREGATES[@]}"
run frame --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
run order_log
run order_log_pace

if [ -n "$LIVE" ]; then
  echo "== live: idle CPU (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$OUT/load.txt"
  LIVE_OUT="$OUT" bench/live/idle_cpu.sh 60 2>&1 | tee "$OUT/idle_cpu.txt"
  echo "== live: idle CPU, IBKR (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$OUT/load.txt"
  mkdir -p "$OUT/ibkr"
  LIVE_OUT="$OUT/ibkr" bench/live/idle_cpu.sh 60 ibkr 2>&1 | tee "$OUT/idle_cpu_ibkr.txt"
  echo "== live: resident memory (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$OUT/load.txt"
  LIVE_OUT="$OUT" bench/live/rss_soak.sh 600 1000 2>&1 | tee "$OUT/rss_soak.txt"
  echo "== live: wire to screen (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$OUT/load.txt"
  LIVE_OUT="$OUT" bench/live/wire_to_screen.sh 1000 both 1000 2>&1 | tee "$OUT/wire_to_screen.txt"
fi
echo "run_all: results in $OUT"
