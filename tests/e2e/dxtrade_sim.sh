#!/usr/bin/env bash
# A trader's session against quorvane-sim: the login written in plain text is
# moved into the keyring at start-up; c connects and the screen fills
# (CONNECTED, the accounts, metrics, positions, orders, live quotes of the
# selected symbol); a hotkey order fills; r keeps the positions; x closes a
# position; a switches accounts; d disconnects; q quits.
source "$(dirname "$0")/lib.bash"

if [ -z "${QUORVANE_KEYRING_AVAILABLE:-}" ]; then
  echo "dxtrade_sim: skipped (needs the suite's keyring: run through scripts/test)"
  exit 0
fi

SIMULATOR="$BIN_DIR/sim/quorvane-sim"
sim_pid=
finish() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  # Later tests expect an empty keyring.
  secret-tool clear service quorvane 2>/dev/null || true
  e2e_cleanup
}
trap finish EXIT

"$SIMULATOR" --dxtrade-port 0 --seed 7 --quote-rate 2 >"$E2E_DIR/sim.out" 2>&1 &
sim_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^dxtrade listening on //p' "$E2E_DIR/sim.out")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "quorvane-sim did not start: $(cat "$E2E_DIR/sim.out")"

config="$E2E_HOME/.config/quorvane/config.toml"
write_config <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$url/"
username = "demo"
password = "demo"
TOML

# A connect takes several seconds by design: wait longer for what follows it.
wait_long() { wait_for "$1" 40; }

start_program
wait_for "press c to connect   DISCONNECTED"
grep -q "password" "$config" && fail "the password stayed in the configuration file"

send_keys c
wait_for "CONNECTING"
wait_long ")   CONNECTED"
wait_for " DEMO-P1  PAPER  (3 accounts — a:switch)"
wait_for "Connected to dxtrade"
wait_for " Positions (2) "
wait_for " Orders (1) "
wait_for "│AAPL "
wait_for "│TSLA "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "no equity shown"

# Selecting the second position makes TSLA the active symbol: live quotes.
send_keys j
wait_for "  TSLA  Bid "
screen | grep -qE "TSLA  Bid [0-9]+\.[0-9]{2}  Ask [0-9]+\.[0-9]{2}" || fail "no TSLA quote"

# Shift+! buys one at the ask: the order fills and reduces the short.
send_keys '!'
wait_for "Buy TSLA ×1 @ "
wait_long " Orders (2) "
wait_long "FILLED"
wait_long "│TSLA                            -49.0"

# A refresh keeps what the push channel delivered.
send_keys r
wait_for "Refreshed"
wait_for " Positions (2) "
wait_for "│AAPL "

# Closing AAPL.
send_keys k
sleep 0.3
send_keys x
wait_for "Closing AAPL"
wait_long " Positions (1) "

# x on the resting MSFT buy (the session's oldest order) cancels it.
send_keys Tab
wait_for " Orders (3) — Tab:switch "
# The oldest order is the last row: two steps down from the first.
send_keys j
sleep 0.3
send_keys j
sleep 0.3
send_keys x
wait_for "Cancelling "
wait_long "│MSFT       BUY     LIMIT   100.0   410.00   --                 CANCELED"

# Back on the Positions table, TSLA is the active symbol. The order form
# sends a MARKET buy of 3 that fills and moves the short.
send_keys Tab
wait_for " Positions (1) — Tab:switch "
form_market_order b 3 TSLA "Sent: "
wait_long "│TSLA       BUY     MARKET  3.0 "
wait_long "│TSLA                            -46.0 "

# Selling the 3 again: a round trip. Orders that closed part of a position
# carry their realized P&L (the buys against the short, here).
form_market_order s 3 TSLA "Sent: "
wait_long "│TSLA       SELL    MARKET  3.0 "
wait_long "│TSLA                            -49.0 "
screen | grep -qE "│TSLA +BUY .* [+-][0-9]+\.[0-9]{2} +FILLED" || fail "no closing order shows a realized P&L"

# The live account is refused; the second paper account is taken.
send_keys a
wait_for "Switch Account"
send_keys j j Enter
wait_for "Blocked: "
wait_for "is a live account (enable allow_live to trade live)"
# The switcher closed so the refusal can be read; open it again (on the
# current account) and take the next one.
wait_gone "Switch Account"
send_keys a
wait_for "Switch Account"
send_keys j Enter
wait_long " DEMO-P2  PAPER"
wait_for " Positions (0) "

send_keys d
wait_for "DISCONNECTED"
quit_and_check_terminal

rows=$(order_log_rows)
grep -qx "TSLA|BUY|FILLED" <<<"$rows" || fail "the hotkey order is not in the order log: $rows"
grep -qx "MSFT|BUY|CANCELED" <<<"$rows" || fail "the cancelled order is not in the order log: $rows"
grep -qx "TSLA|SELL|FILLED" <<<"$rows" || fail "the form's order is not in the order log: $rows"
echo "dxtrade_sim: ok"
