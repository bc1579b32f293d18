#!/usr/bin/env bash
# The platform refuses the login: the connect fails with the platform's
# refusal on the status line, the program stays disconnected and whole, the
# stored login is kept for the next try, and every later try fails the same
# way instead of hanging.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_login_refused

sim_start --dxtrade-port 0 --seed 7 --refuse-login
write_dxtrade_config

start_program --debug-log "$E2E_DIR/debug.log"
wait_for "press c to connect   DISCONNECTED"
send_keys c
wait_for "Connection failed: login failed: " 40
wait_for "DISCONNECTED"
check_screen_intact
[ "$(secret-tool lookup service quorvane username username 2>/dev/null)" = demo ] &&
  [ "$(secret-tool lookup service quorvane username password 2>/dev/null)" = demo ] ||
  fail "the stored login was lost"

failures() { grep -c "^connection failed: login failed: " "$E2E_DIR/debug.log" || true; }
[ "$(failures)" = 1 ] || fail "expected one failed connect in the debug log: $(cat "$E2E_DIR/debug.log")"
send_keys c
deadline=$((SECONDS + 40))
while [ "$(failures)" != 2 ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
[ "$(failures)" = 2 ] || fail "the second connect did not fail in time: $(cat "$E2E_DIR/debug.log")"
wait_for "Connection failed: login failed: "
wait_for "DISCONNECTED"
grep -q "demo" "$E2E_DIR/debug.log" && fail "the login appears in the debug log"
quit_and_check_terminal
echo "dxtrade_login_refused: ok"
