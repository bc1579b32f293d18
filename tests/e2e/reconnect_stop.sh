#!/usr/bin/env bash
# d while the program is reconnecting stops it for good: TWS restarts and
# stays away for 3 s; d during RECONNECTING says "Disconnected", and once
# TWS accepts again the program makes no further attempt (no new connection
# in the simulator's log) until the trader presses c.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7 --tws-restart-after 8 --tws-restart-down 3 --log "$SIM_LOG"
write_ibkr_config

start_program
connect_and_wait 30
wait_for "RECONNECTING" 30
send_keys d
wait_for "Disconnected"
wait_for "DISCONNECTED"
wait_gone "RECONNECTING"

# Back-off 1, 2, 4, 8 s: had the attempts gone on, one would have reached
# TWS within 15 s of its return.
sim_log_wait tws_up 10
deadline=$((SECONDS + 15))
while [ $SECONDS -lt $deadline ]; do
  [ "$(sim_log_count tws_open tws_up)" = 0 ] || fail "the program connected to TWS again after d"
  expect_absent "RECONNECTING"
  expect_absent ")   CONNECTED"
  sleep 0.5
done
wait_for "Disconnected"

# c connects as usual.
send_keys c
wait_for ")   CONNECTED" 30
wait_for " Positions (2) "
[ "$(sim_log_count tws_open tws_up)" = 1 ] || fail "c made more than one connection"
send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal
echo "reconnect_stop: ok"
