// The simulated DXtrade web platform: the login page and login, the REST API
// under /api/ with its session-cookie and CSRF checks, and the Atmosphere push
// channel's content (the first burst, account data after a switch, order,
// position, metrics, quote, trade and short-locate pushes). It speaks the
// platform's wire on top of the broker-neutral market; the network transport
// (dxtrade_server) hands it plain requests and push channels.
//
// Orders received and order states pushed go into the soak's journal.
//
// Runs on the simulator's thread only. Every entry point ends by flushing
// frames that batching held back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dxtrade/http_message.h"
#include "dxtrade/push_hub.h"
#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/market/market.h"
#include "quorvane_sim/sim_options.h"

namespace quorvane::sim {

// One browser session: created by the login page, logged in by the login.
struct WebSession {
    std::uint64_t id = 0;
    std::string cookie;           // value of the JSESSIONID cookie
    std::string csrf;             // the token in the login page
    std::string auth;             // value of the DXT_SESSION cookie once logged in
    bool logged_in = false;
    std::string current_account;
};

// What the platform served since it started, for a soak's "no reconnect
// storm" and "no lockout".
struct DxtradeCounts {
    std::uint64_t push_channels = 0;   // opened
    std::uint64_t logins = 0;          // login POSTs read
    std::uint64_t logins_refused = 0;  // answered with anything but a session
    std::uint64_t orders = 0;          // order POSTs read (closes not counted)
};

class DxtradePlatform : public MarketListener {
public:
    DxtradePlatform(Market& market, InspectionLog& log, const SimOptions& options);
    ~DxtradePlatform() override;

    // --- HTTP (the transport applies `delay` and Content-Length)
    HttpResponse handle(const HttpRequest& request);

    // --- Push channel. The transport asks before upgrading: an answer means
    // "refuse with this"; nothing means go ahead and call push_opened.
    std::optional<HttpResponse> check_push_upgrade(const HttpRequest& request);
    void push_opened(std::uint64_t id, std::shared_ptr<PushChannel> channel, const HttpRequest& request);
    void push_received(std::uint64_t id, const std::string& text);
    void push_closed(std::uint64_t id, const std::string& why);

    // Timed work: heartbeats, metrics refresh, batched frames.
    void tick();
    void flush();

    // --- Control for tests and the command line
    const DxtradeFaults& faults() const { return faults_; }
    void set_faults(const DxtradeFaults& faults) { faults_ = faults; }
    // To every open push channel: a message of that type with a raw JSON body,
    // a message text exactly as given, or one raw frame.
    void push_message_to_all(const std::string& type, const std::string& body_json,
                             const std::optional<std::string>& account);
    void push_text_to_all(const std::string& message);
    void push_frame_to_all(const std::string& frame);
    void close_push_channels();
    std::size_t push_channel_count() const { return hub_.size(); }
    // Every open channel goes silent now; returns how many.
    std::size_t silence_push_channels();
    // One undecodable message (a cut ORDERS message) on every open channel.
    std::size_t garble();
    // These orders (market ids) ended where no client saw it: pushed order
    // lists leave them out, only the order history has them.
    void report_only_in_history(const std::vector<std::uint64_t>& order_ids);
    DxtradeCounts counts() const;

    // --- MarketListener
    void on_quote(const Quote& quote) override;
    void on_trade(const TradePrint& trade) override;
    void on_order(const Order& order) override;
    void on_position(const Position& position) override;
    void on_account(const std::string& account_id) override;
    void on_locate(const ShortLocate& locate) override;

private:
    using Handler = HttpResponse (DxtradePlatform::*)(const HttpRequest&, WebSession&);

    HttpResponse route(const HttpRequest& request);
    HttpResponse login_page(const HttpRequest& request);
    HttpResponse login(const HttpRequest& request);
    HttpResponse log_in(const HttpRequest& request);
    HttpResponse switch_account(const HttpRequest& request, WebSession& session);
    HttpResponse precheck(const HttpRequest& request, WebSession& session);
    HttpResponse place_order(const HttpRequest& request, WebSession& session);
    HttpResponse cancel_order(const HttpRequest& request, WebSession& session);
    HttpResponse close_position(const HttpRequest& request, WebSession& session);
    HttpResponse suggest(const HttpRequest& request, WebSession& session);
    HttpResponse instrument_info(const HttpRequest& request, WebSession& session);
    HttpResponse subscribe_instruments(const HttpRequest& request, WebSession& session);
    HttpResponse market_data(const HttpRequest& request, WebSession& session);
    HttpResponse order_history(const HttpRequest& request, WebSession& session);
    HttpResponse user_settings(const HttpRequest& request, WebSession& session);
    HttpResponse locate_issue(const HttpRequest& request, WebSession& session);
    HttpResponse locate_accept(const HttpRequest& request, WebSession& session);
    HttpResponse locate_decline(const HttpRequest& request, WebSession& session);

    WebSession* session_by_cookie(const HttpRequest& request);
    WebSession* session_by_auth(const HttpRequest& request);
    std::string cookie_attributes(const HttpRequest& request) const;
    // The push channels a REST call speaks for: the one named by the
    // tracking id header, else every channel of the session.
    std::vector<PushConnection*> channels_for(const HttpRequest& request, const WebSession& session);
    std::vector<PushConnection*> channels_on_account(const std::string& account);
    const WebSession* session_of(const PushConnection& connection) const;

    void send(PushConnection& connection, std::string_view type, const wire::Json& body,
              const std::string* account = nullptr);
    void send_burst(PushConnection& connection, const WebSession& session);
    void send_account_data(PushConnection& connection, const std::string& account);
    void send_metrics(PushConnection& connection, const std::string& account);
    void send_orders(PushConnection& connection, const std::string& account, bool all_history = false,
                     std::int64_t from = 0, std::int64_t to = 0);
    void journal_orders(PushConnection& connection, const std::vector<const Order*>& orders);
    void journal_received(const HttpRequest& request, const WebSession& session, const OrderRequest& order,
                          const std::string& request_id, const std::string& outcome, const std::string& order_id,
                          const std::optional<Quote>& quote, std::int64_t arrived_ms);
    void send_positions(PushConnection& connection, const std::string& account);
    void send_locates(PushConnection& connection, const std::string& account);
    void send_settings_to_all();
    // A QUOTE or TRADE to every channel subscribed to `symbol` that keeps up.
    void send_market_data(const std::string& symbol, std::string_view type, const std::function<wire::Json()>& element);
    void save_settings(const wire::Json& settings);

    void log_request(const HttpRequest& request);
    void log_response(const HttpRequest& request, const HttpResponse& response);
    void log_no_answer(const HttpRequest& request);
    std::int64_t now() const { return market_.now_ms(); }

    Market& market_;
    InspectionLog& log_;
    const SimOptions options_;
    DxtradeFaults faults_;
    PushHub hub_;
    std::map<std::uint64_t, WebSession> sessions_;
    std::uint64_t next_session_ = 1;
    std::map<std::string, std::string> user_settings_;
    std::map<std::string, std::map<std::string, std::string>> default_routes_;
    std::set<std::uint64_t> history_only_;
    DxtradeCounts counts_;
};

}  // namespace quorvane::sim
