/*
 * Dispatches a connect request on the configured broker type: DXtrade gets the credential store,
 * and IBKR gets a default-constructed second argument and the request's client id.
 */
#include "quorvane/connect.h"

#include "dxtrade/connect.h"
#include "ibkr/connect.h"

namespace quorvane {

Result<BrokerSession> connect_broker(const Config& config, const CredentialStore& credentials,
                                     const ConnectRequest& request) {
    // Each connector plugs in here as it is built.
    switch (config.broker.broker_type) {
        case BrokerType::DxTrade:
            return dxtrade::connect(config, credentials);
        case BrokerType::Ibkr:
            return ibkr::connect(config, {}, request.ibkr_client_id);
    }
    // Reached only for a broker_type value outside the listed enumerators.
    return Error::config("unknown broker type");
}

}  // namespace quorvane
