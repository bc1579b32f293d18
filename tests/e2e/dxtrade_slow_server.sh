#!/usr/bin/env bash
# The platform answers every HTTP request late, and its order pre-check
# answers 500: the connect takes longer while the keys keep answering, the
# order still goes out (the pre-check never stops an order), fills, and is
# logged; the debug log records the failed pre-check.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_slow_server

sim_start --dxtrade-port 0 --seed 7 --quote-rate 10 --delay-ms 700 --precheck-500
write_dxtrade_config

PROGRAM="env QUORVANE_DEBUG=1 $PROGRAM"
start_program --debug-log "$E2E_DIR/debug.log"
wait_for "press c to connect   DISCONNECTED"
send_keys c
wait_for "CONNECTING…"
# While the connect waits on the platform the screen answers keys.
send_keys Escape
wait_for " Configuration "
send_keys Escape
wait_gone " Configuration "
wait_for "CONNECTING…"
wait_for ")   CONNECTED" 60
wait_for " Positions (2) "
check_screen_intact

send_keys j
wait_for "  TSLA  Bid "
send_keys '!'
wait_for "Buy TSLA ×1 @ " 20
wait_for "│TSLA       BUY     LIMIT   1.0 " 20
wait_for "│TSLA                            -49.0 " 30
grep -q "^\[order\] pre-check failed (continuing): HTTP 500 from $SIM_DXTRADE_URL/" "$E2E_DIR/debug.log" ||
  fail "the failed pre-check is not in the debug log: $(grep -F '[order]' "$E2E_DIR/debug.log")"
check_screen_intact

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
grep -qx "TSLA|BUY|FILLED" <<<"$(order_log_rows)" || fail "the filled order is not in the order log: $(order_log_rows)"
echo "dxtrade_slow_server: ok"
