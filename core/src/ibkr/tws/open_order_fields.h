// Reading of the OPEN_ORDER message, the longest one TWS sends: about 130
// fields with optional groups that depend on earlier fields (delta neutral,
// combo legs, scale, hedge, algo parameters, PEG BENCH, conditions). Orders
// entered elsewhere (TWS, other API clients) carry any of these, and one
// missed group shifts every later field, so every group is consumed even
// though only the contract, the main order fields and the order state are
// kept.
#pragma once

#include "ibkr/tws/field_reader.h"
#include "ibkr/tws/types.h"

namespace quorvane::tws {

// Reads the fields after the message id; faults are left in `r`.
OpenOrder decode_open_order(FieldReader& r, int server_version);

}  // namespace quorvane::tws
