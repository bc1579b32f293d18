#include "dxtrade/streamer.h"

#include <fmt/format.h>

#include <thread>

#include "dxtrade/secrets.h"
#include "quorvane/debug.h"
#include "quorvane/guarded_thread.h"

QV_DEFINE_MODULE_DEBUG(ws_debug)

namespace quorvane::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

// Why the channel ended, for the last event. Error texts come from the
// transport (never the request, so no cookie), but go through scrub() all
// the same.
void report_loss(const Sender<BrokerEvent>& events, std::string reason) {
    reason = scrub(reason);
    if (ws_debug()) diagnostic_line(fmt::format("[ws] Push channel ended: {}", reason));
    events.send(StreamLost{std::move(reason)});
}

}  // namespace

std::string push_channel_error(std::string_view what) { return fmt::format("push channel error: {}", what); }

void stream_push_channel(PushChannel& channel, const Sender<BrokerEvent>& events, PushSnapshot* snapshot,
                         LivenessTiming timing) {
    PushLiveness liveness(channel.heartbeat_interval, Clock::now(), timing);
    std::string reason;
    for (;;) {
        // Wait for the next message until the channel would be dead, or the
        // read time-out (set by start) when that comes first.
        PushRead read = read_push_before(channel, liveness.next_wake(Clock::now(), STREAM_READ_TIMEOUT));
        const auto now = Clock::now();
        liveness.frame_arrived(channel.socket->last_control_frame());
        if (read.kind == WsReadKind::TimedOut) {
            if (liveness.dead(now)) {
                reason = liveness.silence_reason();
                break;
            }
            // Nothing to say, but a gone receiver shows itself here.
            if (!events.send(Heartbeat{})) {
                channel.socket->close();
                return;
            }
            continue;
        }
        if (read.kind == WsReadKind::Closed) {
            reason = CLOSED_BY_PLATFORM;
            break;
        }
        if (read.kind == WsReadKind::Failed) {
            reason = push_channel_error(read.error);
            break;
        }
        liveness.frame_arrived(now);
        if (read.kind == WsReadKind::Binary) continue;
        for (DxTradeMessage& message : read.frame.messages) {
            if (snapshot) snapshot->record(message);
            for (BrokerEvent& event : std::move(message).into_broker_events()) {
                // The receiver is gone: nobody reads on, so stop at once.
                if (!events.send(std::move(event))) {
                    channel.socket->close();
                    return;
                }
            }
        }
    }
    // Said before the close, which may wait a while for a peer that is gone.
    report_loss(events, std::move(reason));
    channel.socket->close();
}

DxTradeStreamer::DxTradeStreamer(PushChannel channel, std::shared_ptr<PushSnapshot> snapshot, LivenessTiming timing)
    : channel_(std::move(channel)), snapshot_(std::move(snapshot)), timing_(timing) {}

Result<StreamStarted> DxTradeStreamer::start() && {
    if (started_ || !channel_.socket) return Error::websocket("the push channel was already started");
    started_ = true;
    channel_.socket->set_read_timeout(STREAM_READ_TIMEOUT);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    auto body = [channel = std::move(channel_), events = sender, snapshot = snapshot_, timing = timing_]() mutable {
        stream_push_channel(channel, events, snapshot.get(), timing);
    };
    // Whatever escapes the reader ends the stream like a read error would:
    // said as the last event, then the event channel closes when the
    // thread's callables (holding the senders) go.
    auto on_failure = [events = std::move(sender)](const Error& error) {
        diagnostic_line(fmt::format("[ws] push reader stopped: {}", error.message()));
        report_loss(events, push_channel_error(error.message()));
    };
    auto thread = start_guarded_thread("push-reader", std::move(body), std::move(on_failure));
    if (!thread.ok()) return thread.take_error();
    return StreamStarted{std::move(receiver), std::move(thread).value()};
}

}  // namespace quorvane::dxtrade
