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

// What one connect attempt asks for beyond the configuration.
struct ConnectRequest {
    // IBKR: the API client id to ask TWS for. Absent: the configured base
    // (client_id, else the default), as on a first connect. TWS lets only
    // the client that placed an order cancel it, so a reconnect asks for
    // the id of the session it replaces; a refusal because the id is still
    // in use comes back as an Error whose broker_code() is 326.
    std::optional<int> ibkr_client_id;
    // The configured account must be the session's: a login that does not
    // have it fails (Error::Origin::UnmanagedAccount) instead of falling
    // back to another account. A reconnect sets it, so that it lands on
    // the account the lost session was on.
    bool account_required = false;
};

Result<BrokerSession> connect_broker(const Config& config, const CredentialStore& credentials,
                                     const ConnectRequest& request = {});

}  // namespace quorvane
