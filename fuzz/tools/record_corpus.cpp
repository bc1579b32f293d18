// Writes the fuzz targets' seed corpora (run by scripts/fuzz-corpus):
//
//   fuzz_record_corpus --out fuzz/corpus --source . [--tws HOST:PORT]
//
// - push_decode, json_records: real traffic of the simulator. An in-process
//   quorvane-sim is driven through a session (login, burst, quotes, orders
//   placed, filled, cancelled and rejected, a position closed, short locates
//   accepted and declined, settings saved, an account switch), then through
//   its framing fault modes (batched, split, garbage and cut frames,
//   heartbeats). The frames it sent and the bodies of its push messages
//   become the seeds.
// - tws_decode, tws_handshake: frames built from the TWS protocol notes'
//   tables (the client tests' sample frames and the notes' vectors), and,
//   with --tws, what a running TWS (the simulated one, or a paper Gateway)
//   actually sent to our client through a recording relay.
// - config_read: config.example.toml and configurations that use the TOML
//   forms a person may write (inline tables, literal strings, escapes, CRLF,
//   wrong types and values).
// - term_input: key sequences as terminals send them.
//
// Files this tool writes start with "sim-", "tws-" or "gen-" and are
// replaced on every run; hand-written seeds ("hand-...") and the regression
// inputs of found crashes ("crash-...") are left alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ibkr/tws/client.h"
#include "ibkr/tws/frame.h"
#include "ibkr/tws/socket.h"
#include "ibkr/tws/wire.h"
#include "sim/sim_fixture.h"
#include "tws/sample_frames.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using quorvane::sim::LogEntry;
using quorvane::sim::Position;
using quorvane::sim::SimOptions;
using quorvane::sim::SimServer;
using quorvane::sim::test::api_headers;
using quorvane::sim::test::log_in;
using quorvane::sim::test::Push;
using quorvane::sim::test::quiet_options;
using quorvane::sim::test::TestHttpClient;
using quorvane::sim::test::WebLogin;
using quorvane::tws::testing_support::Fields;
using quorvane::tws::testing_support::frame_of;
using quorvane::tws::testing_support::MAXDBL;

namespace {

// Seeds larger than this are left out: the fuzzers start from small inputs.
constexpr std::size_t MAX_SEED = 6000;

// Collects the seed files of every fuzz target under one root directory, one subdirectory per
// target, and counts how many it wrote for each. Each target's `clear` has to run before its first
// `write`: `clear` creates the directory and `write` does not.
class CorpusWriter {
public:
    explicit CorpusWriter(fs::path root) : root_(std::move(root)) {}

    // Removes the files an earlier run wrote into `target`.
    void clear(const std::string& target) {
        // The target directory is created here, so a fresh output root works and later writes into
        // it have a place to go.
        const fs::path dir = root_ / target;
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // `rfind(prefix, 0) == 0` is a starts-with test, so only names generated by this tool
            // are removed; every other file in the directory is kept.
            if (name.rfind("sim-", 0) == 0 || name.rfind("tws-", 0) == 0 || name.rfind("gen-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
    }

    // Returns whether the seed was kept. Callers that count seeds per kind advance their counters
    // only on true, so an input that is too large never uses up a slot.
    bool write(const std::string& target, const std::string& name, const std::string& bytes) {
        // An oversized seed is dropped before any file is opened, so nothing is left on disk and
        // it is not counted.
        if (bytes.size() > MAX_SEED) return false;
        std::ofstream out(root_ / target / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ++written_[target];
        return true;
    }

    // One line per target that had at least one write, in the map's name order.
    void report() const {
        for (const auto& [target, count] : written_) std::printf("%-14s %3d seeds written\n", target.c_str(), count);
    }

private:
    fs::path root_;
    // Seeds written per target name during this run; read only by `report`.
    std::map<std::string, int> written_;
};

// A file name part made of the letters, digits and '_' of `text`.
std::string slug(const std::string& text) {
    // Letters are lowercased and everything else except '_' is skipped, so "SHORT_LOCATE_QUOTE"
    // becomes "short_locate_quote" and "order_FILLED" becomes "order_filled".
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') out += static_cast<char>(std::tolower(c));
        // The check runs after each kept character, so a slug holds at most 32 characters however
        // long the text is.
        if (out.size() >= 32) break;
    }
    // A text with no letters, digits or '_' (an empty string or only punctuation) would leave
    // nothing to name, so "x" takes its place.
    return out.empty() ? "x" : out;
}

// Builds names such as numbered("sim-", 3, "ORDERS") giving "sim-03-orders"; the prefix is what
// `clear` later recognises.
std::string numbered(const char* prefix, int n, const std::string& what) {
    char number[8];
    // `%02d` pads 0..9 to two digits; numbers of 100 or more print three digits and still fit the
    // eight-byte buffer.
    std::snprintf(number, sizeof number, "%02d", n);
    return std::string(prefix) + number + "-" + slug(what);
}

// ---------------------------------------------------------------- DXtrade

struct Recording {
    std::vector<std::string> frames;             // every WebSocket text frame sent, in order
    std::vector<std::pair<std::string, std::string>> pushes;  // (type, envelope JSON)
};

// Must be called after the session has run: the result is a snapshot of the simulator's log at
// this moment.
Recording collect(SimServer& sim) {
    Recording r;
    // Log entries tagged "frame" hold the raw frames; those tagged "push" hold the message type
    // and the envelope text.
    for (const LogEntry& e : sim.log().entries("frame")) r.frames.push_back(e.text);
    for (const LogEntry& e : sim.log().entries("push")) r.pushes.emplace_back(e.type, e.text);
    return r;
}

// Reads until nothing arrives for a moment, or for a few seconds at most
// (heartbeats and quotes never stop on their own).
void drain(Push& push) {
    // The five-second cap bounds the whole drain, whatever the number of 300 ms rounds.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
        const std::size_t before = push.frames.size();
        // The predicate never returns true, so each call simply reads for the full 300 ms window.
        push.read_until([] { return false; }, 300ms);
        // A window that brought no new frame means the stream has gone quiet; a closed connection
        // will bring no more, so waiting is pointless.
        if (push.frames.size() == before || push.client.closed()) return;
    }
}

// A whole trading session against the simulator.
Recording record_trading_session() {
    // The session steps run strictly in order; several of them wait for a specific push type
    // before continuing, so a message the simulator never sends stops progress there.
    SimOptions options = quiet_options();
    // Short locate quotes arrive after this delay, which the `read_type` waits further down
    // absorb.
    options.locate_quote_delay = 50ms;
    SimServer sim(options);
    // Any failure here or in login throws; `main` catches it, prints the message and exits with
    // status 1.
    if (!sim.start()) throw std::runtime_error("the simulator did not start");
    TestHttpClient client(sim.dxtrade_url());
    WebLogin login = log_in(client);
    Push push;
    // `push.open` returns an empty string on success, so a non-empty result means the push channel
    // failed to open.
    if (login.answer.status != 200 || !push.open(sim.dxtrade_url(), client.cookie_header()).empty()) {
        throw std::runtime_error("cannot log in to the simulator");
    }
    // The session is treated as ready once this message has arrived; requests made before it could
    // race the channel setup.
    push.read_type("SHORT_LOCATE_DESTINATIONS");
    // Every REST call carries the CSRF token from login and the push channel's tracking id, so
    // requests and pushes belong to one session.
    const auto api = [&](const std::string& method, const std::string& target, const std::string& body = {}) {
        return client.request(method, target, api_headers(login.csrf, push.tracking_id()), body);
    };
    const auto order = [&](const std::string& symbol, const std::string& side, double quantity, const std::string& type,
                           std::optional<double> limit) {
        // Sells are sent with a negative quantity and buys with a positive one; the request id
        // includes the current frame count so successive orders get different ids.
        json body = {{"accountId", "1000001"},
                     {"legs", json::array({{{"positionEffect", "OPENING"}, {"ratioQuantity", 1}, {"symbol", symbol}}})},
                     {"orderSide", side},
                     {"orderType", type},
                     {"quantity", side == "SELL" ? -quantity : quantity},
                     {"requestId", "gwt-uid-" + std::to_string(push.frames.size()) + "-corpus"},
                     {"timeInForce", "DAY"}};
        // Market orders pass `std::nullopt`, so the body has no "limitPrice" key at all.
        if (limit) body["limitPrice"] = *limit;
        const auto answer = api("POST", "/api/orders/single", body.dump());
        // Parsing with exceptions off yields a discarded value on bad JSON, so callers check
        // `is_object` before reading fields.
        return json::parse(answer.body, nullptr, false);
    };

    // Subscribing to two symbols is what makes the simulator start sending quotes and summaries on
    // the push channel.
    api("PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL","GME"],"symbolsToRemove":[]})");
    push.read_type("SUMMARY");
    sim.step_market(3);
    sim.set_price("AAPL", 190.00, 190.02, 190.01);
    drain(push);

    // A limit sell that rests, then fills when the price reaches it.
    order("AAPL", "SELL", 60, "LIMIT", 200.0);
    drain(push);
    sim.set_price("AAPL", 200.10, 200.12, 200.11);
    drain(push);
    // A resting buy, cancelled.
    const json resting = order("MSFT", "BUY", 10, "LIMIT", 1.00);
    drain(push);
    // The cancel is only sent when the placement answer carried an order chain id; otherwise the
    // resting order stays and the step is skipped.
    if (resting.is_object() && resting.contains("orderChainId")) {
        // `dump()` writes the id as JSON text, so a numeric id goes in bare and a string id would
        // keep its quotes.
        api("DELETE", "/api/orders/cancel?accountId=1000001&orderChainId=" + resting["orderChainId"].dump());
        drain(push);
    }
    // A market buy, and one too large for the buying power (rejected).
    order("NVDA", "BUY", 5, "MARKET", std::nullopt);
    // One million shares is chosen to exceed the buying power, so this order comes back rejected.
    order("AMZN", "BUY", 1000000, "MARKET", std::nullopt);
    drain(push);
    // The short TSLA position closed by its code.
    for (const Position& p : sim.positions("1000001")) {
        if (p.symbol != "TSLA") continue;
        api("POST", "/api/positions/close",
            R"({"positionKey":{"accountId":"1000001","positionCode":")" + std::to_string(p.code) +
                R"(","symbol":"TSLA"},"requestId":"gwt-uid-9-close"})");
    }
    drain(push);
    // Short locates: one accepted, one declined.
    const auto issue = [&](const std::string& symbol) {
        const auto answer = api("POST", "/api/shortlocate/issue?accountId=1000001&symbol=" + symbol + "&quantity=200");
        const json parsed = json::parse(answer.body, nullptr, false);
        return parsed.is_object() && parsed.contains("orderId") ? parsed["orderId"].dump() : std::string("0");
    };
    const std::string accepted = issue("GME");
    push.read_type("SHORT_LOCATE_QUOTE");
    api("POST", "/api/shortlocate/accept?accountId=1000001&shortLocateOrderId=" + accepted);
    const std::string declined = issue("AAPL");
    // The second quote wait passes 2 here, after one quote has already arrived for the first
    // locate.
    push.read_type("SHORT_LOCATE_QUOTE", 2);
    api("POST", "/api/shortlocate/decline?accountId=1000001&locateId=" + declined);
    push.read_type("SHORT_LOCATE_STATUS");
    // A short sale that uses the accepted locate.
    order("GME", "SELL", 100, "MARKET", std::nullopt);
    drain(push);
    // Settings saved over the push channel, instruments asked for, history.
    push.client.send(R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_1000002 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
    api("PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["NVDA"]})");
    api("POST", "/api/orders/historyToOrders?from=0&to=9999999999999");
    drain(push);
    // Another account.
    api("POST", "/api/accounts/switch?accountId=1000002");
    drain(push);
    // A bare "X" is what `kind_of_frame` classifies as a heartbeat, so this guarantees at least
    // one such frame in the recording.
    sim.push_text("X");
    drain(push);
    // The log is collected before `stop`, while the simulator still holds it.
    Recording r = collect(sim);
    sim.stop();
    return r;
}

// The first burst under one of the framing fault modes.
Recording record_burst(const std::function<void(SimOptions&)>& set) {
    // The callback sets the one fault mode under test on top of the quiet defaults.
    SimOptions options = quiet_options();
    set(options);
    SimServer sim(options);
    if (!sim.start()) throw std::runtime_error("the simulator did not start");
    TestHttpClient client(sim.dxtrade_url());
    WebLogin login = log_in(client);
    Push push;
    if (login.answer.status != 200 || !push.open(sim.dxtrade_url(), client.cookie_header()).empty()) {
        throw std::runtime_error("cannot log in to the simulator");
    }
    // Under fault modes the server may drop the connection, so the wait also ends when the channel
    // closes instead of waiting for a message that will never come.
    push.read_until([&] { return push.has("SHORT_LOCATE_DESTINATIONS") || push.client.closed(); });
    drain(push);
    Recording r = collect(sim);
    sim.stop();
    return r;
}

// The Atmosphere message's type: the envelope's "type", or what the
// message is when it is not an envelope.
std::string kind_of_frame(const std::string& frame) {
    // A frame such as "12|X" is split at its first '|' and only the text after it is classified; a
    // frame without '|' is classified as a whole.
    const auto bar = frame.find('|');
    const std::string message = bar == std::string::npos ? frame : frame.substr(bar + 1);
    if (message == "X") return "heartbeat";
    // These markers are checked on the text after the first '|', so a frame needs at least two
    // bars before it can be taken for a handshake.
    if (message.find("|X|") != std::string::npos || message.find("|0|X") != std::string::npos) return "handshake";
    const json parsed = json::parse(message, nullptr, false);
    // Only an object with a string "type" counts; numbers, arrays or objects without that field
    // fall through to "other".
    if (parsed.is_object() && parsed.contains("type") && parsed["type"].is_string()) return parsed["type"];
    return "other";
}

void write_push_corpora(CorpusWriter& out) {
    // `n` numbers the push_decode seeds in writing order across all recordings, so their names
    // never collide.
    int n = 0;
    out.clear("push_decode");
    out.clear("json_records");

    // The session recording is used twice: for the frame seeds here and for the record seeds
    // below.
    const Recording session = record_trading_session();
    std::map<std::string, int> seen;
    for (const std::string& frame : session.frames) {
        const std::string kind = kind_of_frame(frame);
        // Kinds that change often during a session get up to three seeds; every other kind keeps
        // only its first frame. With five ORDERS frames, the first three that fit are written and
        // the rest skipped.
        const int limit = kind == "ORDERS" || kind == "POSITIONS" || kind == "ACCOUNT_METRICS" ? 3 : 1;
        // `seen` only grows on a successful write, so an oversized frame does not take the place
        // of a later, smaller one.
        if (seen[kind] >= limit) continue;
        if (out.write("push_decode", numbered("sim-", n, kind), frame)) ++seen[kind], ++n;
    }
    // Several frames in a row, as one read of a stream would bring them.
    std::string run;
    for (const std::string& frame : session.frames) {
        // The loop stops at the first frame that would push the run past 2000 bytes rather than
        // skipping it, so the run is always a prefix of the session.
        if (run.size() + frame.size() > 2000) break;
        run += frame;
    }
    // `n++` runs whatever `write` returns, so a dropped seed still uses a number.
    out.write("push_decode", numbered("sim-", n++, "frames_in_a_row"), run);

    // With batching, several messages share one frame, which shows up as more bar separators than
    // a single message has.
    const Recording batched = record_burst([](SimOptions& o) { o.faults.batch_frames = 3; });
    int taken = 0;
    for (const std::string& frame : batched.frames) {
        // More than two '|' marks a frame that carries more than one message; at most three such
        // frames are kept.
        if (taken < 3 && std::count(frame.begin(), frame.end(), '|') > 2 && out.write("push_decode", numbered("sim-", n, "batched"), frame)) {
            ++taken, ++n;
        }
    }
    // Split frames are cut into seven-byte pieces, and the non-ASCII fault puts multi-byte
    // characters where a cut can land inside them.
    const Recording split = record_burst([](SimOptions& o) {
        o.faults.split_frames = true;
        o.faults.split_chunk = 7;
        o.faults.non_ascii = true;
    });
    std::string pieces;
    // The size check comes before each append, so the joined seed can go past 1500 bytes by up to
    // one piece.
    for (std::size_t i = 0; i < split.frames.size() && pieces.size() < 1500; ++i) pieces += split.frames[i];
    out.write("push_decode", numbered("sim-", n++, "split_pieces_joined"), pieces);
    // The first three pieces are also written one by one, so the decoder sees a lone fragment that
    // is not a whole message.
    for (std::size_t i = 0; i < split.frames.size() && i < 3; ++i) {
        out.write("push_decode", numbered("sim-", n++, "split_piece"), split.frames[i]);
    }
    const Recording garbage = record_burst([](SimOptions& o) { o.faults.garbage_frames = true; });
    taken = 0;
    for (const std::string& frame : garbage.frames) {
        // A frame counts as bad when it carries the simulator's garbage marker or cannot be
        // classified; up to four are kept.
        const bool bad = frame.find("garbage|") != std::string::npos || kind_of_frame(frame) == "other";
        if (bad && taken < 4 && out.write("push_decode", numbered("sim-", n, "garbage_or_cut"), frame)) ++taken, ++n;
    }
    // A 100 ms heartbeat interval makes sure a heartbeat frame arrives within the first burst;
    // only the first one is written.
    const Recording heartbeat = record_burst([](SimOptions& o) { o.heartbeat = 100ms; });
    for (const std::string& frame : heartbeat.frames) {
        if (kind_of_frame(frame) == "heartbeat") {
            out.write("push_decode", numbered("sim-", n++, "heartbeat"), frame);
            break;
        }
    }
    // Only the first INSTRUMENTS frame of the non-ASCII burst is kept.
    const Recording unicode = record_burst([](SimOptions& o) { o.faults.non_ascii = true; });
    for (const std::string& frame : unicode.frames) {
        if (kind_of_frame(frame) == "INSTRUMENTS") {
            out.write("push_decode", numbered("sim-", n++, "instruments_non_ascii"), frame);
            break;
        }
    }

    // The record readers: each push body once per type, and its first
    // record on its own.
    n = 0;
    // First holds push types already written; later it also holds "order_FILLED" and
    // "order_REJECTED", so each of those statuses is written once.
    std::set<std::string> bodies;
    for (const auto& [type, text] : session.pushes) {
        // Only the first push of each type with a non-empty body is used; later pushes of that
        // type are skipped.
        if (bodies.count(type) != 0) continue;
        const json envelope = json::parse(text, nullptr, false);
        if (!envelope.is_object() || !envelope.contains("body")) continue;
        const json& body = envelope["body"];
        // Null bodies, empty arrays and empty objects are all skipped; this also makes `front()`
        // below safe to call on arrays.
        if (body.empty()) continue;
        bodies.insert(type);
        out.write("json_records", numbered("sim-", n++, type), body.dump());
        // When a body matches more than one of the checks below, the last matching one wins: an
        // object body with "currentAccount" is preferred over "allMetrics".
        const json* first = nullptr;
        if (body.is_array()) first = &body.front();
        if (body.is_object() && body.contains("allMetrics")) first = &body["allMetrics"];
        if (body.is_object() && body.contains("currentAccount")) first = &body["currentAccount"];
        if (first != nullptr) out.write("json_records", numbered("sim-", n++, type + "_record"), first->dump());
    }
    // A finished order and a filled one, as the order log keeps them.
    for (const auto& [type, text] : session.pushes) {
        if (type != "ORDERS") continue;
        const json envelope = json::parse(text, nullptr, false);
        if (!envelope.is_object() || !envelope.contains("body") || !envelope["body"].is_array()) continue;
        for (const json& o : envelope["body"]) {
            const std::string status = o.value("status", "");
            // `insert(...).second` is true only on the first insert, so the write happens once per
            // status across all ORDERS pushes.
            if ((status == "FILLED" || status == "REJECTED") && bodies.insert("order_" + status).second) {
                out.write("json_records", numbered("sim-", n++, "order_" + status), o.dump());
            }
        }
    }
}

// ---------------------------------------------------------------- TWS

// A TWS seed: the version byte, the piece-size byte, then the frames.
std::string tws_seed(int version, int piece, const std::vector<Fields>& messages) {
    // The two leading bytes make the seed's own header, so the decoder's frames start at offset 2.
    std::string out;
    // The version is stored as an offset from the lowest accepted version, so every version the
    // client accepts fits in one byte.
    out += static_cast<char>(version - quorvane::tws::MIN_ACCEPTED_VERSION);
    // The piece size is stored less one: piece 256 becomes byte 255 and piece 7 becomes byte 6.
    out += static_cast<char>(piece - 1);
    for (const Fields& m : messages) out += frame_of(m);
    return out;
}

// Decode seeds are numbered from 0 to 26 and handshake seeds from 0 to 11; `record_tws_peer`
// starts at 50 so its files never overwrite these.
void write_tws_vectors(CorpusWriter& out) {
    using quorvane::tws::testing_support::contract_data_frame;
    using quorvane::tws::testing_support::open_order_frame;
    out.clear("tws_decode");
    out.clear("tws_handshake");
    int n = 0;
    // Each call writes one seed: the version byte, the piece byte, then all the given messages
    // framed one after another.
    const auto decode = [&](const std::string& what, int version, int piece, const std::vector<Fields>& messages) {
        out.write("tws_decode", numbered("tws-", n++, what), tws_seed(version, piece, messages));
    };
    // Each pair is a server version and whether the open-order frame is built with its group
    // fields; one frame per pair.
    for (const auto& [v, groups] : std::vector<std::pair<int, bool>>{
             {176, false}, {176, true}, {177, false}, {183, true}, {184, false}, {185, true}, {189, false}, {193, false},
             {193, true}}) {
        decode("open_order_v" + std::to_string(v) + (groups ? "_groups" : ""), v, 256, {open_order_frame(v, groups)});
    }
    // The same frame builders serve several versions, so each version exercises that version's
    // field layout.
    decode("contract_data_v176", 176, 64, {contract_data_frame(176)});
    decode("contract_data_v182_fund", 182, 256, {contract_data_frame(182, "FUND")});
    decode("contract_data_v186_ineligible", 186, 256, {contract_data_frame(186, "STK", true)});
    // A contract frame followed by a second, shorter message; piece 7 means the cuts fall inside
    // fields of both.
    decode("contract_data_v193_fund", 193, 7, {contract_data_frame(193, "FUND"), {"52", "1", "1000000005"}});
    decode("error_notices", 193, 256,
           {{"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""},
            {"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""},
            {"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""}});
    // The text holds backslash-escape sequences, among them an unpaired surrogate, plus a raw byte
    // that is not valid UTF-8.
    decode("error_escapes", 193, 3,
           {{"4", "2", "42", "201", "Order rejected - caf\\u00e9 \\ud83d\\ude00 \\ud800x", "{\"reason\":\"\\u00e9\"}"},
            {"4", "2", "-1", "2104", "Marktdaten \xE9", ""}});
    decode("error_request", 190, 256,
           {{"4", "2", "1000000001", "200", "No security definition has been found for the request", ""},
            {"4", "2", "1000000002", "322", "Error processing request", ""}});
    decode("cancel_replies", 193, 256,
           {{"3", "42", "PendingCancel", "0", "100", "0", "1234567890", "0", "0", "7", "", "0"},
            {"4", "2", "42", "202", "Order Canceled - reason:", ""},
            {"3", "42", "Cancelled", "0", "100", "0", "1234567890", "0", "0", "7", "", "0"},
            {"4", "2", "1", "10148", "OrderId 1 that needs to be cancelled cannot be cancelled, state: Filled.", ""}});
    // Includes an account list with empty entries between and after commas, and a second list that
    // is empty.
    decode("ids_and_accounts", 176, 256, {{"9", "1", "4711"}, {"15", "1", "DU111,,DU222,"}, {"15", "1", ""}});
    decode("account_summary", 193, 16,
           {{"63", "1", "1000000000", "DU111", "NetLiquidation", "100250.75", "USD"},
            {"63", "1", "1000000000", "DU111", "AccountType", "INDIVIDUAL", ""},
            {"64", "1", "1000000000"}});
    decode("positions", 193, 256,
           {{"61", "3", "DU111", "265598", "AAPL", "STK", "", "0", "", "", "NASDAQ", "USD", "AAPL", "NMS", "-100", "150.5"},
            {"61", "1", "DU111", "8314", "IBM", "STK", "", "0", "", "", "", "USD", "IBM", "0.5"},
            {"61", "3", "DU111", "4815", "MSFT", "STK", "", "0", "", "", "", "USD", "MSFT", "NMS", "0", "0"},
            {"62", "1"}});
    // Fills and quantities at the 64-bit integer limits and at the largest double, next to an
    // empty field where a number is expected.
    decode("order_status_sentinels", 193, 256,
           {{"3", "42", "Filled", "100", "0", "150.25", "9223372036854775000", "0", "150.25", "7", "", "0"},
            {"3", "42", "Submitted", "", "12.5", "0", "1", "0", "0", "7", "locate", "0"},
            {"3", "43", "Submitted", "9223372036854775807", "12.5", "0", "1", "0", "0", "7", "", MAXDBL},
            {"3", "44", "PreSubmitted", "-9223372036854775808", "1.7976931348623157e+308", "0", "1", "0", "0", "7", "", "0"}});
    decode("open_order_end", 193, 256, {{"53", "1"}});
    decode("symbol_samples", 193, 256,
           {{"79", "1000000003", "2", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT", "WAR", "APPLE INC", "",
             "38708077", "AAPL", "STK", "MEXI", "MXN", "0", "APPLE INC", "e1"},
            {"79", "1000000003", "0"}});
    decode("pnl", 193, 256,
           {{"94", "1000000001", "125.5", MAXDBL, "-3.25"}, {"94", "1000000001", "", "1.7976931348623157e+308", "0"}});
    // Message ids the decoder may not handle, including one id no message uses, so skipping
    // unknown frames is exercised.
    decode("skipped", 193, 256,
           {{"11", "1000000009", "42", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL", "NMS",
             "0001f4e8.65a4b1c2.01.01"},
            {"59", "1", "0001f4e8.65a4b1c2.01.01", "1.0", "USD", MAXDBL, MAXDBL, ""},
            {"100", "1", "1234567890123", "0", "-42"},
            {"49", "1", "1704205800"},
            {"999", "x"}});
    // A recorded-style stream: mostly order status and profit and loss.
    std::vector<Fields> stream;
    // Six rounds: the filled quantity rises by 10 and the remaining falls by 10, so the last round
    // (filled 50, remaining 10) is the one marked "Filled".
    for (int i = 0; i < 6; ++i) {
        const std::string filled = std::to_string(i * 10);
        const std::string left = std::to_string(60 - i * 10);
        stream.push_back({"3", "42", i == 5 ? "Filled" : "Submitted", filled, left, "150.25", "1234567890", "0",
                          "150.25", "7", "", "0"});
        // `std::to_string` on a double prints six decimals, so these values come out as text such
        // as "12.500000".
        stream.push_back({"94", "1000000001", std::to_string(12.5 * i), std::to_string(-3.0 * i), "0.0"});
    }
    decode("status_and_pnl_stream", 193, 33, stream);
    // A frame length above the limit: the stream is broken from there on.
    {
        // One ordinary frame comes before the bad length, so the decoder has already handed out a
        // message when the stream breaks.
        std::string broken = tws_seed(193, 256, {{"9", "1", "1"}});
        broken += std::string("\x01\x00\x00\x00", 4) + "9";
        out.write("tws_decode", numbered("tws-", n++, "oversized_length"), broken);
    }

    // The handshake: what a server sends from the connect on.
    n = 0;
    // Handshake seeds carry no version or piece byte: the bytes are exactly what a server sends
    // after the connect.
    const auto handshake = [&](const std::string& what, const std::vector<Fields>& messages, const std::string& extra = {}) {
        std::string bytes;
        for (const Fields& m : messages) bytes += frame_of(m);
        out.write("tws_handshake", numbered("tws-", n++, what), bytes + extra);
    };
    // The same three messages make up the normal path that most of the seeds below add to or
    // reorder.
    const Fields reply = {"193", "20240102 09:30:00 EST"};
    const Fields next_id = {"9", "1", "1"};
    const Fields accounts = {"15", "1", "DU111,DU222,U333"};
    handshake("ready", {reply, next_id, accounts});
    handshake("accounts_first", {{"176", "20230405 22:20:39 China Standard Time"}, accounts, {"9", "1", "4711"}});
    handshake("notices_between",
              {reply,
               {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""},
               next_id,
               {"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""},
               accounts,
               {"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""}});
    handshake("client_id_in_use",
              {reply,
               {"4", "2", "-1", "326", "Unable to connect as the client id is already in use. Retry with a unique client id.", ""}});
    // A reply whose first field is negative, followed by an address.
    handshake("redirect", {{"-1", "gw.example.com:4001"}});
    handshake("version_too_old", {{"175", "20240102 09:30:00 EST"}});
    handshake("version_too_new", {{"201", "20240102 09:30:00 EST"}});
    // Frames that cannot be a version reply arrive before the real one, so the client has to pass
    // over them.
    handshake("frames_before_reply", {{"x", "y", "z"}, {"only one"}, reply, next_id, accounts});
    handshake("open_order_before_ready",
              {reply, open_order_frame(193, false), {"3", "42", "Submitted", "0", "100", "0", "1234567890", "0", "0", "7", "", "0"},
               next_id, accounts});
    // Three stray bytes follow a complete session, which is fewer than a frame's length prefix.
    handshake("bytes_after_ready", {reply, next_id, accounts, {"9", "1", "2"}}, std::string("\x00\x00\x00", 3));
    handshake("unreadable_version", {{"19x", "20240102 09:30:00 EST"}});
    // The string holds eight bytes: a four-byte prefix and four bytes of payload, so the frame
    // ends before the length it declares.
    handshake("cut_short", {reply}, std::string("\x00\x00\x00\x08" "9\0" "1\0", 8));
}

// ------------------------------------------------- TWS through a running peer

// Relays one connection between our client and a real TWS on `upstream`,
// keeping every byte the TWS sends.
class RecordingRelay {
public:
    // Listens on the loopback address with port 0, so the system picks a free port; the relay
    // thread starts at once and waits for a single connection.
    explicit RecordingRelay(const std::string& upstream) : upstream_(upstream) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        // `getsockname` reads back the port the system chose, which `address()` then hands to the
        // client.
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // The thread owns the sockets it accepts and opens; only `received_` and `stop_` are
        // shared with the caller.
        thread_ = std::thread([this] { run(); });
    }
    // Stopping and joining before closing the listener means the thread never polls a closed
    // descriptor.
    ~RecordingRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    // Only meaningful once the constructor has read back the port.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Everything the TWS sent; call after the client closed.
    std::string received() {
        // Setting `stop_` ends the relay loop within one turn, and reading `received_` only after
        // the join keeps the thread from still appending to it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    // Relays exactly one connection: it returns once that connection ends or `stop_` is set.
    void run() {
        pollfd accept_wait{listener_, POLLIN, 0};
        // Waits in 100 ms slices so a stop request is seen even if no client ever connects.
        while (!stop_ && ::poll(&accept_wait, 1, 100) == 0) {
        }
        if (stop_) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        auto endpoint = quorvane::tws::parse_address(upstream_);
        // The upstream is only contacted after the client has connected; the connect and its first
        // reads each get five seconds.
        auto server = endpoint ? quorvane::tws::Socket::connect(*endpoint, 5s, 5s) : endpoint.take_error();
        // If the upstream cannot be reached, the client is closed and nothing is recorded, so the
        // client's handshake fails instead of hanging.
        if (!server) {
            ::close(client);
            return;
        }
        // Each turn waits up to 10 ms for the server, then passes on what
        // the client wrote meanwhile.
        char buffer[65536];
        for (;;) {
            // The poll array is rebuilt each turn so its returned events start from zero.
            pollfd fds[1] = {{client, POLLIN, 0}};
            // Reading the upstream first, with a 10 ms deadline, sets the pace of the loop; the
            // client side is then checked without waiting.
            const auto from_server = server->read_some(buffer, sizeof buffer, std::chrono::steady_clock::now() + 10ms);
            // Only bytes from the upstream are kept; what the client writes is forwarded but not
            // recorded.
            if (from_server.status == quorvane::tws::Socket::ReadStatus::Data) {
                received_.append(buffer, from_server.size);
                if (::send(client, buffer, from_server.size, MSG_NOSIGNAL) < 0) break;
            } else if (from_server.status != quorvane::tws::Socket::ReadStatus::TimedOut) {
                break;
            }
            if (::poll(fds, 1, 0) > 0) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // A receive of zero or less means the client has closed or failed, which ends the
                // relay just as a failed forward does.
                if (got <= 0 || !server->write_all(std::string_view(buffer, static_cast<std::size_t>(got))).ok()) break;
            }
            // The stop flag is checked once per turn, so stopping takes at most one turn of about
            // 10 ms.
            if (stop_) break;
        }
        ::close(client);
    }

    // The upstream address as given on the command line.
    std::string upstream_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Written by the owning thread and read by the relay thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Every byte the upstream sent, in order; read only after the thread has been joined.
    std::string received_;
};

// Drives our client through every operation against the TWS at `address`
// and writes what the TWS sent as seeds.
void record_tws_peer(CorpusWriter& out, const std::string& address) {
    using namespace quorvane::tws;
    // The client is pointed at the relay, not at the upstream directly, so everything the upstream
    // answers passes through the relay and is kept.
    RecordingRelay relay(address);
    ConnectOptions options;
    options.address = relay.address();
    options.client_id = 17;
    options.request_timeout = 5s;
    // On a failed connect the function returns without seeds, and the relay's destructor stops its
    // thread.
    auto connected = TwsClient::connect(options);
    if (!connected) {
        std::fprintf(stderr, "fuzz_record_corpus: cannot connect to TWS at %s: %s\n", address.c_str(),
                     connected.error().message().c_str());
        return;
    }
    auto& client = **connected;
    // The negotiated version is recorded so the recorded seeds carry the same version byte the
    // decoder needs to read these frames.
    const int version = client.server_version();
    std::string account;
    if (auto accounts = client.managed_accounts(); accounts && !accounts->empty()) account = accounts->front();
    // Takes each subscription by value and reads up to 200 items, each waiting at most 2 s; an
    // empty result or a failed request ends it early.
    const auto drain_stream = [](auto subscription) {
        if (!subscription) return;
        for (int i = 0; i < 200; ++i) {
            auto next = subscription->next_for(2s);
            if (!next.has_item()) break;
        }
    };
    // Everything below runs only if the order update stream could be opened, since the order steps
    // read from it.
    if (auto updates = client.order_update_stream()) {
        drain_stream(client.positions());
        drain_stream(client.all_open_orders());
        drain_stream(client.account_summary("All", "NetLiquidation,TotalCashValue,BuyingPower,AvailableFunds"));
        if (!account.empty()) {
            // An empty account skips the profit-and-loss request, because it needs an account
            // name.
            auto pnl = client.pnl(account, "");
            if (pnl) (void)pnl->next_for(3s);
        }
        (void)client.contract_details(stock_contract("AAPL"));
        (void)client.matching_symbols("AA");
        Order order;
        order.action = "BUY";
        order.total_quantity = 1;
        order.order_type = "LMT";
        order.lmt_price = 1.00;
        order.tif = "DAY";
        order.account = account;
        // Each order gets its own id from the client, so the market order never reuses the limit
        // order's id.
        const int id = client.next_order_id();
        if (client.place_order(id, stock_contract("AAPL"), order)) {
            for (int i = 0; i < 5; ++i) (void)updates->next_for(1s);
            drain_stream(client.cancel_order(id));
        }
        // The market order copies the limit order's fields and clears the limit price, since a
        // market order carries none.
        Order market = order;
        market.order_type = "MKT";
        market.lmt_price.reset();
        const int market_id = client.next_order_id();
        if (client.place_order(market_id, stock_contract("MSFT"), market)) {
            for (int i = 0; i < 5; ++i) (void)updates->next_for(1s);
        }
    }
    // The client is shut down before `received` is called, so the relay's byte record is complete.
    client.shutdown();
    const std::string bytes = relay.received();

    // The handshake seed: the version reply and what came until the
    // session was ready; the rest goes to the decoder, one seed per message
    // id (two of the common ones) and one run of consecutive frames.
    FrameReader frames;
    // All recorded bytes are split into payloads at once; bytes after the last complete frame
    // produce no payload.
    frames.append(bytes);
    std::vector<std::string> payloads;
    while (auto payload = frames.next()) payloads.push_back(*payload);
    // `ready_at` is the index of the first payload after the handshake; it stays 0 if the
    // handshake never completed, in which case every payload is also used for the decode seeds.
    std::size_t ready_at = 0;
    std::size_t offset = 0;
    bool have_id = false, have_accounts = false;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Counts 4 bytes ahead of each payload so that `offset` ends at the end of the frame just
        // handled in the raw bytes.
        offset += 4 + payloads[i].size();
        const auto fields = split_fields(payloads[i]);
        // Payload 0 is the version reply and is not checked for message ids.
        if (i > 0 && fields && !fields->empty()) {
            have_id = have_id || (*fields)[0] == "9";
            have_accounts = have_accounts || (*fields)[0] == "15";
        }
        // With payloads [reply, next id, notice, accounts], both flags are set at index 3, so
        // `ready_at` is 4 and the handshake seed is the bytes of those four frames.
        if (have_id && have_accounts) {
            ready_at = i + 1;
            break;
        }
    }
    int n = 50;  // after the vectors' numbers
    // If the handshake never completed, `offset` covers every payload, so the whole recording
    // becomes the handshake seed.
    out.write("tws_handshake", numbered("tws-", n, "recorded"), bytes.substr(0, offset));
    std::map<std::string, int> seen;
    std::string run;
    // The run seed starts with the same two header bytes as `tws_seed`.
    run += static_cast<char>(version - MIN_ACCEPTED_VERSION);
    // Byte 63 is piece 64 under the piece-less-one rule, so the run is fed in 64-byte pieces.
    run += static_cast<char>(63);
    for (std::size_t i = ready_at; i < payloads.size(); ++i) {
        const auto fields = split_fields(payloads[i]);
        const std::string id = fields && !fields->empty() ? std::string((*fields)[0]) : "none";
        std::string seed;
        seed += static_cast<char>(version - MIN_ACCEPTED_VERSION);
        // Byte 255 is piece 256, the same as most decode vectors use.
        seed += static_cast<char>(255);
        seed += frame_payload(payloads[i]);
        // `seen[id]++ < 2` keeps the first two payloads of each message id; the counter grows
        // whether or not the write succeeds.
        if (seen[id]++ < 2) out.write("tws_decode", numbered("tws-", n++, "recorded_" + id), seed);
        // The check uses the payload size, not the framed size, so the run can end up slightly
        // longer than 3000 bytes.
        if (run.size() + payloads[i].size() < 3000) run += frame_payload(payloads[i]);
    }
    // `n++` here gives the run seed the number after the last per-id seed.
    out.write("tws_decode", numbered("tws-", n++, "recorded_stream"), run);
}

// ---------------------------------------------------------------- config

void write_configs(CorpusWriter& out, const fs::path& source) {
    // Config seeds are numbered from 0 under the "gen-" prefix, which `clear` removes on the next
    // run.
    out.clear("config_read");
    int n = 0;
    // Each seed is the configuration text itself, with no header bytes in front.
    const auto config = [&](const std::string& what, const std::string& text) {
        out.write("config_read", numbered("gen-", n++, what), text);
    };
    // The example configuration is read from the source directory passed with --source.
    std::ifstream example(source / "config.example.toml", std::ios::binary);
    std::stringstream text;
    text << example.rdbuf();
    config("example", text.str());
    config("minimal", "[broker]\nbase_url = \"https://demo.dx.trade\"\n");
    config("ibkr",
           "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:4002\"\nclient_id = 7\n\n"
           "[account]\nid = \"DU111111\"\nallow_live = false\n\n[tui]\nrefresh_ms = 250\ndebug_log = \"/tmp/q.log\"\n");
    config("no_hotkeys", "hotkeys = []\ntheme = \"dark\"\n\n[broker]\nbase_url = \"http://127.0.0.1:8765\"\n");
    config("hotkeys",
           "[broker]\nbase_url = \"x\"\n\n[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\nquantity = 1\n\n"
           "[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\nquantity = 2.5\nprice_offset = -0.05\n\n"
           "[[hotkeys]]\nkey = \"Shift+X\"\naction = \"close_position\"\n");
    config("credentials",
           "[broker]\nbase_url = \"https://demo.dx.trade\"\nusername = \"trader\"\npassword = \"s3cr\\\"et\"\n"
           "[account]\nid = \"1000001\"\nallow_live = true\n");
    config("inline_tables",
           "broker = { base_url = \"https://a.example\", broker_type = \"dxtrade\" }\ntui = { refresh_ms = 0 }\n"
           "hotkeys = [ { key = \"F5\", action = \"close_half\" }, { key = \"Alt+2\", action = \"limit_buy\", quantity = 1e2 } ]\n");
    config("strings",
           "theme = '''\nmulti\nline'''\n[broker]\nbase_url = \"https://ex\\u00e4mple.com/\\t\\U0001F4C8\"\n"
           "gateway_address = 'C:\\path\\literal'\n[account]\nid = \"\"\"\nA\\\n  B\"\"\"\n");
    config("numbers",
           "[broker]\nbase_url = \"x\"\nclient_id = -2147483648\n[tui]\nrefresh_ms = 1_000\n[[hotkeys]]\nkey = \"a\"\n"
           "action = \"b\"\nquantity = inf\nprice_offset = -0.0\n[[hotkeys]]\nkey = \"c\"\naction = \"d\"\nquantity = nan\n"
           "price_offset = 0x1F\n");
    config("wrong_types",
           "[broker]\nbase_url = 5\n[tui]\nrefresh_ms = \"100\"\n[account]\nallow_live = \"yes\"\n");
    config("out_of_range", "[broker]\nbase_url = \"x\"\nclient_id = 99999999999\n[tui]\nrefresh_ms = -1\n");
    config("unknown_broker", "[broker]\nbroker_type = \"other\"\nbase_url = \"x\"\n");
    // The same key twice in one table.
    config("duplicate_key", "[broker]\nbase_url = \"x\"\nbase_url = \"y\"\n");
    config("missing_base_url", "[broker]\nbroker_type = \"ibkr\"\n[unknown]\nkey = [1, 2, [3]]\n");
    // Windows line endings, comments at the start and end of lines, and a date value where a
    // string is expected.
    config("dates_and_crlf",
           "# comment\r\n[broker]\r\nbase_url = \"x\" # trailing\r\n[account]\r\nid = 1979-05-27T07:32:00Z\r\n");
    config("dotted_keys", "broker.base_url = \"x\"\nbroker.client_id = 3\ntui.refresh_ms = 10\n");
}

// ---------------------------------------------------------------- terminal

void write_key_sequences(CorpusWriter& out) {
    out.clear("term_input");
    int n = 0;
    // Byte 0 picks the piece size the target feeds the bytes in (1 + byte % 16).
    const auto keys = [&](const std::string& what, int piece, const std::string& bytes) {
        // Piece 16 becomes byte 15, which the target turns back into 1 + 15 % 16 = 16; piece 1
        // becomes byte 0, which feeds one byte at a time.
        out.write("term_input", numbered("gen-", n++, what), std::string(1, static_cast<char>(piece - 1)) + bytes);
    };
    keys("typing", 16, "b100 AAPL\r");
    // The explicit length keeps the eight control bytes, and the NUL byte is appended separately
    // because a string literal would end there.
    keys("control", 1, std::string("\x01\x03\x08\x09\x0d\x7f\x1c\x1f", 8) + std::string(1, '\0'));
    keys("arrows", 2, "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD\x1b[H\x1b[F");
    keys("arrows_modified", 3, "\x1b[1;2A\x1b[1;3B\x1b[1;5C\x1b[1;8D\x1b[1;3A");
    keys("function_keys", 4, "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[24~\x1b[15;5~");
    keys("editing_keys", 5, "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~\x1b[3;3~");
    keys("backtab", 1, "\x1b[Z\x1b[1;5Z\t");
    // The literal is split after "\x1b" because a hex escape takes every hex digit that follows,
    // so "\x1b1" would not be Esc followed by '1'.
    keys("alt_keys", 2, "\x1bx\x1b" "1\x1b!\x1b\xc3\xa9\x1b\r\x1b\x7f");
    keys("utf8", 1, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\x89");
    keys("broken_utf8", 3, "\xc3\x28\xe2\x82\x41\xf0\x9f\x98\xff\x80\xc0\xaf");
    keys("paste", 5, "\x1b[200~pasted \x1b[A text\x1b[201~x");
    keys("paste_unfinished", 7, "\x1b[200~no end \x1b[20");
    keys("sgr_mouse", 6, "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<64;1;1M");
    keys("x10_mouse", 2, "\x1b[M !!\x1b[M#\x7f\x7f");
    keys("focus_and_replies", 4, "\x1b[I\x1b[O\x1b[?1;2c\x1b[>0;95;0c\x1b[12;40R");
    // Sequences that end with an Esc or a cut introducer rely on the target's time-out step to
    // finish them.
    keys("lone_esc", 1, "\x1b");
    keys("esc_esc", 1, "\x1b\x1b\x1b[A");
    keys("cut_csi", 1, "\x1b[");
    keys("cut_ss3", 1, "\x1bO");
    // 70 parameter digits make a sequence longer than a short fixed buffer would hold.
    keys("long_csi", 16, "\x1b[" + std::string(70, '1') + "A");
    keys("sub_parameters", 3, "\x1b[1:2;3:4A\x1b[;5B\x1b[99999999999C");
    keys("order_entry", 8, "\x1b[1;2A" "100\t" "AAPL\x1b[D\x08" "\r\x1b");
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults match running from the repository root.
    fs::path out_dir = "fuzz/corpus";
    fs::path source = ".";
    std::string tws;
    // Each option takes the next argument as its value; an option in the last position, or any
    // other argument, falls to the usage branch.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (arg == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else if (arg == "--tws" && i + 1 < argc) {
            tws = argv[++i];
        } else {
            // Exit status 2 for a bad command line, 1 for a failure while writing seeds, 0
            // otherwise.
            std::fprintf(stderr, "usage: %s [--out DIR] [--source DIR] [--tws HOST:PORT]\n", argv[0]);
            return 2;
        }
    }
    // An exception from any writer stops the run; targets already written keep their new seeds,
    // and later ones keep those of the previous run.
    try {
        CorpusWriter out(out_dir);
        write_push_corpora(out);
        write_tws_vectors(out);
        // This runs after `write_tws_vectors`, whose `clear` calls create the two directories it
        // writes into and remove its earlier seeds.
        if (!tws.empty()) record_tws_peer(out, tws);
        write_configs(out, source);
        write_key_sequences(out);
        out.report();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_record_corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
