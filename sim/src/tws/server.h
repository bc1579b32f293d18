// The network side of the simulated TWS: a listener on 127.0.0.1 whose
// connections carry raw bytes to and from the front, and that can go away
// for a while as a restarting TWS does. Runs on the simulator's io_context;
// the Asio headers stay in server.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "market/settle.h"
#include "quorvane_sim/inspection_log.h"
#include "quorvane_sim/sim_options.h"
#include "quorvane_sim/status.h"

namespace boost::asio {
class io_context;
}

namespace quorvane::sim::tws {

class TwsFront;

class TwsServer {
public:
    TwsServer(boost::asio::io_context& io, TwsFront& front, InspectionLog& log);
    ~TwsServer();
    TwsServer(const TwsServer&) = delete;
    TwsServer& operator=(const TwsServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port) and starts accepting. Call
    // before the io_context runs, or on its thread.
    Status listen(std::uint16_t port);
    std::uint16_t port() const;

    // A restart: cuts every connection and stops listening, so that a
    // connect is refused, then listens on the same port again after
    // `plan.down` ("tws_down" and "tws_up" in the log). The front, and with
    // it the book, lives on; the plan's orders end while it is down. A
    // restart while down starts the wait anew. With TwsFaults::restart_after
    // set, one runs that long after the first connection was accepted. On
    // the io_context's thread.
    // Returns the orders ended while down.
    Settlement restart(const TwsRestart& plan);
    // False while a restart keeps the port closed.
    bool accepting() const;

    // Closes the listener and every connection. On the io_context's thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim::tws
