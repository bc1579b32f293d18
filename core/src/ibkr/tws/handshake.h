// The opening of a TWS API session on a connected socket: the "API\0"
// prefix with the offered version range, the server's version reply (a
// version outside MIN_ACCEPTED_VERSION..MAX_ACCEPTED_VERSION is refused),
// START_API with the client id, then the wait until both the next valid
// order id and the managed accounts have arrived, in either order. Other
// messages that come meanwhile (data farm notices, open orders TWS sends on
// its own) are read past.
//
// Failure texts say what went wrong in words the connector's hints look
// for: a peer that closes or resets the socket during the handshake gives
// "connection reset by TWS during the handshake ...".
#pragma once

#include <string>
#include <vector>

#include "ibkr/tws/frame.h"
#include "ibkr/tws/socket.h"
#include "quorvane/result.h"

namespace quorvane::tws {

struct Handshake {
    int server_version = 0;
    std::string connection_time;  // as TWS wrote it, e.g. "20230405 22:20:39 PST"
    int next_valid_id = 0;
    std::vector<std::string> managed_accounts;
    FrameReader frames;  // holds whatever was read past the end of the handshake
};

// Everything must be done by `deadline`.
Result<Handshake> run_handshake(Socket& socket, int client_id, Socket::Clock::time_point deadline);

}  // namespace quorvane::tws
