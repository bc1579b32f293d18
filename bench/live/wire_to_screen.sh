#!/usr/bin/env bash
# Wire to screen: from a quote leaving quorvane-sim to its digits on the
# screen of the real quorvane-tui, through the real connector. The helper
# build/bench/wire_to_screen runs the program on a pseudo-terminal of its own
# (200x60), connects, makes AAPL the active symbol (TSLA first, so that the
# program streams TSLA too), then sends quotes one at a time through the
# simulator's control listener and times each until the screen shows it:
# first with prices frozen, then with the random walk at BACKGROUND steps a
# second on the other symbols. Goals: p50 < 2 ms, p99 < 5 ms, both brokers,
# also under background.
#
#   bench/live/wire_to_screen.sh [samples] [dxtrade|ibkr|both] [background rate]
#                                                    (default: 1000 both 1000)
#
# LIVE_OUT=DIR keeps the per-quote times (CSV), one file per broker.
set -euo pipefail

SAMPLES=${1:-1000}
BROKERS=${2:-both}
BACKGROUND=${3:-1000}
if [ "$BROKERS" = both ]; then
  # Each broker in a run of its own: its own sandbox, D-Bus session and simulator.
  for broker in dxtrade ibkr; do env -u QUORVANE_LIVE_DBUS bash "$0" "$SAMPLES" "$broker" "$BACKGROUND"; done
  exit 0
fi

source "$(dirname "$0")/lib.bash"
live_reexec_in_dbus "$@"

BROKER=$BROKERS
HELPER="$BUILD_DIR/bench/wire_to_screen"
[ -x "$HELPER" ] || live_fail "$HELPER was not built (ninja -C $BUILD_DIR wire_to_screen)"

echo "wire_to_screen: $BROKER, $SAMPLES quotes a phase, ${LIVE_COLUMNS}x${LIVE_ROWS}, refresh_ms ${LIVE_REFRESH_MS:-100}"
live_machine_line
live_prepare "$BROKER" --quote-rate 0 --control-port 0
[ -n "$CONTROL_ADDRESS" ] || live_fail "the simulator printed no control address"
csv="$LIVE_DIR/wire_to_screen_$BROKER.csv"
WIRE_BROKER=$BROKER "$HELPER" --program "$PROGRAM" --control "$CONTROL_ADDRESS" --symbol AAPL --via TSLA \
  --samples "$SAMPLES" --background-rate "$BACKGROUND" --columns "$LIVE_COLUMNS" --rows "$LIVE_ROWS" --csv "$csv" --sim-pid "$SIM_PID"
live_keep_output "$csv"
