#!/usr/bin/env bash
# TWS restarts in the middle of an IBKR session: every connection is cut and
# connects are refused for 10 s. The program says the stream was lost, marks
# the header RECONNECTING, turns away keys that would reach the broker, and
# once TWS accepts again connects by itself with the same account: CONNECTED,
# the order placed before the restart shown and logged once, and a new order
# fills.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

# The restart comes 20 s after the program's first connection: time enough
# to connect and trade first.
sim_start --tws-port 0 --seed 7 --tws-restart-after 20 --tws-restart-down 10 --log "$SIM_LOG"
write_ibkr_config

start_program
connect_and_wait 30
send_keys j
wait_for "  TSLA  Bid "
ibkr_buy_five_tsla

wait_for "RECONNECTING" 30
wait_for "Stream lost: "
wait_for " — reconnecting"
[ "$(sim_log_count tws_up)" = 0 ] || fail "the simulated TWS was already back when RECONNECTING showed"
# The last data stays on the screen meanwhile.
wait_for "│AAPL                            100.0 "
# A refresh would reach the broker: turned away.
send_keys r
wait_for "Not connected — reconnecting"

sim_log_wait tws_up 30
wait_for "Reconnected after " 90
wait_for ")   CONNECTED"
wait_gone "RECONNECTING"
wait_for " Positions (2) "
wait_for "│TSLA                            -45.0 " 30
check_order_kept 5

# Trading goes on over the new connection.
form_market_order b 3 TSLA "Sent: Order "
wait_for "│TSLA       BUY     MARKET  3.0 "
wait_for "│TSLA                            -42.0 " 30
check_order_kept 5

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
check_order_logged_once 5
[ "$(order_log_count "instrument = 'TSLA' AND side = 'BUY' AND quantity = 3 AND status = 'FILLED'")" -ge 1 ] ||
  fail "the order placed after the reconnect is not logged as filled: $(order_log_rows)"
echo "ibkr_tws_restart: ok"
