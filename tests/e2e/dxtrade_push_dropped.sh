#!/usr/bin/env bash
# The simulator drops the push socket in the middle of a DXtrade session: the
# program keeps running with its last data, says once that the stream ended
# and marks the header, and d then c connects again.
source "$(dirname "$0")/lib.bash"

needs_keyring dxtrade_push_dropped

# Quotes flow ten times a second once a symbol is selected, so the channel
# passes its message budget a few seconds after the connect.
sim_start --dxtrade-port 0 --seed 7 --quote-rate 10 --close-push-after 80
# This story is about a stream left ended: no automatic reconnect.
write_dxtrade_config "auto_reconnect = false"

start_program
connect_and_wait
send_keys j
wait_for "  TSLA  Bid "
wait_for "CONNECTED   STREAM ENDED" 40
wait_for "Stream ended — data may be stale; press d, then c to reconnect"
# The last data stays on the screen.
wait_for "│AAPL "
wait_for "│MSFT       BUY     LIMIT   100.0   410.00"
screen | grep -qE "Equity [0-9]+\.[0-9]{2}" || fail "the metrics were lost"
reconnect_after_stream_end 40
echo "dxtrade_push_dropped: ok"
