/*
 * Runs each TWS API session from its first byte to its close, and plays what happens to TWS
 * itself. Bytes from the transport go into the session's InputBuffer: read_handshake checks the
 * "API\0" prefix and agrees on a version, then read_messages turns frames into requests, which are
 * ignored until START_API and dispatched by serve after it. Most output goes through send, which
 * logs it, applies the fault modes (a truncated copy first, a delay, a drop after N messages) and
 * counts it. close_session only marks a session Closed and asks its channel to close; the entry
 * stays in sessions_ until the transport reports it through closed(). Link, farm and restart
 * events tell only Ready sessions.
 */
#include "tws/front.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "tws/account_values.h"
#include "tws/accounts.h"
#include "tws/protocol.h"

namespace quorvane::sim::tws {
namespace {

// Written into the listener field of every log entry this file adds.
constexpr const char* LISTENER = "tws";

// The notice text is the OK or BROKEN prefix followed by the farm's name, so a broken farm "x"
// reads as the broken prefix followed by "x".
std::string farm_notice(bool up, std::string_view farm) {
    return std::string(up ? text::MARKET_DATA_FARM_OK_PREFIX : text::MARKET_DATA_FARM_BROKEN_PREFIX) + std::string(farm);
}

}  // namespace

TwsFront::TwsFront(Market& market, InspectionLog& log, const SimOptions& options)
    : market_(market), log_(log), options_(options), faults_(options.tws_faults) {
    // Registered for the front's whole life so order, execution, position and quote updates reach
    // it; the destructor removes it, because the market keeps a reference to this object.
    market_.add_listener(*this);
}

TwsFront::~TwsFront() { market_.remove_listener(*this); }

// ---------------------------------------------------------------- sessions

TwsFront::Session* TwsFront::session(std::uint64_t id) {
    auto it = sessions_.find(id);
    // Unknown ids give nullptr, as they do once closed() has erased the entry.
    return it == sessions_.end() ? nullptr : &it->second;
}

// Only Ready sessions count; the pointers stay valid only until sessions_ changes.
std::vector<TwsFront::Session*> TwsFront::sessions_of_client(int client_id) {
    std::vector<Session*> out;
    for (auto& [id, s] : sessions_)
        if (s.phase == Phase::Ready && s.client_id == client_id) out.push_back(&s);
    return out;
}

std::size_t TwsFront::session_count() const {
    // Sessions still in the handshake, or Closed and waiting for the transport, are left out.
    return static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second.phase == Phase::Ready; }));
}

void TwsFront::opened(std::uint64_t id, std::shared_ptr<TwsChannel> channel) {
    Session& s = sessions_[id];
    s.id = id;
    s.channel = std::move(channel);
    // The accept time is what tick measures drop_after_accept against.
    s.accepted = Clock::now();
    ++counts_.connections;
    log_event(id, "tws_open", "");
}

void TwsFront::closed(std::uint64_t id, const std::string& why) {
    auto it = sessions_.find(id);
    // Ids that were never opened, or were already cleared by a restart, are ignored.
    if (it == sessions_.end()) return;
    const Session& s = it->second;
    // A session closed by close_session has already logged its close, so it is not logged twice.
    if (s.phase != Phase::Closed) log_event(id, "tws_close", why);
    // TWS may not notice a connection is gone for a while; its client id
    // stays taken meanwhile.
    if (s.established && faults_.hold_client_id.count() > 0) {
        Clock::time_point& until = held_client_ids_[s.client_id];
        // A fresh entry starts at the clock's epoch; max keeps the later hold, so a hold until
        // T+5s survives a second drop at T+1s with a 2s hold.
        until = std::max(until, Clock::now() + faults_.hold_client_id);
    }
    // The only place where a session's entry leaves sessions_ outside a restart.
    sessions_.erase(it);
}

bool TwsFront::client_id_taken(int client_id, std::uint64_t asking) const {
    for (const auto& [id, other] : sessions_)
        if (id != asking && other.phase == Phase::Ready && other.client_id == client_id) return true;
    auto held = held_client_ids_.find(client_id);
    // Held ids are never erased here; an expired hold simply compares as free.
    return held != held_client_ids_.end() && Clock::now() < held->second;
}

void TwsFront::close_session(Session& s, const std::string& why, bool at_once) {
    // Idempotent; once Closed, send and received ignore the session.
    if (s.phase == Phase::Closed) return;
    s.phase = Phase::Closed;
    log_event(s.id, "tws_close", why);
    if (at_once) {
        // cut loses unwritten bytes, while close lets queued output such as a final error go out
        // first.
        s.channel->cut();
    } else {
        s.channel->close();
    }
}

void TwsFront::drop_connections() {
    // Entries stay in sessions_ until the transport calls closed().
    for (auto& [id, s] : sessions_) close_session(s, "dropped by the simulator", true);
}

void TwsFront::send_to_all(const std::vector<std::string>& fields) {
    OutMessage message;
    message.name = "INJECTED";
    // The first field is named msgId and the rest field1, field2 and so on, so {"9","1","5"} logs
    // as msgId, field1, field2.
    for (std::size_t i = 0; i < fields.size(); ++i) message.add(i == 0 ? "msgId" : "field" + std::to_string(i), fields[i]);
    for (auto& [id, s] : sessions_)
        if (s.phase == Phase::Ready) send(s, message);
}

// Goes around send, so these bytes get no truncated copy, are not counted and cannot trigger
// drop_after.
void TwsFront::send_bytes_to_all(const std::string& bytes) {
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        log_out(s, "RAW", {}, bytes);
        s.channel->send(bytes, faults_.delay);
    }
}

std::optional<std::uint64_t> TwsFront::market_order_id(int client_id, int order_id) const {
    const TwsOrderRecord* record = book_.find(client_id, order_id);
    // A market_id of 0 means the market has not yet taken the order.
    if (!record || record->market_id == 0) return std::nullopt;
    return record->market_id;
}

// ---------------------------------------------------------------- logging and sending

void TwsFront::log_in(const Session& s, const std::string& type, std::vector<std::pair<std::string, std::string>> fields,
                      const std::string& note) {
    LogEntry entry;
    entry.kind = "tws_in";
    entry.listener = LISTENER;
    entry.connection = s.id;
    entry.type = type;
    entry.fields = std::move(fields);
    entry.text = note;
    log_.add(std::move(entry));
}

void TwsFront::log_event(std::uint64_t id, const std::string& kind, const std::string& text) {
    LogEntry entry;
    entry.kind = kind;
    entry.listener = LISTENER;
    entry.connection = id;
    entry.text = text;
    log_.add(std::move(entry));
}

void TwsFront::log_out(const Session& s, const std::string& type,
                       std::vector<std::pair<std::string, std::string>> fields, const std::string& text) {
    LogEntry entry;
    entry.kind = "tws_out";
    entry.listener = LISTENER;
    entry.connection = s.id;
    entry.type = type;
    entry.fields = std::move(fields);
    entry.text = text;
    log_.add(std::move(entry));
}

void TwsFront::send(Session& s, const OutMessage& message, bool opening) {
    if (s.phase == Phase::Closed) return;
    // The VERSION reply is neither counted nor garbled.
    const bool counted = message.name != "VERSION";
    // In malformed mode a truncated copy goes out just before the real message; opening messages
    // are spared.
    if (faults_.malformed && counted && !opening) {
        const OutMessage cut = truncated_copy(message);
        log_out(s, cut.name, cut.fields);
        s.channel->send(cut.frame(), faults_.delay);
    }
    log_out(s, message.name, message.fields);
    s.channel->send(message.frame(), faults_.delay);
    if (!counted) return;
    ++s.sent;
    // With drop_after 3, the third counted message is still sent and then the session closes;
    // later sends are ignored because it is Closed.
    if (faults_.drop_after > 0 && s.sent >= faults_.drop_after)
        close_session(s, "dropped after " + std::to_string(s.sent) + " messages (fault mode)");
}

void TwsFront::send_error(Session& s, int id, int code, std::string_view text) {
    send(s, error_message(id, code, text));
}

std::string TwsFront::connection_time() const {
    // TWS writes its local time and the zone's abbreviation,
    // e.g. "20240102 09:30:00 EST".
    const std::time_t now = static_cast<std::time_t>(market_.now_ms() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y%m%d %H:%M:%S %Z", &local);
    return buffer;
}

// ---------------------------------------------------------------- input

void TwsFront::received(std::uint64_t id, std::string_view bytes) {
    Session* s = session(id);
    // Bytes for unknown or closing sessions are dropped.
    if (!s || s->phase == Phase::Closed) return;
    s->input.append(bytes);
    // In Mute any further byte from the client ends the session.
    if (s->phase == Phase::Mute) {
        close_session(*s, "the client went on after an unsupported version");
        return;
    }
    // Both checks run in turn, so frames that arrive in the same chunk as the handshake are read
    // in this same call.
    if (s->phase == Phase::Prefix || s->phase == Phase::Versions) read_handshake(*s);
    if (s->phase == Phase::AwaitStartApi || s->phase == Phase::Ready) read_messages(*s);
}

void TwsFront::read_handshake(Session& s) {
    if (s.phase == Phase::Prefix) {
        // Only as much of the prefix as has arrived is compared: "AP" waits for more bytes, while
        // "AX" fails at once.
        const std::size_t have = std::min(s.input.size(), API_PREFIX.size());
        if (!s.input.starts_with(API_PREFIX.substr(0, have))) {
            log_in(s, "HANDSHAKE", {}, "the connection does not start with \"API\\0\"");
            return close_session(s, "not a TWS API client");
        }
        if (have < API_PREFIX.size()) return;
        s.input.consume(API_PREFIX.size());
        if (faults_.refuse_handshake) {
            log_in(s, "HANDSHAKE", {{"prefix", "API"}});
            return close_session(s, "refused the handshake (fault mode)");
        }
        s.phase = Phase::Versions;
    }
    bool too_long = false;
    // The length-counted version text; nothing is returned until all of it has arrived.
    const auto text = s.input.next_version_text(too_long);
    if (too_long) {
        log_in(s, "HANDSHAKE", {{"prefix", "API"}}, "the version text is too long for a handshake");
        return close_session(s, "unreadable handshake");
    }
    if (!text) return;
    log_in(s, "HANDSHAKE", {{"prefix", "API"}, {"versions", *text}});
    const auto offered = parse_offered_versions(*text);
    if (!offered) return close_session(s, "unreadable version range \"" + *text + "\"");

    // Fault mode answers with the configured version whatever the client offered, then goes Mute.
    if (faults_.answer_version != 0) {
        s.phase = Phase::Mute;
        send(s, version_reply(faults_.answer_version, connection_time()));
        return;
    }
    // The highest version both sides speak.
    const int version = std::min(options_.tws_version, offered->max);
    if (version < std::max(MIN_VERSION, offered->min)) {
        return close_session(s, "no common version: the client offers " + *text + ", the simulator speaks " +
                                    std::to_string(MIN_VERSION) + ".." + std::to_string(options_.tws_version));
    }
    s.version = version;
    s.phase = Phase::AwaitStartApi;
    // The phase is set first; the VERSION reply is not counted by send.
    send(s, version_reply(version, connection_time()));
}

void TwsFront::read_messages(Session& s) {
    // The loop stops once a send or an error closes the session, or when no complete frame is
    // left.
    while (s.phase == Phase::AwaitStartApi || s.phase == Phase::Ready) {
        std::optional<std::uint32_t> broken;
        const auto payload = s.input.next_payload(broken);
        // A length above the limit is fatal, since the stream can no longer be split into frames.
        if (broken) {
            log_in(s, "UNREADABLE", {}, "a frame of " + std::to_string(*broken) + " bytes");
            return close_session(s, "broken stream: a frame of " + std::to_string(*broken) + " bytes");
        }
        if (!payload) return;
        const auto fields = fields_of(*payload);
        // That frame is already consumed, so the client gets a read error and the next frame is
        // read.
        if (!fields) {
            log_in(s, "UNREADABLE", {}, "a frame that does not end with a NUL");
            send_error(s, -1, code::READ_ERROR, "Error reading request. The message does not end with a field separator.");
            continue;
        }
        // Decoding depends on the negotiated version.
        DecodedRequest decoded = decode_request(*fields, s.version);
        log_in(s, decoded.name, decoded.fields, decoded.problem);
        // A request that cannot be decoded is answered with an error under its reply id, and the
        // session goes on.
        if (!decoded.request) {
            send_error(s, decoded.reply_id, code::READ_ERROR,
                       "Error reading request. Message id " + std::to_string(decoded.message_id) + ": " + decoded.problem);
            continue;
        }
        if (s.phase == Phase::AwaitStartApi) {
            // Nothing is served before START_API.
            if (const auto* start = std::get_if<StartApi>(&*decoded.request)) start_api(s, *start);
            continue;
        }
        serve(s, *decoded.request);
    }
}

void TwsFront::start_api(Session& s, const StartApi& m) {
    // The id may be in use by another Ready session or still held after a drop.
    if (client_id_taken(m.client_id, s.id)) {
        ++counts_.client_id_refusals;
        send_error(s, -1, code::CLIENT_ID_IN_USE, text::CLIENT_ID_IN_USE);
        // A graceful close, so the 326 error is written before the connection ends.
        return close_session(s, "client id " + std::to_string(m.client_id) + " is already in use");
    }
    s.client_id = m.client_id;
    s.phase = Phase::Ready;
    // From now on closed() holds this client id when the connection ends.
    s.established = true;
    ++counts_.sessions;
    // Opening messages are counted but never get a truncated copy.
    send(s, managed_accounts(tws_account_ids(market_)), true);
    send(s, next_valid_id(book_.next_valid_id(s.client_id)), true);
    send_farm_notices(s);
    // The phase is checked again because drop_after may have closed the session during the opening
    // messages.
    if (!link_up_ && s.phase == Phase::Ready) send_error(s, -1, code::CONNECTIVITY_LOST, text::CONNECTIVITY_LOST);
}

void TwsFront::send_farm_notices(Session& s) {
    // The quote farm's state, any other farm that is down, then the
    // historical and security-definition farms.
    const bool quotes_up = !farms_down_.count(std::string(QUOTE_FARM));
    // The quote farm is always reported, whether it is up or down; other farms are reported only
    // while down.
    send_error(s, -1, quotes_up ? code::MARKET_DATA_FARM_OK : code::MARKET_DATA_FARM_BROKEN, farm_notice(quotes_up, QUOTE_FARM));
    for (const std::string& farm : farms_down_)
        if (farm != QUOTE_FARM) send_error(s, -1, code::MARKET_DATA_FARM_BROKEN, farm_notice(false, farm));
    send_error(s, -1, code::HMDS_FARM_OK, text::HMDS_FARM_OK);
    send_error(s, -1, code::SEC_DEF_FARM_OK, text::SEC_DEF_FARM_OK);
}

void TwsFront::serve(Session& s, const ClientRequest& request) {
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, StartApi>) {
                // A second START_API on a running session changes nothing.
            } else if constexpr (std::is_same_v<T, ReqIds>) {
                send(s, next_valid_id(book_.next_valid_id(s.client_id)));
            } else if constexpr (std::is_same_v<T, ReqManagedAccts>) {
                send(s, managed_accounts(tws_account_ids(market_)));
            } else if constexpr (std::is_same_v<T, ReqCurrentTime>) {
                send(s, current_time(market_.now_ms() / 1000));
            } else if constexpr (std::is_same_v<T, ReqAccountSummary>) {
                request_account_summary(s, m);
            } else if constexpr (std::is_same_v<T, CancelAccountSummary>) {
                // An unknown request id is a no-op, and the same holds for the PnL cancel.
                s.summaries.erase(m.req_id);
            } else if constexpr (std::is_same_v<T, ReqPositions>) {
                send_positions(s);
            } else if constexpr (std::is_same_v<T, CancelPositions>) {
                s.positions = false;
            } else if constexpr (std::is_same_v<T, ReqAllOpenOrders>) {
                send_open_orders(s, true);
            } else if constexpr (std::is_same_v<T, ReqOpenOrders>) {
                send_open_orders(s, false);
            } else if constexpr (std::is_same_v<T, ReqMatchingSymbols>) {
                matching_symbols(s, m);
            } else if constexpr (std::is_same_v<T, ReqPnl>) {
                request_pnl(s, m);
            } else if constexpr (std::is_same_v<T, CancelPnl>) {
                s.pnls.erase(m.req_id);
            } else if constexpr (std::is_same_v<T, ReqContractData>) {
                contract_details(s, m);
            } else if constexpr (std::is_same_v<T, PlaceOrder>) {
                place_order(s, m);
            } else if constexpr (std::is_same_v<T, CancelOrder>) {
                cancel_order(s, m);
            } else if constexpr (std::is_same_v<T, ReqMktData>) {
                request_market_data(s, m);
            } else if constexpr (std::is_same_v<T, CancelMktData>) {
                cancel_market_data(s, m);
            } else if constexpr (std::is_same_v<T, ReqMarketDataType>) {
                // A market data type outside LIVE..DELAYED_FROZEN is ignored and the current type
                // kept.
                if (m.market_data_type >= data_type::LIVE && m.market_data_type <= data_type::DELAYED_FROZEN)
                    s.data_type = m.market_data_type;
            } else if constexpr (std::is_same_v<T, ReqExecutions>) {
                request_executions(s, m);
            } else if constexpr (std::is_same_v<T, ReqCompletedOrders>) {
                request_completed_orders(s, m);
            } else {
                // Not served by the simulator; logged, no answer.
            }
        },
        request);
}

// ---------------------------------------------------------------- timers

void TwsFront::tick() {
    const auto now = Clock::now();
    if (faults_.drop_after_accept.count() > 0) {
        for (auto& [id, s] : sessions_) {
            // This applies in every phase except Closed, including sessions still in the
            // handshake.
            if (s.phase == Phase::Closed || now - s.accepted < faults_.drop_after_accept) continue;
            close_session(s, "dropped " + std::to_string(faults_.drop_after_accept.count()) +
                                 " ms after it was accepted (fault mode)", true);
        }
    }
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        for (auto& [req_id, sub] : s.pnls) {
            if (now < sub.next_update) continue;
            // The next update is scheduled from now, not from the missed deadline, so a late tick
            // does not send a burst.
            sub.next_update = now + options_.tws_pnl_interval;
            const PnlValues values = pnl_values(market_, sub.market_account);
            send(s, pnl(req_id, values.daily, values.unrealized, values.realized));
            // A send can close the session through drop_after; the rest of its subscriptions are
            // then skipped.
            if (s.phase != Phase::Ready) break;
        }
        if (s.phase != Phase::Ready) continue;
        for (auto& [req_id, sub] : s.summaries) {
            if (now < sub.next_refresh) continue;
            sub.next_refresh = now + options_.tws_summary_interval;
            // Refreshes send only the rows whose values changed.
            send_summary_rows(s, req_id, sub, true);
            if (s.phase != Phase::Ready) break;
        }
    }
}

}  // namespace quorvane::sim::tws

namespace quorvane::sim::tws {

// ---------------------------------------------------------------- TWS itself

Settlement TwsFront::restart_began(const TwsRestart& plan) {
    // A new TWS process: nothing of the old connections survives, not even
    // the client ids they held.
    for (auto& [id, s] : sessions_) close_session(s, "TWS restarting", true);
    // Entries are dropped at once instead of waiting for closed(), which later finds nothing for
    // these ids.
    sessions_.clear();
    held_client_ids_.clear();
    link_up_ = true;
    farms_down_.clear();
    // The executions are forgotten either because the plan asks for it or because the fault
    // settings do.
    forget_at_restart_end_ = plan.forget_executions || faults_.forget_executions;
    // While it is down, the market goes on: orders fill and are cancelled
    // without any client hearing of it.
    const Settlement settled = settle_working_orders(market_, plan.fill, plan.cancel);
    if (!settled.filled.empty() || !settled.cancelled.empty()) {
        // Connection 0 marks an event that belongs to no session.
        log_event(0, "fault", "while TWS is down: " + std::to_string(settled.filled.size()) + " filled, " +
                                  std::to_string(settled.cancelled.size()) + " cancelled");
    }
    return settled;
}

void TwsFront::restart_ended() {
    // Runs only after a restart that forgets; the flag is cleared so a later restart starts
    // afresh.
    if (!forget_at_restart_end_) return;
    forget_at_restart_end_ = false;
    for (const AccountSpec& account : market_.accounts()) {
        for (const Execution& execution : market_.executions(account.id))
            forgotten_executions_upto_ = std::max(forgotten_executions_upto_, execution.id);
        for (const Order* order : market_.orders(account.id))
            if (order->is_final()) forgotten_orders_.insert(order->id);
    }
}

std::size_t TwsFront::link_down() {
    // quotes_flow reads this flag, so market data lines go quiet.
    link_up_ = false;
    std::size_t told = 0;
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        send_error(s, -1, code::CONNECTIVITY_LOST, text::CONNECTIVITY_LOST);
        ++told;
    }
    return told;
}

std::size_t TwsFront::link_up(bool data_lost) {
    link_up_ = true;
    std::size_t told = 0;
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        if (data_lost) {
            // Every line is gone: the client must ask for it again.
            s.lines.clear();
            send_error(s, -1, code::CONNECTIVITY_RESTORED_DATA_LOST, text::CONNECTIVITY_RESTORED_DATA_LOST);
        } else {
            send_error(s, -1, code::CONNECTIVITY_RESTORED_DATA_KEPT, text::CONNECTIVITY_RESTORED_DATA_KEPT);
        }
        ++told;
    }
    // Called on both paths.
    resume_quotes();
    return told;
}

std::size_t TwsFront::set_farm(const std::string& farm, bool up) {
    // A notice goes to every Ready session even when the farm's state has not changed.
    if (up) {
        farms_down_.erase(farm);
    } else {
        farms_down_.insert(farm);
    }
    std::size_t told = 0;
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        send_error(s, -1, up ? code::MARKET_DATA_FARM_OK : code::MARKET_DATA_FARM_BROKEN, farm_notice(up, farm));
        ++told;
    }
    // Only the quote farm coming back resumes quotes.
    if (up && farm == QUOTE_FARM) resume_quotes();
    return told;
}

std::size_t TwsFront::garble() {
    // One truncated CURRENT_TIME is built once and sent around send, so it is not counted and
    // cannot trigger drop_after.
    const OutMessage cut = truncated_copy(current_time(market_.now_ms() / 1000));
    std::size_t told = 0;
    for (auto& [id, s] : sessions_) {
        if (s.phase != Phase::Ready) continue;
        log_out(s, cut.name, cut.fields);
        s.channel->send(cut.frame(), faults_.delay);
        ++told;
    }
    return told;
}

}  // namespace quorvane::sim::tws
