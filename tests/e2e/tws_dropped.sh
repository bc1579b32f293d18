#!/usr/bin/env bash
# The simulated TWS drops the connection in the middle of a session: the
# program keeps running with its last data, says once that the stream ended
# and marks the header, keeps answering keys, and reconnects after d and c.
source "$(dirname "$0")/lib.bash"

# The connect itself takes a few hundred messages; the account summary the
# P&L stream refreshes every second takes the count past 1000 within a few
# seconds of streaming.
sim_start --tws-port 0 --seed 7 --tws-drop-after 1000
# This story is about a stream left ended: no automatic reconnect.
write_ibkr_config "auto_reconnect = false"

start_program
connect_and_wait 30
wait_for "CONNECTED   STREAM ENDED" 30
wait_for "Stream ended — data may be stale; press d, then c to reconnect"
# The last data stays on the screen.
wait_for "│AAPL                            100.0 "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "the metrics were lost"

# A refresh over the dead connection fails and keeps the positions.
send_keys r
wait_for "Refresh error: config error: IBKR client disconnected"
wait_for "│AAPL                            100.0 "

# Keys still work; d clears the mark; c connects again on a fresh connection.
reconnect_after_stream_end 30
echo "tws_dropped: ok"
