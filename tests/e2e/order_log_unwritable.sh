#!/usr/bin/env bash
# The order log's directory cannot be written: after the connect the program
# says so in the status line and marks the header, trading goes on with every
# order on the screen, and d clears the mark.

# Never reaches the suite's keyring, so it runs beside the stories that do.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7
write_ibkr_config

log_dir="$E2E_HOME/.local/share/quorvane"
mkdir -p "$log_dir"
chmod 555 "$log_dir"
# Root writes anywhere: run the program without the capability that lets it
# pass over a directory's permission bits.
if [ "$(id -u)" = 0 ]; then
  PROGRAM="setpriv --bounding-set=-dac_override,-dac_read_search -- $PROGRAM"
fi

start_program
wait_for "press c to connect   DISCONNECTED"
send_keys c
wait_for ")   CONNECTED   NO ORDER LOG" 30
wait_for "Order log failed: Failed to open orders DB: "
wait_for " Positions (2) "

send_keys j
wait_for "  TSLA  Bid "
ibkr_buy_five_tsla
wait_for ")   CONNECTED   NO ORDER LOG"
check_screen_intact

send_keys d
wait_for "DISCONNECTED"
wait_gone "NO ORDER LOG"
quit_and_check_terminal
[ -z "$(ls -A "$log_dir")" ] || fail "files appeared in the read-only directory: $(ls -A "$log_dir")"
echo "order_log_unwritable: ok"
