#!/usr/bin/env bash
# The platform drops the push channel in the middle of a DXtrade session and
# keeps serving: the program says the stream was lost, marks the header
# RECONNECTING, logs in again by itself and resumes: CONNECTED, the order
# placed before the drop shown and logged once, and a new order fills.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_push_reconnect

# The first channel is dropped 20 s after it opened (the connect's own reads
# take a few seconds of that); later channels live on.
sim_start --dxtrade-port 0 --seed 7 --quote-rate 2 --drop-push-after-seconds 20 --log "$SIM_LOG"
write_dxtrade_config

start_program
connect_and_wait
send_keys j
wait_for "  TSLA  Bid "
form_market_order b 5 TSLA "Sent: "
wait_for "│TSLA       BUY     MARKET  5.0 " 20
wait_for "│TSLA                            -45.0 " 20
logins=$(sim_log_count push_open)

wait_for "RECONNECTING" 40
wait_for "Stream lost: "
wait_for " — reconnecting"
[ "$(grep -c '"kind":"push_close".*"text":"dropped' "$SIM_LOG")" = 1 ] || fail "the simulator did not drop the channel"

wait_for "Reconnected after " 60
wait_for ")   CONNECTED"
wait_gone "RECONNECTING"
[ "$(sim_log_count push_open)" -gt "$logins" ] || fail "no new push channel was opened"
wait_for " Positions (2) "
wait_for "│TSLA                            -45.0 " 20
check_order_kept 5

# Trading goes on over the new session.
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
echo "dxtrade_push_reconnect: ok"
