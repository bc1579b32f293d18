#!/usr/bin/env bash
# No keyring can be reached (the session bus is gone): the plain-text login
# stays in the configuration file instead of being lost, a connect says what
# is missing, the configuration editor refuses to save credentials it cannot
# store, and the program quits cleanly.

# Reaches no keyring at all (its bus is gone), so it runs beside the others.
E2E_NO_KEYRING=1
source "$(dirname "$0")/lib.bash"

write_config <<TOML
[broker]
broker_type = "dxtrade"
base_url = "https://broker.example.invalid/"
username = "trader7"
password = "s3cret-pw"
TOML
config="$E2E_HOME/.config/quorvane/config.toml"

PROGRAM="env DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_DIR/no-such-bus $PROGRAM"
start_program
wait_for "press c to connect   DISCONNECTED"
wait_for "Credentials not moved into the keyring ("
grep -qx 'username = "trader7"' "$config" || fail "the user name left the file without a keyring: $(cat "$config")"
grep -qx 'password = "s3cret-pw"' "$config" || fail "the password left the file without a keyring"

send_keys c
wait_for "Connection failed: config error: Failed to load username from keyring: " 20
wait_for "DISCONNECTED"
expect_absent "s3cret-pw"

# The editor cannot store the login: it says so and keeps the form open.
send_keys Escape
wait_for " Configuration "
send_keys Enter
wait_for "Keyring error: "
wait_for " Configuration "
send_keys Escape
wait_gone " Configuration "
grep -qx 'password = "s3cret-pw"' "$config" || fail "the failed save changed the file: $(cat "$config")"

check_screen_intact
quit_and_check_terminal
echo "keyring_missing: ok"
