#include "dxtrade/streamer.h"

#include <fmt/format.h>

#include <thread>

#include "dxtrade/secrets.h"
#include "quorvane/guarded_thread.h"

namespace quorvane::dxtrade {

void stream_push_channel(PushChannel& channel, const Sender<BrokerEvent>& events, PushSnapshot* snapshot) {
    for (;;) {
        PushRead read = read_push(channel);
        if (read.kind == WsReadKind::TimedOut) {
            if (!events.send(Heartbeat{})) break;
            continue;
        }
        if (read.kind == WsReadKind::Binary) continue;
        if (read.kind != WsReadKind::Text) break;  // closed by the server, or a read error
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
    channel.socket->close();
}

DxTradeStreamer::DxTradeStreamer(PushChannel channel, std::shared_ptr<PushSnapshot> snapshot)
    : channel_(std::move(channel)), snapshot_(std::move(snapshot)) {}

Result<StreamStarted> DxTradeStreamer::start() && {
    if (started_ || !channel_.socket) return Error::websocket("the push channel was already started");
    started_ = true;
    channel_.socket->set_read_timeout(STREAM_READ_TIMEOUT);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    auto body = [channel = std::move(channel_), events = std::move(sender), snapshot = snapshot_]() mutable {
        stream_push_channel(channel, events, snapshot.get());
    };
    // Whatever escapes the reader ends the stream like a read error would:
    // the event channel closes when the thread's body (holding the sender)
    // goes.
    auto on_failure = [](const Error& error) {
        diagnostic_line(fmt::format("[ws] push reader stopped: {}", error.message()));
    };
    auto thread = start_guarded_thread("push-reader", std::move(body), std::move(on_failure));
    if (!thread.ok()) return thread.take_error();
    return StreamStarted{std::move(receiver), std::move(thread).value()};
}

}  // namespace quorvane::dxtrade
