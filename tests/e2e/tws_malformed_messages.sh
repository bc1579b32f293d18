#!/usr/bin/env bash
# The simulated TWS sends a truncated copy before each of its messages: the
# program skips what it cannot read, connects, shows its data, trades and
# keeps a whole screen.

# Never reaches the suite's keyring, so it runs beside the stories that do.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7 --tws-malformed
write_ibkr_config

start_program
connect_and_wait 30
wait_for "│AAPL                            100.0 "
wait_for "│TSLA                            -50.0 "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "no equity shown"
check_screen_intact

# A market buy of 5 TSLA goes out, fills, and the short shrinks.
send_keys j
wait_for "  TSLA  Bid "
ibkr_buy_five_tsla
check_screen_intact
expect_absent "STREAM ENDED"

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
grep -qx "TSLA|BUY|FILLED" <<<"$(order_log_rows)" || fail "the filled order is not in the order log: $(order_log_rows)"
echo "tws_malformed_messages: ok"
