/*
 * Opens the platform's push WebSocket and reads from it. push_url and upgrade_headers turn the
 * login base URL into the socket URL and the upgrade request, which open_push_channel hands to
 * open_ws_socket. handshake then runs read_first_burst, applying every message of the first frames
 * to a fresh AppState until the handshake window, or the drain after ACCOUNTS, ends. Later reads
 * go through read_push_before, and write_user_settings sends settings back over the same socket.
 */
#include "dxtrade/push_channel.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push_events.h"
#include "dxtrade/secrets.h"
#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(ws_debug)

namespace quorvane::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view CONNECTOR_QUERY =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Resuming after the inserted text means the replacement is never rescanned, so a
        // replacement that contains from cannot loop.
        at += to.size();
    }
}

}  // namespace

std::string push_url(std::string_view base_url) {
    std::string url(base_url);
    replace_all(url, "https://", "wss://");
    replace_all(url, "http://", "ws://");
    url += CONNECTOR_QUERY;
    return url;
}

std::string push_host(std::string_view base_url) {
    std::size_t scheme = base_url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? base_url : base_url.substr(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

HeaderList upgrade_headers(std::string_view base_url, std::string_view cookie) {
    return {
        {"Host", push_host(base_url)},
        {"Cookie", std::string(cookie)},
        {"Origin", std::string(base_url)},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", ""},  // filled with the key the transport generates
    };
}

PushRead read_push_before(PushChannel& channel, Clock::time_point deadline) {
    WsRead read = channel.socket->read_before(deadline);
    PushRead out;
    out.kind = read.kind;
    // Only text frames are decoded by the channel's reader, and a failure carries its message in
    // error. Other kinds return just their kind.
    if (read.kind == WsReadKind::Text) out.frame = channel.reader.read(read.text);
    if (read.kind == WsReadKind::Failed) out.error = std::move(read.text);
    return out;
}

// A deadline of time_point::max leaves the read with no deadline of its own.
PushRead read_push(PushChannel& channel) { return read_push_before(channel, Clock::time_point::max()); }

void apply_push_message(AppState& state, DxTradeMessage message, PushSnapshot* snapshot) {
    // The snapshot, when given, records the message before it is moved into the state.
    if (snapshot) snapshot->record(message);
    apply_message(state, std::move(message));
}

Result<PushChannel> open_push_channel(std::string_view base_url, std::string_view cookie, const TlsTrust& trust) {
    WsOpenRequest request;
    request.url = push_url(base_url);
    // The built URL is parsed only to reject a malformed base URL before any connection is made;
    // the parsed address is not kept.
    if (auto address = parse_ws_url(request.url); !address.ok()) {
        return Error::websocket("Failed to build WS request: " + address.error().message());
    }
    request.headers = upgrade_headers(base_url, cookie);
    request.trust = trust;
    auto socket = open_ws_socket(request);
    if (!socket.ok()) return Error::websocket(scrub(socket.error().message()));
    PushChannel channel;
    channel.socket = std::move(socket).value();
    return channel;
}

FirstBurst read_first_burst(PushChannel& channel, PushSnapshot* snapshot) {
    FirstBurst burst;
    burst.state = AppState::make_new();
    // This caps each single read; the loop deadline below bounds the phase as a whole.
    channel.socket->set_read_timeout(HANDSHAKE_READ_TIMEOUT);
    // Each read gives up at the phase's deadline: a timed-out read keeps the
    // stream, so there is no reason to wait a full read time-out past it.
    Clock::time_point deadline = Clock::now() + HANDSHAKE_WINDOW;
    bool draining = false;
    while (Clock::now() < deadline) {
        PushRead read = read_push_before(channel, deadline);
        // Time-outs and binary frames do not end the phase; the loop reads again until the
        // deadline.
        if (read.kind == WsReadKind::TimedOut || read.kind == WsReadKind::Binary) continue;
        if (read.kind != WsReadKind::Text) break;  // closed or failed: the socket shows it later
        // Before draining, each frame with a tracking id overwrites the last one. Once draining,
        // an id is taken only if none has been seen yet. The frame's heartbeat interval goes with
        // its id.
        if (read.frame.tracking_id && (!draining || burst.tracking_id.empty())) {
            burst.tracking_id = *read.frame.tracking_id;
            channel.heartbeat_interval = read.frame.heartbeat_interval;
        }
        bool accounts = false;
        for (DxTradeMessage& message : read.frame.messages) {
            accounts = accounts || message.is<DxTradeMessage::Accounts>();
            apply_push_message(burst.state, std::move(message), snapshot);
        }
        // The first frame carrying ACCOUNTS resets the deadline to now plus ACCOUNTS_DRAIN, which
        // can shorten or extend the window. Later ACCOUNTS frames do not move it again.
        if (accounts && !draining) {
            draining = true;
            deadline = Clock::now() + ACCOUNTS_DRAIN;
        }
    }
    // Marked Connected however the loop ended, even on a close or failure.
    burst.state.status = "Connected";
    return burst;
}

Result<Handshake> handshake(std::string_view base_url, std::string_view cookie, const TlsTrust& trust,
                            PushSnapshot* snapshot) {
    auto channel = open_push_channel(base_url, cookie, trust);
    if (!channel.ok()) return channel.take_error();
    Handshake result;
    result.channel = std::move(channel).value();
    result.burst = read_first_burst(result.channel, snapshot);
    return result;
}

std::string settings_message(const std::unordered_map<std::string, std::string>& settings) {
    nlohmann::json message;
    // Created as an empty object first, so an empty map still sends "settings":{} rather than
    // null.
    message["body"]["settings"] = nlohmann::json::object();
    for (const auto& [name, value] : settings) message["body"]["settings"][name] = value;
    message["type"] = "SAVE_USER_SETTINGS";
    // Members come out sorted, so "body" precedes "type"; invalid UTF-8 in settings is replaced
    // instead of throwing.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status write_user_settings(PushChannel& channel, const std::unordered_map<std::string, std::string>& settings) {
    std::string message = settings_message(settings);
    if (ws_debug()) diagnostic_line(fmt::format("[ws] Writing user settings: {}", message));
    return channel.socket->write_text(message);
}

}  // namespace quorvane::dxtrade
