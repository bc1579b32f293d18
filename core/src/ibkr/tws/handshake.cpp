/*
 * Opens a TWS API session over a connected socket. run_handshake writes the API prefix, waits for
 * the two-field version reply and checks its range, sends START_API, then reads until both the
 * next valid order id and the managed accounts have arrived. Every read goes through read_frame
 * with one shared deadline and the FrameReader stored in the returned Handshake. Bytes that
 * arrived after the last needed message therefore stay buffered there for whoever takes over the
 * connection.
 */
#include "ibkr/tws/handshake.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "ibkr/tws/decoder.h"
#include "ibkr/tws/encoder.h"
#include "ibkr/tws/wire.h"
#include "quorvane/debug.h"

QV_DEFINE_MODULE_DEBUG(tws_handshake_debug)

namespace quorvane::tws {
namespace {

// These strings are both the wording of the timeout and reset errors and the key read_frame
// compares to choose the timeout message.
constexpr std::string_view VERSION_REPLY = "the version reply";
constexpr std::string_view READY_MESSAGES = "the next order id and the managed accounts";

// Formats only when the handshake debug switch is on, so disabled logging costs one check.
template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    if (tws_handshake_debug()) debug_line("[tws] " + fmt::format(format, std::forward<Args>(args)...));
}

// The next frame's payload, reading more bytes as needed until `deadline`.
Result<std::string> read_frame(Socket& socket, FrameReader& frames, Socket::Clock::time_point deadline,
                               std::string_view waiting_for) {
    char buffer[4096];
    for (;;) {
        // Frames already buffered are returned before any socket read, so one read that carried
        // several frames serves several calls.
        if (auto payload = frames.next()) return std::move(*payload);
        // A broken stream ends the loop; otherwise it would keep reading into a reader that yields
        // nothing more.
        if (const auto length = frames.broken_length()) {
            return Error::io(fmt::format("TWS sent a frame of {} bytes during the handshake (the limit is {})",
                                         *length, MAX_FRAME_LENGTH));
        }
        const auto read = socket.read_some(buffer, sizeof buffer, deadline);
        switch (read.status) {
            case Socket::ReadStatus::Data:
                frames.append(std::string_view(buffer, read.size));
                break;
            case Socket::ReadStatus::Closed:
                return Error::io(fmt::format(
                    "connection reset by TWS during the handshake: the socket closed while waiting for {}",
                    waiting_for));
            case Socket::ReadStatus::TimedOut:
                // Compares the text, not the pointer: only the wait for the version reply gets the
                // hint about accepting the connection.
                if (waiting_for == VERSION_REPLY) {
                    return Error::io(fmt::format(
                        "TWS did not send {} in time (it may be waiting for someone to accept the API connection)",
                        waiting_for));
                }
                return Error::io(fmt::format("TWS did not send {} in time", waiting_for));
            case Socket::ReadStatus::Failed:
                // Resets and broken pipes are reported as a connection reset; other errno values
                // keep their system text.
                if (read.error == ECONNRESET || read.error == EPIPE) {
                    return Error::io(fmt::format("connection reset by TWS during the handshake while waiting for {} ({})",
                                                 waiting_for, system_error_text(read.error)));
                }
                return Error::io(fmt::format("reading from TWS failed during the handshake: {}",
                                             system_error_text(read.error)));
        }
    }
}

// The version reply: exactly two fields, the negotiated version and the
// connection time. Other frames before it are read past.
Result<std::pair<int, std::string>> read_version_reply(Socket& socket, FrameReader& frames,
                                                       Socket::Clock::time_point deadline) {
    for (;;) {
        auto payload = read_frame(socket, frames, deadline, VERSION_REPLY);
        if (!payload) return payload.take_error();
        const auto fields = split_fields(*payload);
        // Frames that do not split into exactly two fields are read past, all under the same
        // deadline.
        if (!fields || fields->size() != 2) {
            debug("read past a frame of {} bytes before the version reply", payload->size());
            continue;
        }
        const std::string_view version_text = (*fields)[0];
        const std::string connection_time((*fields)[1]);
        int version = 0;
        const auto [ptr, ec] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), version);
        if (version_text.empty() || ec != std::errc() || ptr != version_text.data() + version_text.size()) {
            return Error::io(fmt::format("TWS sent an unreadable version reply: {}", debug_form(version_text.substr(0, 40))));
        }
        // A version of -1 is taken as a redirect, with the second field naming the target instead
        // of a connection time.
        if (version == -1) {
            return Error::io(fmt::format("TWS redirected the connection to {}; redirects are not supported",
                                         debug_form(connection_time)));
        }
        if (version < MIN_ACCEPTED_VERSION || version > MAX_ACCEPTED_VERSION) {
            debug("TWS answered server version {}, outside {}..{}; closing", version, MIN_ACCEPTED_VERSION,
                  MAX_ACCEPTED_VERSION);
            return Error::io(fmt::format("unsupported TWS server version {}: this client speaks {}..{}", version,
                                         MIN_ACCEPTED_VERSION, MAX_ACCEPTED_VERSION));
        }
        return std::pair{version, connection_time};
    }
}

// Writes during the handshake; a peer that resets or closes is a
// connection reset, whichever direction notices it first.
Status send_during_handshake(Socket& socket, std::string_view bytes, std::string_view what) {
    const int error = socket.write_all_or_errno(bytes);
    if (error == 0) return {};
    if (error == ECONNRESET || error == EPIPE) {
        return Error::io(fmt::format("connection reset by TWS during the handshake while sending {} ({})", what,
                                     system_error_text(error)));
    }
    // EAGAIN from the write is reported as a write timeout.
    return Error::io(fmt::format("cannot send {} to TWS: {}", what,
                                 error == EAGAIN ? std::string("write timed out") : system_error_text(error)));
}

}  // namespace

Result<Handshake> run_handshake(Socket& socket, int client_id, Socket::Clock::time_point deadline) {
    Handshake h;
    QV_TRY_STATUS(send_during_handshake(socket, encode_handshake(), "the handshake"));
    auto reply = read_version_reply(socket, h.frames, deadline);
    if (!reply) return reply.take_error();
    h.server_version = reply->first;
    h.connection_time = std::move(reply->second);
    debug("server version {}, connection time {}", h.server_version, h.connection_time);

    // START_API is sent only once the version is known, and that version decides how later
    // messages are decoded.
    auto start_api = encode_start_api(client_id);
    if (!start_api) return start_api.take_error();
    QV_TRY_STATUS(send_during_handshake(socket, *start_api, "START_API"));

    bool have_id = false;
    bool have_accounts = false;
    // The two messages may come in either order and with others between them; the loop ends only
    // when both flags are set, or when an error or the deadline ends it.
    while (!have_id || !have_accounts) {
        auto payload = read_frame(socket, h.frames, deadline, READY_MESSAGES);
        if (!payload) return payload.take_error();
        Decoded decoded = decode_message(*payload, h.server_version);
        // An unreadable message is dropped rather than failing the connect.
        if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
            debug("dropped an unreadable message during connect: {}", failure->reason);
            continue;
        }
        IncomingMessage& message = std::get<IncomingMessage>(decoded);
        if (auto* id = std::get_if<NextValidId>(&message)) {
            // A repeated NextValidId or ManagedAccounts overwrites the earlier value.
            h.next_valid_id = id->order_id;
            have_id = true;
        } else if (auto* accounts = std::get_if<ManagedAccounts>(&message)) {
            h.managed_accounts = std::move(accounts->accounts);
            have_accounts = true;
        } else if (auto* error = std::get_if<ErrorMessage>(&message)) {
            // Error code 326 ends the handshake with a client-id-in-use error; any other error
            // message is logged and reading continues.
            if (error->code == 326) {
                return Error::io(fmt::format("client id {} is already in use: {}", client_id, error->to_string()));
            }
            debug("notice during connect: {}", error->to_string());
        } else {
            debug("read past a message during connect (the session is not ready yet)");
        }
    }
    return h;
}

}  // namespace quorvane::tws
