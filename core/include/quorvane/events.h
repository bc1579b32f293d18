// BrokerEvent: what a connector's threads report, reduced into AppState by
// the main loop. Values move by value through the channel; nothing in an
// event is shared after sending.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quorvane/types.h"

namespace quorvane {

struct AccountsUpdated {
    std::vector<Account> accounts;
    std::optional<Account> current;
};
struct AccountSwitched {
    std::string account_id;
};
struct MetricsUpdated {
    AccountMetrics metrics;
    std::string account_id;  // may be empty
};
struct OrdersUpdated {
    std::string account_id;  // may be empty
    std::vector<Order> orders;  // the complete list of that account
};
struct PositionsUpdated {
    std::string account_id;  // may be empty
    std::vector<Position> positions;  // the complete list of that account
};
struct InstrumentsUpdated {
    std::vector<Instrument> instruments;
};
struct QuoteUpdated {
    PriceQuote quote;  // only what changed
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};
struct ShortLocateUpdated {
    ShortLocateRequest request;
};
using RouteMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;
struct DefaultRoutesUpdated {
    RouteMap routes;
};
struct UserSettingsUpdated {
    std::unordered_map<std::string, std::string> settings;
};
// Sent by a stream thread when a read times out with no data, so the thread
// notices a closed channel. Changes nothing.
struct Heartbeat {};
// A connector's last event before its threads end and the channel closes:
// why the stream stopped ("push channel closed by the platform", "no data
// from TWS for 40 s", ...), for the status line. A stream may also end
// without it (a thread that died); the program then says so in general terms.
struct StreamLost {
    std::string reason;
};
// The broker's own link to its servers changed (TWS codes 1100, 1101, 1102):
// the connection to the program is up, but market data and orders may not
// flow while `up` is false. `data_lost`: restored, but the broker dropped its
// subscriptions meanwhile (1101); the connector refreshes what it keeps.
// `text`: the broker's message.
struct BrokerLinkChanged {
    bool up = true;
    bool data_lost = false;
    std::string text;
};

// A market data farm of the broker went down or came back (TWS notices 2103
// "Market data farm connection is broken:usfarm", 2104 "... is OK:usfarm").
// TWS does not say which symbols a farm serves, so while any farm is down
// every quote line counts as stale until its next tick. `farm`: the name
// after the colon; `text`: the broker's message.
struct MarketDataFarmChanged {
    std::string farm;
    bool up = true;
    std::string text;
};

using BrokerEvent = std::variant<AccountsUpdated, AccountSwitched, MetricsUpdated, OrdersUpdated,
                                 PositionsUpdated, InstrumentsUpdated, QuoteUpdated,
                                 ShortLocateDestinations, ShortLocateUpdated, DefaultRoutesUpdated,
                                 UserSettingsUpdated, Heartbeat, StreamLost, BrokerLinkChanged,
                                 MarketDataFarmChanged>;

}  // namespace quorvane
