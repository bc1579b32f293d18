// The program's own reference for each order it sends: a number unique for
// the trading day (and beyond), made on the main thread when the command is
// built, so that an order whose reply was lost can be found again at the
// broker. Connectors carry it in the broker's client reference field and
// report it back in Order::clientOrderId; order_ref_of reads it from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/types.h"

namespace quorvane {

// The next reference after `last` (0 for none yet) at wall-clock time
// `now_ms` (ms since the Unix epoch): the time itself, or one more than the
// last when the clock has not moved on (or went back). References of one
// program never repeat, and a restarted program starts above the old ones
// unless the wall clock went back.
int64_t next_order_ref(int64_t last, int64_t now_ms);

// TWS: the orderRef that carries a reference, "qv-{ref}".
std::string tws_order_ref(int64_t ref);

// DXtrade: the request id that carries a reference, "gwt-uid-{ref}-{tracking
// id}" (the form the platform's own client uses, with our reference in
// place of its request counter).
std::string dxtrade_request_id(int64_t ref, std::string_view tracking_id);

// The reference an order carries in its clientOrderId in either form above,
// if any. The platform's own client numbers its requests from 1000, so a
// "gwt-uid-" number under 10^12 (a time before 2001) is not ours.
std::optional<int64_t> order_ref_of(const Order& order);
std::optional<int64_t> order_ref_of(std::string_view client_order_id);

}  // namespace quorvane
