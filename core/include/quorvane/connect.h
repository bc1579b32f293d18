// The one place that picks a connector: connects to the broker the
// configuration names and returns the session, or why it failed. Blocking;
// the terminal program runs it on a connection thread.
#pragma once

#include "quorvane/broker.h"
#include "quorvane/config.h"
#include "quorvane/result.h"

namespace quorvane {

Result<BrokerSession> connect_broker(const Config& config);

}  // namespace quorvane
