// Everything a simulator run can be told: which listeners to open, TLS, the
// login, the market's seed and pace, the inspection log, the DXtrade
// platform's and the TWS's fault modes and wire variations. The command line of
// quorvane-sim maps one flag to each member.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::sim {

// Ways the DXtrade platform misbehaves, or varies its wire, on purpose. Each
// can be switched for a whole run (command line) or changed while running
// (`SimServer::set_faults`); a change applies to what happens next.
struct DxtradeFaults {
    bool refuse_login = false;          // every login answers successful=false
    bool refuse_switch = false;         // every account switch answers 403
    std::uint64_t close_push_after = 0; // close each push channel after this many messages; 0 never
    bool garbage_frames = false;        // before every third message: a garbage message and a cut copy
    std::size_t batch_frames = 0;       // up to this many messages per frame; 0 or 1: one per frame
    bool split_frames = false;          // every frame cut into several, the first inside the length
    std::size_t split_chunk = 24;       // code points per piece after the first
    bool non_ascii = false;             // instrument descriptions with non-ASCII text
    std::chrono::milliseconds delay{0}; // wait this long before every HTTP answer
    bool precheck_500 = false;          // the order pre-check answers 500
    bool order_never_answers = false;   // the order POST is read, never answered (connection kept, no order made)
    bool redirect_root = false;         // GET / answers 302 to the login page at /web/login
    bool gzip = false;                  // gzip bodies for clients that accept gzip

    // The login POST answers this HTTP status (401, 403, 429, 503 ...) with
    // an error body instead of logging in; 0 logs in as usual. The login
    // page's GET is never affected.
    int login_status = 0;
    // With `login_status`, a Retry-After header of this many seconds; 0 none.
    std::chrono::seconds login_retry_after{0};

    // The next this many order POSTs (/api/orders/single) are read and never
    // answered, counted down as they come. With `unanswered_orders_placed`
    // the order is made all the same (its answer is what gets lost);
    // without, nothing is made.
    std::uint64_t unanswered_orders = 0;
    bool unanswered_orders_placed = false;

    // A push channel that dies while the platform lives on. Each happens
    // once per run, to the first channel still open this long after it
    // opened (channels closed sooner are passed over); 0 never. Later logins
    // and channels are served normally, so a client that reconnects recovers.
    std::chrono::milliseconds drop_push_after{0};    // the channel is closed (close frame, then the socket)
    std::chrono::milliseconds silent_push_after{0};  // no more frames, not even heartbeats; the socket stays open
};

// Ways the simulated TWS misbehaves on purpose. Changeable while running
// (`SimServer::set_tws_faults`); a change applies to connections and
// messages from then on. Refusing a client id that is already connected
// (error 326, then close) is not a fault: TWS always does it.
struct TwsFaults {
    bool refuse_handshake = false;    // close the connection right after the "API\0" prefix
    int answer_version = 0;           // answer this version whatever is offered, then serve nothing; 0 negotiates
    std::uint64_t drop_after = 0;     // close each connection after sending this many messages; 0 never
    bool malformed = false;           // before each message of a ready session, a truncated copy of it
    bool non_ascii = false;           // contract long names and descriptions with non-ASCII text (\u escaped)
    bool no_live_data = false;        // no live market data: a live request is refused (354), delayed data is served
    bool cancel_never_confirms = false;  // order cancels are taken and never answered: no status, no 202
    std::chrono::milliseconds delay{0};  // every message to a client waits this long (order kept)
    std::chrono::milliseconds drop_after_accept{0};  // cut each connection this long after it was accepted; 0 never
    // A client id stays taken this long after its connection ended, as TWS
    // holds it after a drop it has not noticed (a connect with it meanwhile
    // gets 326); 0 frees it at once. A restart frees every id.
    std::chrono::milliseconds hold_client_id{0};
    std::size_t max_tickers = 100;       // open market-data lines of the login; one more is refused with 101

    // The next this many PLACE_ORDER messages get no answer at all (no
    // OPEN_ORDER, ORDER_STATUS, execution or error on that connection),
    // counted down. With `unanswered_orders_placed` the order reaches the
    // market (it fills, and later snapshots and reports list it); without,
    // only its order id is used up.
    std::uint64_t unanswered_orders = 0;
    bool unanswered_orders_placed = false;

    // A TWS restart: every connection is cut, the port stops listening (a
    // connect is refused) for `restart_down`, then accepts again with the
    // same book. Timed once per run, `restart_after` after the first
    // connection was accepted; 0 never (SimServer::restart_tws any time).
    std::chrono::milliseconds restart_after{0};
    std::chrono::milliseconds restart_down{10000};
    // While the timed restart keeps the port closed: the newest this many
    // working orders fill, the next newest `restart_cancel` are cancelled.
    std::size_t restart_fill = 0;
    std::size_t restart_cancel = 0;
    // A restart forgets the day's executions and completed orders (a real
    // TWS may): what ended before it came back is in no later answer.
    bool forget_executions = false;
};

// One TWS restart: every connection cut, connects refused for `down`, then
// the same book served again. While down the newest `fill` working orders
// of the market fill (at their limit, or the touch) and the next newest
// `cancel` are cancelled; `forget_executions` as in TwsFaults.
struct TwsRestart {
    std::chrono::milliseconds down{10000};
    std::size_t fill = 0;
    std::size_t cancel = 0;
    bool forget_executions = false;
};

struct SimOptions {
    // The DXtrade web platform listener, on 127.0.0.1; port 0 picks a free one.
    bool dxtrade = true;
    std::uint16_t dxtrade_port = 0;

    // The simulated TWS (TWS API socket protocol), on 127.0.0.1; port 0
    // picks a free one. It negotiates `tws_version` (176..193) or the
    // client's highest offered version when that is lower.
    bool tws = true;
    std::uint16_t tws_port = 0;
    int tws_version = 193;
    std::chrono::milliseconds tws_pnl_interval{1000};         // PNL updates of each subscription
    std::chrono::milliseconds tws_summary_interval{180000};   // changed account summary values re-sent

    // The control listener on 127.0.0.1 (line commands such as "quote
    // SYMBOL BID ASK", see SimServer::control); port 0 picks a free one.
    bool control = false;
    std::uint16_t control_port = 0;

    // HTTPS and WSS when both are given (PEM files).
    std::string tls_cert_file;
    std::string tls_key_file;

    // The one login the platform accepts.
    std::string user = "demo";
    std::string password = "demo";

    std::uint64_t seed = 1;
    double quote_rate = 2.0;            // random-walk steps per second, each moving every symbol; 0 freezes prices
    bool demo_book = true;              // positions and a resting order on the first paper account

    std::string log_file;               // JSON-lines copy of the inspection log; empty: none
    // The soak's journal alone (every order received, every order state
    // sent), as JSON lines; empty: none. The log file has these lines too.
    std::string journal_file;
    std::size_t log_capacity = 200000;  // entries kept in memory

    std::chrono::milliseconds heartbeat{60000};        // "1|X" after this long without a frame
    std::chrono::milliseconds metrics_interval{1000};  // ACCOUNT_METRICS refresh while prices move
    std::chrono::milliseconds locate_quote_delay{1500};
    std::chrono::milliseconds locate_offer_ttl{30000};

    DxtradeFaults faults;
    TwsFaults tws_faults;
};

}  // namespace quorvane::sim
