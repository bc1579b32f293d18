// The simulated TWS: the TWS API socket protocol on top of the market.
// Several API clients at once, each with its own client id: the handshake
// and version negotiation, the opening messages (managed accounts, next
// valid id, data farm notices), and every request the IBKR connector makes
// (positions, open orders, order placement and cancel, account summary,
// profit and loss, symbol search, contract details, next ids, streaming
// market data of the market's quotes, live or delayed, the day's executions
// and completed orders), with the order, execution and position updates that
// follow from the market. It also plays what happens to a real TWS: its link
// to IB lost and restored, a market data farm down, a restart, client ids
// held after a drop. Every message in and out goes into the inspection log
// ("tws_in", "tws_out", with the fields by name), as do connections opening
// and closing; orders received and order states sent go into the journal.
//
// The network transport (tws/server) hands it connections and bytes; it
// answers through TwsChannel. Runs on the simulator's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/market/market.h"
#include "market/settle.h"
#include "quorvane_sim/sim_options.h"
#include "server/journal.h"
#include "tws/framing.h"
#include "tws/incoming.h"
#include "tws/order_book.h"
#include "tws/outgoing.h"

namespace quorvane::sim::tws {

// One client connection as the front sees it.
class TwsChannel {
public:
    virtual ~TwsChannel() = default;
    // Queues `bytes`, to be written no sooner than `delay` from now and
    // never before anything queued earlier.
    virtual void send(std::string bytes, std::chrono::milliseconds delay) = 0;
    // Closes once everything handed to `send` is written.
    virtual void close() = 0;
    // Closes now; what is not written yet is lost.
    virtual void cut() = 0;
};

// What the TWS served since it started, for a soak's "no reconnect storm".
struct TwsCounts {
    std::uint64_t connections = 0;         // accepted
    std::uint64_t sessions = 0;            // past START_API
    std::uint64_t client_id_refusals = 0;  // 326
    std::uint64_t orders = 0;              // PLACE_ORDER messages read
};

class TwsFront : public MarketListener {
public:
    TwsFront(Market& market, InspectionLog& log, const SimOptions& options);
    ~TwsFront() override;
    TwsFront(const TwsFront&) = delete;
    TwsFront& operator=(const TwsFront&) = delete;

    // --- Transport
    void opened(std::uint64_t id, std::shared_ptr<TwsChannel> channel);
    void received(std::uint64_t id, std::string_view bytes);
    void closed(std::uint64_t id, const std::string& why);

    // Timed work: profit-and-loss updates, account summary refreshes, and
    // connections cut a while after they were accepted (fault mode).
    void tick();

    // --- A restart (tws/server calls these): every session is cut at
    // once, held client ids are let go, the link and the farms come back up,
    // and the plan's orders end while the port is closed; then the port
    // listens again.
    // Returns the orders the plan ended.
    Settlement restart_began(const TwsRestart& plan);
    void restart_ended();

    // --- What happens to TWS itself; each returns how many sessions were told.
    // TWS loses its link to IB (1100): market data lines go quiet.
    std::size_t link_down();
    // It is restored: 1101 (data lost: every market data line is dropped and
    // must be asked for again) or 1102 (data kept: the lines stream on).
    std::size_t link_up(bool data_lost);
    // A market data farm breaks (2103) or comes back (2104). Only QUOTE_FARM
    // serves the market's symbols: while it is down no line gets a tick.
    std::size_t set_farm(const std::string& farm, bool up);
    bool link_is_up() const { return link_up_; }
    // One malformed message (a truncated CURRENT_TIME) to every session.
    std::size_t garble();
    TwsCounts counts() const { return counts_; }

    // --- Control for tests and the command line
    const TwsFaults& faults() const { return faults_; }
    void set_faults(const TwsFaults& faults) { faults_ = faults; }
    // Closes every client connection at once, as a crashing TWS would.
    void drop_connections();
    // Connections that completed START_API and are still open.
    std::size_t session_count() const;
    // Sends `fields` as one frame to every ready session (logged as
    // "INJECTED"), or `bytes` exactly as given.
    void send_to_all(const std::vector<std::string>& fields);
    void send_bytes_to_all(const std::string& bytes);
    // The market's id of an order a client placed, once the market has it.
    std::optional<std::uint64_t> market_order_id(int client_id, int order_id) const;

    // --- MarketListener
    void on_order(const Order& order) override;
    void on_execution(const Execution& execution) override;
    void on_position(const Position& position) override;
    void on_quote(const Quote& quote) override;

private:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Prefix,          // waiting for "API\0"
        Versions,        // waiting for the offered version range
        AwaitStartApi,   // version answered; waiting for START_API
        Ready,           // serving requests
        Mute,            // answered an unsupported version: closes on anything more
        Closed,          // closing; waiting for the transport to report it
    };

    struct SummarySubscription {
        std::vector<std::string> tags;
        std::map<std::string, std::string> last_sent;  // account|tag|currency -> value
        Clock::time_point next_refresh;
    };

    struct PnlSubscription {
        std::string market_account;
        Clock::time_point next_update;
    };

    struct Session {
        std::uint64_t id = 0;
        std::shared_ptr<TwsChannel> channel;
        Phase phase = Phase::Prefix;
        InputBuffer input;
        int version = 0;
        int client_id = -1;
        std::uint64_t sent = 0;  // messages after the version reply
        bool positions = false;  // position updates after a positions answer
        std::map<int, SummarySubscription> summaries;
        std::map<int, PnlSubscription> pnls;
        std::map<int, std::string> lines;  // market-data request id -> symbol
        int data_type = 1;                 // REQ_MARKET_DATA_TYPE; live at first
        Clock::time_point accepted;
        bool established = false;         // reached Ready: its client id was its own
        std::map<std::int64_t, std::string> journaled;  // perm id -> the last state journaled
    };

    // Input
    void read_handshake(Session& s);
    void read_messages(Session& s);
    void serve(Session& s, const ClientRequest& request);
    void start_api(Session& s, const StartApi& m);

    // Requests
    void place_order(Session& s, const PlaceOrder& m);
    // Checks and places the order; what became of it, for the journal.
    std::string admit_order(Session& s, const PlaceOrder& m);
    std::string refuse(Session& s, int order_id, int code, std::string_view text);
    void cancel_order(Session& s, const CancelOrder& m);
    void send_open_orders(Session& s, bool all_clients);
    void send_positions(Session& s);
    void request_account_summary(Session& s, const ReqAccountSummary& m);
    void request_pnl(Session& s, const ReqPnl& m);
    void matching_symbols(Session& s, const ReqMatchingSymbols& m);
    void contract_details(Session& s, const ReqContractData& m);
    void request_market_data(Session& s, const ReqMktData& m);
    void cancel_market_data(Session& s, const CancelMktData& m);
    // The quote's bid, ask and last with their sizes on one line, as live or
    // delayed ticks (`with_close`: the previous close too).
    void send_quote_ticks(Session& s, int req_id, const Quote& quote, bool with_close);
    bool serves_delayed(const Session& s) const;
    // Ticks flow while the link is up and the quote farm works.
    bool quotes_flow() const;
    std::size_t open_lines() const;
    void resume_quotes();

    // The day's executions and completed orders (front_reports.cpp)
    void request_executions(Session& s, const ReqExecutions& m);
    void request_completed_orders(Session& s, const ReqCompletedOrders& m);
    TwsExecution execution_of(const Execution& execution, const Order& order, const TwsOrderRecord& record,
                              double cum_qty, double avg_price) const;
    TwsCompletedOrder completed_order_of(const Order& order, const TwsOrderRecord& record) const;
    bool forgotten_execution(const Execution& execution) const;
    bool forgotten_order(const Order& order) const;

    // What TWS says about an order
    TwsOpenOrder open_order_of(const Order& order, const TwsOrderRecord& record) const;
    TwsOrderStatus status_of(const Order& order, const TwsOrderRecord& record) const;
    void send_order_state(Session& s, const Order& order, const TwsOrderRecord& record, bool with_open_order);
    // Journals a state sent to `s` unless it repeats the last one sent there.
    void journal_state(Session& s, SentOrderState state);
    bool hears_of(const Session& s, const TwsOrderRecord& record) const;

    // Output
    void send(Session& s, const OutMessage& message, bool opening = false);
    void send_error(Session& s, int id, int code, std::string_view text);
    void send_summary_rows(Session& s, int req_id, SummarySubscription& sub, bool changed_only);
    void close_session(Session& s, const std::string& why, bool at_once = false);
    void log_in(const Session& s, const std::string& type, std::vector<std::pair<std::string, std::string>> fields,
                const std::string& note = {});
    void log_out(const Session& s, const std::string& type, std::vector<std::pair<std::string, std::string>> fields,
                 const std::string& text = {});
    void log_event(std::uint64_t id, const std::string& kind, const std::string& text);

    Session* session(std::uint64_t id);
    std::vector<Session*> sessions_of_client(int client_id);
    std::string connection_time() const;
    bool client_id_taken(int client_id, std::uint64_t asking) const;
    void send_farm_notices(Session& s);

    Market& market_;
    InspectionLog& log_;
    const SimOptions options_;
    TwsFaults faults_;
    TwsOrderBook book_;
    std::map<std::uint64_t, Session> sessions_;
    std::map<int, Clock::time_point> held_client_ids_;  // client id -> taken until
    bool link_up_ = true;
    std::set<std::string> farms_down_;
    // What a restart that forgets the day left out of later answers: the
    // executions up to this id, the orders that had ended by then.
    bool forget_at_restart_end_ = false;
    std::uint64_t forgotten_executions_upto_ = 0;
    std::set<std::uint64_t> forgotten_orders_;
    TwsCounts counts_;
};

}  // namespace quorvane::sim::tws
