// The DXtrade push channel: an Atmosphere stream over a WebSocket at
// "/client/connector", opened the way the platform's JavaScript client
// opens it. The handshake opens it and reads the first burst (accounts,
// metrics, positions, orders, instruments, routes, settings, locates) into
// a fresh AppState; connect drains it further and may write the one message
// the connector ever sends (the user settings); the stream thread then reads
// it for the rest of the session.
//
// Every read of a channel goes through its one PushFrameReader, so messages
// batched into one frame or split over several all come through.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dxtrade/frame.h"
#include "dxtrade/header_sets.h"
#include "dxtrade/push_snapshot.h"
#include "dxtrade/tls_trust.h"
#include "dxtrade/ws_transport.h"
#include "quorvane/result.h"
#include "quorvane/state.h"

namespace quorvane::dxtrade {

// Read time-outs of the channel's phases.
inline constexpr std::chrono::milliseconds HANDSHAKE_READ_TIMEOUT{15000};
inline constexpr std::chrono::milliseconds DRAIN_READ_TIMEOUT{500};
inline constexpr std::chrono::milliseconds STREAM_READ_TIMEOUT{5000};
// The handshake reads for this long, or until this long after the first
// ACCOUNTS message.
inline constexpr std::chrono::milliseconds HANDSHAKE_WINDOW{12000};
inline constexpr std::chrono::milliseconds ACCOUNTS_DRAIN{3000};

// The push channel URL: the base URL with "https://" turned into "wss://"
// and "http://" into "ws://", then the connector path and its fixed query
// (tracking id "0", Atmosphere 2.3.2 over WebSocket, message-size tracking).
std::string push_url(std::string_view base_url);

// The Host of the upgrade request: the base URL's text after the first
// "://" up to the next "/" (or to the end).
std::string push_host(std::string_view base_url);

// Host, Cookie, Origin, Connection, Upgrade, Sec-WebSocket-Version,
// Sec-WebSocket-Key; no User-Agent, no extension, no subprotocol.
HeaderList upgrade_headers(std::string_view base_url, std::string_view cookie);

// One open channel and the reader that keeps its frames in step.
struct PushChannel {
    std::unique_ptr<WsSocket> socket;
    PushFrameReader reader;
    // The heartbeat interval the server announced with the tracking id
    // held (none when it announced none).
    std::optional<std::chrono::milliseconds> heartbeat_interval;
};

// What one read of the channel gave.
struct PushRead {
    WsReadKind kind = WsReadKind::TimedOut;
    FrameParse frame;  // for Text: the frame's tracking id and messages
    std::string error;  // for Failed: what went wrong
};

// Reads one WebSocket message (waiting at most the read time-out) and
// decodes a text one.
PushRead read_push(PushChannel& channel);
// As read_push, but gives up at `deadline` when that comes first.
PushRead read_push_before(PushChannel& channel, std::chrono::steady_clock::time_point deadline);

// Records the message in the snapshot (when given), then applies it to the
// state.
void apply_push_message(AppState& state, DxTradeMessage message, PushSnapshot* snapshot);

// Opens the WebSocket (errors: "Failed to build WS request: ..." when the
// URL cannot be used, else the transport's WebSocket error).
Result<PushChannel> open_push_channel(std::string_view base_url, std::string_view cookie, const TlsTrust& trust);

struct FirstBurst {
    AppState state;           // status "Connected"
    std::string tracking_id;  // empty when none came
};

// Reads the channel into a fresh state: for at most HANDSHAKE_WINDOW
// (checked before each read of up to HANDSHAKE_READ_TIMEOUT), and once an
// ACCOUNTS message arrived, for ACCOUNTS_DRAIN more. The last tracking id of
// the window wins; during the drain one is taken only when none is held.
// The heartbeat interval announced with the tracking id taken goes into
// the channel. A
// close or read error ends the reading early (the channel is still handed
// back). Leaves the read time-out at HANDSHAKE_READ_TIMEOUT.
FirstBurst read_first_burst(PushChannel& channel, PushSnapshot* snapshot);

struct Handshake {
    FirstBurst burst;
    PushChannel channel;
};

// open_push_channel, then read_first_burst.
Result<Handshake> handshake(std::string_view base_url, std::string_view cookie, const TlsTrust& trust,
                            PushSnapshot* snapshot);

// The settings message {"body":{"settings":{...}},"type":"SAVE_USER_SETTINGS"}.
std::string settings_message(const std::unordered_map<std::string, std::string>& settings);

// Writes the settings message as one text message (debug line "[ws] Writing
// user settings: {}" first). Errors: WebSocket.
Status write_user_settings(PushChannel& channel, const std::unordered_map<std::string, std::string>& settings);

}  // namespace quorvane::dxtrade
