// DxTradeStreamer: the BrokerStreamer of a DXtrade session. start() hands
// the push channel to one thread that reads it for the rest of the session
// and sends every decoded message's broker events, in order, on an
// unbounded channel; a read that times out (5 s) sends a Heartbeat so the
// thread notices a receiver that has gone. The thread ends, with a close
// frame, when the server closes the channel, a read fails, or the receiver
// is gone; nothing it does can throw past it, and the event channel closes
// when it ends.
#pragma once

#include <memory>

#include "dxtrade/push_channel.h"
#include "dxtrade/push_snapshot.h"
#include "quorvane/broker.h"
#include "quorvane/channel.h"

namespace quorvane::dxtrade {

class DxTradeStreamer final : public BrokerStreamer {
public:
    // snapshot: also fed with every order and position list (may be null).
    DxTradeStreamer(PushChannel channel, std::shared_ptr<PushSnapshot> snapshot);

    Result<StreamStarted> start() && override;

private:
    PushChannel channel_;
    std::shared_ptr<PushSnapshot> snapshot_;
    bool started_ = false;
};

// The stream thread's loop, on the calling thread: reads `channel` until it
// ends or `events` has no receiver, then closes it.
void stream_push_channel(PushChannel& channel, const Sender<BrokerEvent>& events, PushSnapshot* snapshot);

}  // namespace quorvane::dxtrade
