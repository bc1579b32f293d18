// The one place that picks a connector: connects to the broker the
// configuration names and returns the session, or why it failed. Blocking;
// the terminal program runs it on a connection thread. Connectors that log
// in with a user name and password read them from `credentials`.
#pragma once

#include "quorvane/broker.h"
#include "quorvane/config.h"
#include "quorvane/credential_store.h"
#include "quorvane/result.h"

namespace quorvane {

Result<BrokerSession> connect_broker(const Config& config, const CredentialStore& credentials);

}  // namespace quorvane
