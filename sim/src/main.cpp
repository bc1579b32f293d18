// quorvane-sim: a simulated market with a DXtrade web platform and a TWS
// (TWS API socket protocol) on 127.0.0.1, for the connector tests, the
// end-to-end tests and the demo. Prints one
// line per listener once it accepts connections, then runs until SIGINT or
// SIGTERM.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "quorvane_sim/sim_server.h"

namespace {

using namespace quorvane::sim;

// Used only as the app description that CLI11 prints above the option list for --help.
constexpr const char* DESCRIPTION =
    "quorvane-sim: a simulated US stock market with a DXtrade web trading platform and an Interactive\n"
    "Brokers TWS (TWS API socket protocol) on 127.0.0.1, both trading in the same market.\n"
    "\n"
    "The platform serves the login page and login, the REST API under /api/ and the Atmosphere push\n"
    "channel at /client/connector, as a browser client sees them. Three accounts: DEMO-P1 (1000001)\n"
    "and DEMO-P2 (1000002) paper, DEMO-LIVE (2000001) live. 26 symbols (AAPL, MSFT, TSLA, ... SPY,\n"
    "QQQ, IWM) move on a seeded random walk; limit orders rest and fill when marketable, market\n"
    "orders fill at once. The first paper account starts with two positions and a resting order\n"
    "(--empty: none).\n"
    "\n"
    "The TWS shows the accounts as DU1000001 and DU1000002 (paper) and U2000001 (live), serves several\n"
    "API clients at once (a client id already connected is refused with error 326), and negotiates\n"
    "server version 193 (--tws-version: any of 176..193) or the client's highest when lower. It\n"
    "answers REQ_EXECUTIONS and REQ_COMPLETED_ORDERS with the day's fills and ended orders, pushes\n"
    "each fill to the client that placed the order, and keeps each order's orderRef and permId.\n"
    "\n"
    "Faults can also be injected while it runs, through --control-port (\"help\" lists the commands).\n"
    "\n"
    "With no port flag at all every listener runs on a free port; with --dxtrade-port or --tws-port\n"
    "only the listeners named. Each prints one line to standard output once it accepts connections:\n"
    "\"dxtrade listening on http://127.0.0.1:PORT\", \"tws listening on 127.0.0.1:PORT\".\n"
    "Without --user/--password the login is demo / demo. SIGINT or SIGTERM stops it.\n";

}  // namespace

// Parses the options into a SimOptions, starts SimServer, prints one line per running listener,
// then blocks until SIGINT or SIGTERM and stops the server. It returns CLI11's code for help, 2
// for any other parse error, 1 when start fails, and 0 after a stop signal.
int main(int argc, char** argv) {
    SimOptions options;
    CLI::App app(DESCRIPTION, "quorvane-sim");
    // Widens the option-name column of the help output to 34 characters.
    app.get_formatter()->column_width(34);

    std::optional<std::uint16_t> dxtrade_port;
    std::optional<std::uint16_t> tws_port;
    // Intervals are read in seconds and converted to milliseconds after parsing; these starting
    // values are the defaults when a flag is absent.
    double tws_pnl_seconds = 1.0;
    double tws_summary_seconds = 180.0;
    std::string user, password;
    double heartbeat_seconds = 60.0;
    double locate_quote_seconds = 1.5;
    double locate_expiry_seconds = 30.0;
    std::int64_t delay_ms = 0;
    bool empty = false;
    // Truncates toward zero: 1.5 s gives 1500 ms, and 0.0004 s gives 0 ms.
    const auto to_ms = [](double seconds) {
        return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
    };

    // The 0..65535 range keeps the parsed value inside std::uint16_t.
    app.add_option("--dxtrade-port", dxtrade_port, "Port of the DXtrade web platform on 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    auto* cert = app.add_option("--tls-cert", options.tls_cert_file, "Certificate chain (PEM): serve HTTPS and WSS")
                     ->check(CLI::ExistingFile);
    auto* key = app.add_option("--tls-key", options.tls_key_file, "Private key (PEM) of the certificate")
                    ->check(CLI::ExistingFile);
    // The needs go both ways, so either TLS file without the other is a parse error.
    cert->needs(key);
    key->needs(cert);
    auto* user_option = app.add_option("--user", user, "The one user name the login accepts (default demo)");
    auto* password_option = app.add_option("--password", password, "Its password (default demo)");
    // Same pairing as the TLS files: --user without --password, or the reverse, fails to parse.
    user_option->needs(password_option);
    password_option->needs(user_option);
    app.add_option("--seed", options.seed, "Seed of the random walk: the same seed, the same prices (default 1)");
    app.add_option("--log", options.log_file, "Write every request, answer, push message and frame, and every TWS message, to FILE as JSON lines");
    app.add_option("--journal", options.journal_file,
                   "Write the journal alone to FILE as JSON lines (the --log file has it too): every order received "
                   "(\"order_received\": broker, account, symbol, side, quantity, type, limit price, requestId or "
                   "orderRef, the bid and ask it met, the outcome) and every order state sent (\"order_state\": "
                   "order id, chain or perm id, status, filled quantity, average price, connection)");
    app.add_option("--quote-rate", options.quote_rate,
                   "Price steps per second; each moves every symbol and pushes a QUOTE (and often a TRADE) "
                   "for each subscribed one. 0 freezes prices (default 2)")
        ->check(CLI::Range(0.0, 100000.0));
    app.add_option("--heartbeat-seconds", heartbeat_seconds, "Send the heartbeat 1|X after this long without a frame (default 60)")
        ->check(CLI::Range(0.01, 86400.0));
    // 0 is allowed here and becomes a 0 ms quote delay.
    app.add_option("--locate-quote-seconds", locate_quote_seconds, "A short locate is quoted this long after the request (default 1.5)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--locate-expiry-seconds", locate_expiry_seconds, "A locate offer expires after this long (default 30)")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_flag("--empty", empty, "Start the first paper account without the demo positions and order");
    app.add_option("--tws-port", tws_port, "Port of the simulated TWS (TWS API) on 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    // Outside 176..193 the parse fails, so options.tws_version only ever holds a version in that
    // range.
    app.add_option("--tws-version", options.tws_version,
                   "Server version the TWS negotiates when the client offers it (176..193, default 193)")
        ->check(CLI::Range(176, 193));
    app.add_option("--tws-pnl-seconds", tws_pnl_seconds, "Seconds between PnL updates of a subscription (default 1)")
        ->check(CLI::Range(0.01, 3600.0));
    app.add_option("--tws-summary-seconds", tws_summary_seconds,
                   "Seconds between re-sends of changed account summary values (default 180)")
        ->check(CLI::Range(0.01, 86400.0));

    // The control listener: quotes on command, for the wire-to-screen benchmark and scripts.
    std::optional<std::uint16_t> control_port;
    // Kept optional like the other ports; the control listener runs only when this flag is given,
    // 0 included.
    app.add_option("--control-port", control_port,
                   "Line commands on 127.0.0.1:PORT (0: a free one), one answer line each (\"ok\", \"ok: what was "
                   "done\" or \"error: ...\"). \"quote SYMBOL BID ASK\" pushes exactly that quote to every "
                   "subscriber of the symbol at once and takes the symbol out of the random walk; \"rate "
                   "STEPS_PER_SECOND\" sets the walk's pace. Faults now: \"push-drop [fill=K] [cancel=M]\" (every "
                   "push channel closed, then the newest K working orders fill and the next M are cancelled, told "
                   "only by the order history); \"push-silent\"; \"tws-restart DOWN_SECONDS [fill=K] [cancel=M] "
                   "[forget]\" (forget: the day's executions and completed orders are gone after it); \"tws-link "
                   "down\" (1100), \"tws-link up lost|kept\" (1101|1102); \"farm down|up [FARM]\" (2103|2104, "
                   "usfarm unless named; only usfarm serves the market's quotes); \"slow MS\" (every HTTP answer "
                   "and TWS message waits, 0 ends it); \"order-unanswered [placed]\" (the next order on each "
                   "platform); \"garble\" (one undecodable push message, one malformed TWS message); \"accept-drop "
                   "SECONDS\"; \"hold-client-id SECONDS\"; \"max-tickers N\"; \"login-refuse STATUS "
                   "[RETRY_AFTER_SECONDS]|off\"; \"counts\" (connections, logins, orders served); \"help\". "
                   "Prints \"control listening on 127.0.0.1:PORT\"")
        ->check(CLI::Range(0, 65535));

    // A reference into options, so every fault flag below writes straight into options.faults.
    auto& faults = options.faults;
    const char* group = "Fault modes and wire variations";
    app.add_flag("--refuse-login", faults.refuse_login, "Every login answers successful=false")->group(group);
    app.add_flag("--refuse-switch", faults.refuse_switch, "Every account switch answers 403")->group(group);
    app.add_option("--close-push-after", faults.close_push_after, "Close each push channel after N messages")->group(group);
    app.add_flag("--garbage-frames", faults.garbage_frames,
                 "Before every third push message send a garbage message and a cut copy of it "
                 "(each with a correct length prefix)")
        ->group(group);
    // No range check: any value CLI11 can store in the field is accepted.
    app.add_option("--batch-frames", faults.batch_frames, "Put up to N length-prefixed messages into one frame")
        ->group(group);
    app.add_flag("--split-frames", faults.split_frames,
                 "Split every frame into several: the first holds one character (cutting the length digits), "
                 "the rest --split-chunk code points each")
        ->group(group);
    // The upper bound is 1 << 20 = 1048576 code points per piece.
    app.add_option("--split-chunk", faults.split_chunk, "Code points per piece with --split-frames (default 24)")
        ->check(CLI::Range(1, 1 << 20))
        ->group(group);
    app.add_flag("--non-ascii", faults.non_ascii,
                 "Instrument descriptions with non-ASCII text, one character outside the BMP (lengths count UTF-16 units)")
        ->group(group);
    app.add_option("--delay-ms", delay_ms, "Wait this long before every HTTP answer")
        ->check(CLI::Range(0, 600000))
        ->group(group);
    app.add_flag("--precheck-500", faults.precheck_500, "The order pre-check answers 500")->group(group);
    app.add_flag("--order-never-answers", faults.order_never_answers,
                 "The order request (POST /api/orders/single) is read and never answered: the connection stays "
                 "open, no order is made and no ORDERS push follows")
        ->group(group);
    app.add_option("--unanswered-orders", faults.unanswered_orders,
                   "The first N order requests are read and never answered (the connection stays open); with "
                   "--unanswered-orders-placed the order is made all the same, else nothing is made")
        ->group(group);
    app.add_flag("--unanswered-orders-placed", faults.unanswered_orders_placed,
                 "With --unanswered-orders (and --tws-unanswered-orders): the unanswered order reaches the market")
        ->group(group);
    app.add_option("--login-status", faults.login_status,
                   "The login request answers this HTTP status (401, 403, 429, 503, ...) with an error body; the "
                   "login page's GET is served as usual")
        ->check(CLI::Range(400, 599))
        ->group(group);
    // CLI11 runs the callback only when the flag is present, so faults.login_retry_after keeps its
    // default otherwise.
    app.add_option_function<std::int64_t>(
           "--login-retry-after", [&](std::int64_t s) { faults.login_retry_after = std::chrono::seconds(s); },
           "With --login-status: a Retry-After header of S seconds")
        ->check(CLI::Range(0, 86400))
        ->group(group);
    app.add_flag("--redirect-root", faults.redirect_root, "GET / answers 302 to /web/login, which serves the login page")
        ->group(group);
    app.add_flag("--gzip", faults.gzip, "Gzip answer bodies for clients that send Accept-Encoding: gzip")->group(group);

    // A second reference, for the TWS fault fields in options.tws_faults.
    auto& tws_faults = options.tws_faults;
    const char* tws_group = "TWS fault modes and wire variations";
    app.add_flag("--tws-refuse-handshake", tws_faults.refuse_handshake,
                 "Close every TWS connection right after its \"API\\0\" prefix, without a version reply")
        ->group(tws_group);
    // The 1..100000 range admits versions outside 176..193 on purpose, unlike --tws-version.
    app.add_option("--tws-answer-version", tws_faults.answer_version,
                   "Answer version N to every handshake whatever the client offers (e.g. 175 or 194, which clients "
                   "refuse), then close the connection on anything more")
        ->check(CLI::Range(1, 100000))
        ->group(tws_group);
    app.add_option("--tws-drop-after", tws_faults.drop_after,
                   "Close each TWS connection after sending it N messages (counted after the version reply)")
        ->group(tws_group);
    app.add_flag("--tws-malformed", tws_faults.malformed,
                 "Before each message of a connected client (the opening ones excepted), send a truncated copy "
                 "of it in a correct frame")
        ->group(tws_group);
    app.add_flag("--tws-non-ascii", tws_faults.non_ascii,
                 "Contract long names and symbol descriptions with non-ASCII text, sent as \\uXXXX escapes")
        ->group(tws_group);
    app.add_flag("--tws-no-live-data", tws_faults.no_live_data,
                 "No live market data: a live market-data request is refused with error 354; after "
                 "REQ_MARKET_DATA_TYPE 3 (or 4) delayed ticks are served")
        ->group(tws_group);
    app.add_flag("--tws-cancel-never-confirms", tws_faults.cancel_never_confirms,
                 "Take every order cancel and never answer it: no Cancelled status, no 202, the order keeps working")
        ->group(tws_group);
    // Converted straight into std::chrono::milliseconds inside the callback; with the flag absent,
    // tws_faults.delay keeps its default.
    app.add_option_function<std::int64_t>(
           "--tws-delay-ms", [&](std::int64_t ms) { tws_faults.delay = std::chrono::milliseconds(ms); },
           "Every message the TWS sends waits this long (in order)")
        ->check(CLI::Range(0, 600000))
        ->group(tws_group);
    app.add_option("--tws-unanswered-orders", tws_faults.unanswered_orders,
                   "The first N orders get no answer at all on their connection (no OPEN_ORDER, ORDER_STATUS, "
                   "execution or error); with --unanswered-orders-placed they reach the market all the same")
        ->group(tws_group);
    // Goes through to_ms, so 0.0004 s truncates to 0 ms, the same as the default.
    app.add_option_function<double>(
           "--tws-hold-client-id-seconds",
           [&](double s) { tws_faults.hold_client_id = to_ms(s); },
           "A client id stays taken S seconds after its connection ended, as TWS holds it after a drop it has not "
           "noticed: a connect with it meanwhile is refused with 326 (default 0: free at once; a restart frees all)")
        ->check(CLI::Range(0.0, 86400.0))
        ->group(tws_group);
    app.add_option("--tws-max-tickers", tws_faults.max_tickers,
                   "Market data lines open at once (all clients together); one more is refused with 101 (default 100)")
        ->check(CLI::Range(0, 100000))
        ->group(tws_group);
    // The 0.001 s minimum keeps the cut at 1 ms or later after the truncation.
    app.add_option_function<double>(
           "--tws-accept-drop-seconds",
           [&](double s) { tws_faults.drop_after_accept = to_ms(s); },
           "Cut every TWS connection S seconds after it was accepted, as a flapping gateway does")
        ->check(CLI::Range(0.001, 86400.0))
        ->group(tws_group);

    // Connections that die while the server lives on, or a server that goes
    // away for a while, for the clients' reconnects. Each happens once.
    app.add_option_function<double>(
           "--drop-push-after-seconds", [&](double s) { faults.drop_push_after = to_ms(s); },
           "Close the first push channel still open S seconds after it opened; later logins and channels "
           "are served normally")
        ->check(CLI::Range(0.001, 86400.0))
        ->group(group);
    app.add_option_function<double>(
           "--silent-push-after-seconds", [&](double s) { faults.silent_push_after = to_ms(s); },
           "The first push channel still open S seconds after it opened goes silent: no frames, no "
           "heartbeats, the socket stays open; later channels are served normally")
        ->check(CLI::Range(0.001, 86400.0))
        ->group(group);
    app.add_option_function<double>(
           "--tws-restart-after", [&](double s) { tws_faults.restart_after = to_ms(s); },
           "Restart the TWS once, S seconds after the first connection was accepted: every connection is "
           "cut and connects are refused for --tws-restart-down seconds, then accepted again with the same "
           "orders, positions and executions")
        ->check(CLI::Range(0.001, 86400.0))
        ->group(tws_group);
    // The default is left in tws_faults.restart_down when the flag is absent; only a given value
    // is converted here.
    app.add_option_function<double>(
           "--tws-restart-down", [&](double s) { tws_faults.restart_down = to_ms(s); },
           "Seconds a TWS restart refuses connections (default 10)")
        ->check(CLI::Range(0.0, 86400.0))
        ->group(tws_group);
    app.add_option("--tws-restart-fill", tws_faults.restart_fill,
                   "While the timed restart keeps the port closed, the newest K working orders fill (at their limit)")
        ->group(tws_group);
    app.add_option("--tws-restart-cancel", tws_faults.restart_cancel,
                   "While the timed restart keeps the port closed, the next newest M working orders are cancelled")
        ->group(tws_group);
    app.add_flag("--tws-forget-executions", tws_faults.forget_executions,
                 "A restart forgets the day's executions and completed orders (a real TWS may): what ended before "
                 "it came back is in no REQ_EXECUTIONS or REQ_COMPLETED_ORDERS answer")
        ->group(tws_group);

    // Every option callback runs inside parse, so each reference and local above holds its final
    // value after this line.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help and returns CLI11's own exit code for a help request.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the parse error; its code is then replaced by 2.
        app.exit(e);
        return 2;
    }

    // With no port flag at all, every listener runs on a free port.
    const bool any_port = dxtrade_port.has_value() || tws_port.has_value();
    // With no port flags, both listeners run on free ports (0). With only --tws-port 4001, dxtrade
    // is off and tws runs on 4001. With only --dxtrade-port 0, dxtrade alone runs on a free port.
    options.dxtrade = !any_port || dxtrade_port.has_value();
    options.dxtrade_port = dxtrade_port.value_or(0);
    options.tws = !any_port || tws_port.has_value();
    options.tws_port = tws_port.value_or(0);
    // The control listener is never switched on by the absence of port flags, only by its own
    // flag.
    options.control = control_port.has_value();
    options.control_port = control_port.value_or(0);
    // Same truncation as to_ms: 0.01 s gives 10 ms, so the range checks keep both intervals at 10
    // ms or more.
    options.tws_pnl_interval = std::chrono::milliseconds(static_cast<std::int64_t>(tws_pnl_seconds * 1000.0));
    options.tws_summary_interval = std::chrono::milliseconds(static_cast<std::int64_t>(tws_summary_seconds * 1000.0));
    // Because the two flags require each other, both are set together; without them SimOptions
    // keeps its own login, which the stderr line reports as demo / demo.
    if (!user_option->empty()) {
        options.user = user;
        options.password = password;
    }
    // The demo positions and order are loaded unless --empty was given.
    options.demo_book = !empty;
    // Nobody reads the in-memory log of the program; --log has it all.
    options.log_capacity = 1000;
    options.heartbeat = std::chrono::milliseconds(static_cast<std::int64_t>(heartbeat_seconds * 1000.0));
    // The locate flags allow 0, which gives a 0 ms quote delay or offer lifetime here.
    options.locate_quote_delay = std::chrono::milliseconds(static_cast<std::int64_t>(locate_quote_seconds * 1000.0));
    options.locate_offer_ttl = std::chrono::milliseconds(static_cast<std::int64_t>(locate_expiry_seconds * 1000.0));
    // Converted only now because the flag was parsed into a plain integer.
    faults.delay = std::chrono::milliseconds(delay_ms);

    // The signals are taken by sigwait below, on this thread only; the
    // simulator's thread inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The signals are blocked before SimServer is constructed, which is what gives its threads the
    // mask. A thread created earlier could take SIGINT, and the default action would end the
    // process without server.stop().
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a socket whose peer has closed would otherwise raise SIGPIPE and end the process;
    // with it ignored, such writes fail with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);

    SimServer server(options);
    // start reports failure through a false Status; its message goes to stderr and the process
    // exits with 1.
    if (Status started = server.start(); !started) {
        std::fprintf(stderr, "quorvane-sim: %s\n", started.message().c_str());
        return 1;
    }
    // The ports are read after start, so a listener asked for on port 0 prints the free port it
    // actually got. A port of 0 here means that listener prints nothing.
    if (server.dxtrade_port() != 0) std::printf("dxtrade listening on %s\n", server.dxtrade_url().c_str());
    if (server.tws_port() != 0) std::printf("tws listening on %s\n", server.tws_address().c_str());
    if (server.control_port() != 0) std::printf("control listening on %s\n", server.control_address().c_str());
    // When stdout is a pipe it is fully buffered, and the process then blocks in sigwait. The
    // flush lets a parent reading the listening lines see them at once.
    std::fflush(stdout);
    std::fprintf(stderr, "quorvane-sim: login %s; SIGINT or SIGTERM stops it\n",
                 user_option->empty() ? "demo / demo" : "as given");

    int signal_number = 0;
    // Returns once SIGINT or SIGTERM is pending; which one arrived is stored in signal_number but
    // not used.
    sigwait(&stop_signals, &signal_number);
    // Stops the server before returning 0, so a normal stop signal always reaches this shutdown
    // path.
    server.stop();
    return 0;
}
