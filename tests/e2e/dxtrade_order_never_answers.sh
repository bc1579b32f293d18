#!/usr/bin/env bash
# The platform takes the order request and never answers it. The screen does
# not wait: it shows the order in flight, keeps answering keys (selection,
# focus, the form, a second order queued behind the first), and q ends the
# program at once, giving the terminal back.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_order_never_answers

sim_start --dxtrade-port 0 --seed 7 --quote-rate 10 --order-never-answers
write_dxtrade_config

start_program --debug-log "$E2E_DIR/debug.log"
wait_for "press c to connect   DISCONNECTED"
connect_and_wait

send_keys j
wait_for "  TSLA  Bid "
send_keys '!'
wait_for "Sending Buy TSLA ×1 @ " 20
# The broker holds the order; every key still answers.
send_keys j
wait_for "  AAPL  Bid "
send_keys Tab
wait_for " Orders "
send_keys Tab
send_keys b
wait_for "Order Entry"
send_keys Escape
wait_gone "Order Entry"
send_keys '@'
wait_for "Sending Buy AAPL ×2 @ " 10
expect_absent "Buy TSLA ×1 @ 2"  # no answer came for the first order
check_screen_intact

started=$(date +%s%N)
send_keys q
wait_for "EXIT=0" 5
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
# The order log's drain on quit is bounded by 3 s; nothing waits on the broker.
[ "$elapsed_ms" -lt 3500 ] || fail "quitting took ${elapsed_ms} ms with an order in flight"
[ "$(tmux -L "$TMUX_SOCKET" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "the alternate screen was left on"
echo "dxtrade_order_never_answers: ok"
