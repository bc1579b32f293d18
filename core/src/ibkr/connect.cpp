/*
 * Opens an IBKR session over the TWS API. It picks the address and client id, connects, reads the
 * managed accounts, chooses the current one and applies the live-account guard. It then loads a
 * first snapshot of positions, open orders and metrics into a fresh AppState. Last, it starts the
 * order-update and P&L streams and hands them to an IbkrHandle and an IbkrStreamer created with
 * the same shutdown flag. A failing step returns an error, and the client is dropped with it.
 */
#include "ibkr/connect.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "ibkr/handle.h"
#include "ibkr/snapshot.h"
#include "ibkr/types.h"
#include "quorvane/debug.h"

namespace quorvane::ibkr {
namespace {

// The base plus the attempt count, wrapping like the 32-bit id TWS keeps.
int32_t take_client_id(int32_t base) {
    // fetch_add returns the count before this attempt, so the first attempt gets the base itself:
    // with base 2001 the ids run 2001, 2002, ...
    const int32_t offset = CLIENT_ID_OFFSET.fetch_add(1);
    // Adding as unsigned wraps instead of overflowing a signed int: base 2147483647 plus offset 1
    // gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
}

}  // namespace

// Matching is by case-sensitive substring; when a text matches both groups, the first one wins.
std::string_view connect_hint(std::string_view error_text) {
    if (error_text.find("fill whole buffer") != std::string_view::npos ||
        error_text.find("connection reset") != std::string_view::npos) {
        return " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
               "Check that TWS is running and API connections are enabled.";
    }
    if (error_text.find("Connection refused") != std::string_view::npos ||
        error_text.find("No connection") != std::string_view::npos) {
        return " — is TWS/Gateway running and accepting API connections?";
    }
    return "";
}

Result<BrokerSession> connect(const Config& config, const ConnectTuning& tuning,
                              std::optional<int32_t> requested_client_id) {
    const std::string address = config.broker.gateway_address.value_or(std::string(DEFAULT_GATEWAY_ADDRESS));
    // An explicit client id is used as is and leaves CLIENT_ID_OFFSET untouched; only the counted
    // path advances it.
    const int32_t client_id =
        requested_client_id ? *requested_client_id
                            : take_client_id(config.broker.client_id.value_or(DEFAULT_CLIENT_ID_BASE));
    debug_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));

    // Copies the tuned time limits, then sets the address and client id, so whatever the tuning
    // held for those two is overwritten.
    tws::ConnectOptions options = tuning.client;
    options.address = address;
    options.client_id = client_id;
    auto connected = tws::TwsClient::connect(options);
    if (!connected) {
        const std::string& text = connected.error().message();
        return Error::config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                                         client_id, text, connect_hint(text)));
    }
    std::shared_ptr<tws::TwsClient> client = std::move(connected).value();
    debug_line(fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

    auto managed = client->managed_accounts();
    if (!managed) return Error::config(fmt::format("Failed to get managed accounts: {}", managed.error().message()));
    const std::vector<std::string>& account_ids = *managed;
    if (account_ids.empty()) return Error::config("No managed accounts returned by TWS");

    // The configured account when this login manages it, else the first one.
    const std::optional<std::string>& wanted = config.account.id;
    const std::string current_id =
        wanted && std::find(account_ids.begin(), account_ids.end(), *wanted) != account_ids.end() ? *wanted
                                                                                                 : account_ids.front();
    std::vector<Account> accounts;
    accounts.reserve(account_ids.size());
    for (const std::string& id : account_ids) accounts.push_back(account_from_ibkr(id));

    AppState state = AppState::make_new();
    // The current account is built again from current_id, so the guard below reads that account's
    // paperMoney.
    state.apply(AccountsUpdated{std::move(accounts), account_from_ibkr(current_id)});

    // Returning drops the client, which closes the connection.
    if (!config.account.allow_live && state.current_account && state.current_account->paperMoney != true) {
        return Error::live_account_guard(state.current_account->id, state.current_account->paperMoney);
    }

    std::vector<Position> positions = fetch_positions(*client, current_id);
    // Empty positions or orders leave the state without an update for them.
    if (!positions.empty()) state.apply(PositionsUpdated{current_id, std::move(positions)});
    // TWS lists the open orders of every account of the login; the state
    // holds the current account's.
    auto order_times = std::make_shared<OrderTimes>();
    // Each order is stamped in order_times before the state takes the list, and the same table
    // then goes to the handle.
    std::vector<Order> orders = orders_of_account(fetch_open_orders(*client), current_id);
    for (Order& order : orders) order_times->stamp(order);
    if (!orders.empty()) state.apply(OrdersUpdated{current_id, std::move(orders)});
    // An account summary that cannot be fetched is simply left out; it does not fail the connect.
    if (auto metrics = fetch_account_summary(*client, current_id)) {
        state.apply(MetricsUpdated{std::move(*metrics), current_id});
    }

    auto order_updates = client->order_update_stream();
    if (!order_updates) {
        return Error::config(fmt::format("Failed to start order update stream: {}", order_updates.error().message()));
    }
    auto pnl = client->pnl(current_id, "");
    if (!pnl) return Error::config(fmt::format("Failed to start P&L stream: {}", pnl.error().message()));

    // One flag, handed to both the handle and the streamer.
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::make_shared<IbkrHandle>(shutdown, std::move(client), current_id, std::move(order_times));
    auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl), current_id, handle,
                                                   std::move(shutdown), tuning.streams);
    // The session carries the client id actually used, including one taken from the counter.
    return BrokerSession{std::move(handle), std::move(streamer), std::move(state), client_id};
}

}  // namespace quorvane::ibkr
