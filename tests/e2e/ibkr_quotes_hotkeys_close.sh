#!/usr/bin/env bash
# IBKR as a trader uses it all day: the active symbol's quote streams from
# TWS and moves; a hotkey buys at the quote; x closes the short at market
# with the side and quantity said on the status line; after switching to the
# second paper account its own figures fill the metrics.

# Never reaches the suite's keyring, so it runs beside the stories that do.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7 --quote-rate 10
write_ibkr_config

start_program
connect_and_wait 30
wait_for "│TSLA                            -50.0 "

send_keys j
wait_for "  TSLA  Bid "
first=$(screen | grep -oE "TSLA  Bid [0-9]+\.[0-9]{2}  Ask [0-9]+\.[0-9]{2}" || true)
[ -n "$first" ] || fail "no TSLA quote shown"
moved=
for _ in $(seq 1 100); do
  now=$(screen | grep -oE "TSLA  Bid [0-9]+\.[0-9]{2}  Ask [0-9]+\.[0-9]{2}" || true)
  if [ -n "$now" ] && [ "$now" != "$first" ]; then moved=1; break; fi
  sleep 0.1
done
[ -n "$moved" ] || fail "the TSLA quote did not move: $first"

# The buy hotkey: a LIMIT order at the ask, answered by TWS.
send_keys '!'
wait_for "Buy TSLA ×1 @ " 10
wait_for "→ Order " 20
wait_for "│TSLA       BUY     LIMIT   1.0 " 20
wait_for "│TSLA                            -49.0 " 30

# x on the short: a market buy of the whole position.
send_keys x
wait_for "Closing TSLA: BUY 49 at market" 20
wait_for "│TSLA       BUY     MARKET  49.0" 20
wait_gone "│TSLA                            -49.0 " 30
check_screen_intact

# The second paper account's own figures.
send_keys a
wait_for "Switch Account"
send_keys j Enter
wait_for " DU1000002  PAPER" 20
for _ in $(seq 1 200); do
  screen | grep -qE "Equity [0-9]+\.[0-9]{2}" && break
  sleep 0.1
done
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "the switched account's metrics stayed empty"

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
rows=$(order_log_rows)
grep -qx "TSLA|BUY|FILLED" <<<"$rows" || fail "the filled orders are not in the order log: $rows"
echo "ibkr_quotes_hotkeys_close: ok"
