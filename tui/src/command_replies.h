// The main thread's side of broker commands: handing a command to the
// session (with the screen saying what is in flight) and writing a reply's
// outcome where the trader looks for it — the status line, or the order
// form's message line for orders sent from the form.
#pragma once

#include "app.h"
#include "command.h"

namespace quorvane::tui {

// Queues `command` on the session's worker and shows it as in flight.
// REQUIRES: app.session() is present.
void submit_command(App& app, Command command);

// Applies one reply: the status texts of each command's outcome, and the
// data a refresh brought (orders to the order log first).
void reduce_reply(App& app, Command reply);

}  // namespace quorvane::tui
