#!/usr/bin/env bash
# A trader's session on IBKR against the simulated TWS: c connects and the
# screen fills (CONNECTED, the paper account, metrics, positions, orders);
# the active symbol's quote streams from TWS; the order form sends a
# MARKET order that fills and moves the position, and a resting LIMIT order
# that x cancels; a refuses the live account and switches to the other
# paper one; d disconnects; q quits and gives the terminal back; the order
# log holds the orders seen.

# Never reaches the suite's keyring, so it runs beside the stories that do.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7
write_ibkr_config

start_program
wait_for "press c to connect   DISCONNECTED"
send_keys c
wait_for ")   CONNECTED" 30
wait_for " DU1000001  PAPER  (3 accounts — a:switch)"
wait_for "Connected to ibkr"
wait_for " Positions (2) "
wait_for "│AAPL                            100.0 "
wait_for "│TSLA                            -50.0 "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "no equity shown"

# TSLA becomes the active symbol; its quote streams from TWS.
send_keys j
wait_for "  TSLA  Bid "
screen | grep -qE "  TSLA  Bid [0-9]+\.[0-9]{2}  Ask [0-9]+\.[0-9]{2}" || fail "no TSLA quote shown"

# The order form: buy 5 TSLA at market. It fills and the short shrinks.
ibkr_buy_five_tsla

# A limit buy far below the market rests; x cancels it.
send_keys b
wait_for "Order Entry"
# The price field starts at the quote (TSLA trades in the 200s: "2dd.dd") and
# an emptied field is filled again from it, so the price is edited down to
# its first digit and becomes 2.00.
send_keys 1 Tab BSpace BSpace BSpace BSpace BSpace . 0 0 Enter
wait_for "Sent: Order "
send_keys Escape
wait_for "│TSLA       BUY     LIMIT   1.0     2.00     --                 WORKING"
send_keys Tab
wait_for " Orders (3) — Tab:switch "
send_keys x
wait_for "Cancelling "
wait_for "│TSLA       BUY     LIMIT   1.0     2.00     --                 CANCELLED" 20

# The live account is refused; the second paper account is taken.
send_keys a
wait_for "Switch Account"
send_keys j j Enter
wait_for "Blocked: U2000001 is a live account (enable allow_live to trade live)"
# The switcher closed so the refusal can be read; open it again (on the
# current account) and take the next one.
wait_gone "Switch Account"
send_keys a
wait_for "Switch Account"
send_keys j Enter
wait_for "Switching to DU1000002"
wait_for " DU1000002  PAPER" 20

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal

rows=$(order_log_rows)
grep -qx "TSLA|BUY|FILLED" <<<"$rows" || fail "the filled order is not in the order log: $rows"
grep -qx "TSLA|BUY|CANCELLED" <<<"$rows" || fail "the cancelled order is not in the order log: $rows"
echo "ibkr_sim: ok"
