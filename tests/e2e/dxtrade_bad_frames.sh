#!/usr/bin/env bash
# The push channel carries garbage and cut messages (each in a correctly
# prefixed frame) before every third message: the program skips
# what it cannot read, keeps streaming quotes and orders, trades, and its
# screen stays whole.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_bad_frames

sim_start --dxtrade-port 0 --seed 7 --quote-rate 10 --garbage-frames \
  --log "$E2E_DIR/sim.jsonl"
write_dxtrade_config

start_program
connect_and_wait
wait_for "│AAPL                            100.0 "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "no equity shown"

# Quotes keep coming: the bid line changes again and again.
send_keys j
wait_for "  TSLA  Bid "
quote_line() { screen | grep -E "^  TSLA  Bid " || true; }
seen=$(quote_line)
changes=0
deadline=$((SECONDS + 30))
while [ $changes -lt 3 ] && [ $SECONDS -lt $deadline ]; do
  now=$(quote_line)
  if [ -n "$now" ] && [ "$now" != "$seen" ]; then changes=$((changes + 1)); seen=$now; fi
  sleep 0.2
done
[ $changes -ge 3 ] || fail "the quotes stopped ($changes changes in 30 s)"
check_screen_intact

# A hotkey buy fills; the order and the smaller short arrive over the same
# damaged channel.
send_keys '!'
wait_for "Buy TSLA ×1 @ "
wait_for "│TSLA       BUY     LIMIT   1.0 " 20
wait_for "│TSLA                            -49.0 " 30
check_screen_intact
expect_absent "STREAM ENDED"

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
garbage=$(grep -c "this is not json" "$E2E_DIR/sim.jsonl" || true)
[ "$garbage" -ge 10 ] || fail "the simulator sent only $garbage garbage messages"
grep -qx "TSLA|BUY|FILLED" <<<"$(order_log_rows)" || fail "the filled order is not in the order log: $(order_log_rows)"
echo "dxtrade_bad_frames: ok"
