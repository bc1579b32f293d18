#!/usr/bin/env bash
# The DXtrade push channel goes silent (no messages, no heartbeats, the
# socket left open) while the platform announced a 2 s heartbeat: the
# program finds the stream dead within 2 × 2 + 10 s, marks the header
# RECONNECTING, logs in again by itself and resumes: CONNECTED, the order
# placed before shown and logged once, and a new order fills.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_push_silent

sim_start --dxtrade-port 0 --seed 7 --quote-rate 2 --heartbeat-seconds 2 --silent-push-after-seconds 20 \
  --log "$SIM_LOG"
write_dxtrade_config

start_program
connect_and_wait
send_keys j
wait_for "  TSLA  Bid "
form_market_order b 5 TSLA "Sent: "
wait_for "│TSLA       BUY     MARKET  5.0 " 20
wait_for "│TSLA                            -45.0 " 20
expect_absent "RECONNECTING"

sim_log_wait push_silent 30
silent_ms=$(grep -m1 '"kind":"push_silent"' "$SIM_LOG" | sed 's/.*"time_ms":\([0-9]*\).*/\1/')
wait_for "RECONNECTING" 20
noticed_ms=$(date +%s%3N)
# Noticed within 2 × 2 + 10 s of the last frame, with 2 s for the screen's
# refresh, the polling here and a loaded machine.
[ $((noticed_ms - silent_ms)) -le 16000 ] ||
  fail "the silent stream was noticed only $((noticed_ms - silent_ms)) ms after it went silent"
wait_for "Stream lost: "
wait_for " — reconnecting"

wait_for "Reconnected after " 60
wait_for ")   CONNECTED"
wait_gone "RECONNECTING"
wait_for " Positions (2) "
wait_for "│TSLA                            -45.0 " 20
check_order_kept 5

form_market_order b 3 TSLA "Sent: "
wait_for "│TSLA       BUY     MARKET  3.0 " 20
wait_for "│TSLA                            -42.0 " 20
check_order_kept 5

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
check_order_logged_once 5
[ "$(order_log_count "instrument = 'TSLA' AND side = 'BUY' AND quantity = 3 AND status = 'FILLED'")" = 1 ] ||
  fail "the order placed after the reconnect is not logged as filled: $(order_log_rows)"
echo "dxtrade_push_silent: ok"
