#!/usr/bin/env bash
# Two copies of the program with the same configuration against one TWS: the
# second one's first connect is refused (client id already in use) and says
# so; its next c takes the next client id and connects, while the first
# session runs on undisturbed.
source "$(dirname "$0")/lib.bash"

sim_start --tws-port 0 --seed 7
write_ibkr_config

start_program
connect_and_wait 30

# The second copy, in its own tmux session, wide enough to show the whole
# status line.
tmux -L "$TMUX_SOCKET" new-session -d -s second -x 200 -y 35 \
  "env HOME='$E2E_HOME' TERM=xterm-256color $PROGRAM; echo EXIT=\$?; sleep 600"
second_screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t second; }
second_wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    if second_screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "--- second program's screen ---" >&2
  second_screen >&2
  fail "timed out waiting in the second program for: $1"
}
second_wait_for "press c to connect   DISCONNECTED"
tmux -L "$TMUX_SOCKET" send-keys -t second c
second_wait_for "Connection failed: config error: Failed to connect to TWS/Gateway at $SIM_TWS_ADDRESS (client_id=2001): client id 2001 is already in use" 30
second_wait_for "DISCONNECTED"

# Its next connect takes the next client id.
tmux -L "$TMUX_SOCKET" send-keys -t second c
second_wait_for ")   CONNECTED" 30
second_wait_for " Positions (2) "

# The first session was not disturbed.
expect_absent "STREAM ENDED"
wait_for ")   CONNECTED"
wait_for "│AAPL                            100.0 "
check_screen_intact

tmux -L "$TMUX_SOCKET" send-keys -t second q
second_wait_for "EXIT=0"
quit_and_check_terminal
echo "tws_client_id_in_use: ok"
