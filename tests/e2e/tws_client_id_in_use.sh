#!/usr/bin/env bash
# Two copies of the program with the same configuration against one TWS: the
# second one's first connect is refused (client id already in use) and says
# so; its next c takes the next client id and connects, while the first
# session runs on undisturbed.

# Never reaches the suite's keyring, so it runs beside the stories that do.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7
write_ibkr_config

start_program
connect_and_wait 30

# The second copy, in its own tmux session, wide enough to show the whole
# status line.
tmux -L "$TMUX_SOCKET" new-session -d -s second -x 200 -y 35 \
  "env HOME='$E2E_HOME' TERM=xterm-256color $PROGRAM; echo EXIT=\$?; sleep 600"
wait_for_in second "press c to connect   DISCONNECTED"
tmux -L "$TMUX_SOCKET" send-keys -t second c
wait_for_in second "Connection failed: config error: Failed to connect to TWS/Gateway at $SIM_TWS_ADDRESS (client_id=2001): client id 2001 is already in use" 30
wait_for_in second "DISCONNECTED"

# Its next connect takes the next client id.
tmux -L "$TMUX_SOCKET" send-keys -t second c
wait_for_in second ")   CONNECTED" 30
wait_for_in second " Positions (2) "

# The first session was not disturbed.
expect_absent "STREAM ENDED"
wait_for ")   CONNECTED"
wait_for "│AAPL                            100.0 "
check_screen_intact

tmux -L "$TMUX_SOCKET" send-keys -t second q
wait_for_in second "EXIT=0"
quit_and_check_terminal
echo "tws_client_id_in_use: ok"
