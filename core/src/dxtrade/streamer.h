// DxTradeStreamer: the BrokerStreamer of a DXtrade session. start() hands
// the push channel to one thread that reads it for the rest of the session
// and sends every decoded message's broker events, in order, on an
// unbounded channel.
//
// The thread wakes at least every STREAM_READ_TIMEOUT (5 s) without data to
// send a Heartbeat, so it notices a receiver that has gone, and watches the
// channel's liveness (PushLiveness): no frame at all for two announced
// heartbeat intervals plus a grace period means a dead channel. It ends,
// with a close frame, when the channel is dead, the server closes it, a
// read fails, or the receiver is gone; except in the last case its last
// event is StreamLost with the reason. Nothing it does can throw past it,
// and the event channel closes when it ends. It writes nothing else on the
// socket (the platform's own client sends no heartbeat either).
#pragma once

#include <memory>

#include "dxtrade/liveness.h"
#include "dxtrade/push_channel.h"
#include "dxtrade/push_snapshot.h"
#include "quorvane/broker.h"
#include "quorvane/channel.h"

namespace quorvane::dxtrade {

// The reasons a stream gives in its StreamLost.
inline constexpr std::string_view CLOSED_BY_PLATFORM = "push channel closed by the platform";
// "push channel error: {}" with the error's text.
std::string push_channel_error(std::string_view what);

class DxTradeStreamer final : public BrokerStreamer {
public:
    // snapshot: also fed with every order and position list (may be null).
    // timing: the liveness rule's default interval and grace (tests shorten
    // them).
    DxTradeStreamer(PushChannel channel, std::shared_ptr<PushSnapshot> snapshot, LivenessTiming timing = {});

    Result<StreamStarted> start() && override;

private:
    PushChannel channel_;
    std::shared_ptr<PushSnapshot> snapshot_;
    LivenessTiming timing_;
    bool started_ = false;
};

// The stream thread's loop, on the calling thread: reads `channel` until it
// ends, is found dead, or `events` has no receiver, then closes it.
void stream_push_channel(PushChannel& channel, const Sender<BrokerEvent>& events, PushSnapshot* snapshot,
                         LivenessTiming timing = {});

}  // namespace quorvane::dxtrade
