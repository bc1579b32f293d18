// Applying decoded push messages: during connect straight to the AppState
// being built, afterwards as BrokerEvent values sent by the stream thread
// (DxTradeMessage::into_broker_events, declared in push_types.h).
#pragma once

#include "dxtrade/push_types.h"
#include "quorvane/state.h"

namespace quorvane::dxtrade {

// Computes the message's events and applies each, in order.
void apply_message(AppState& state, DxTradeMessage message);

}  // namespace quorvane::dxtrade
