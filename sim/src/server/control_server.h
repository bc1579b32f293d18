// The control listener: a line-based text socket on 127.0.0.1 through which
// a benchmark or a script steers a running simulator (see
// control_command.h for the commands). Each line gets one answer line from
// the handler, in order. Runs on the simulator's io_context; the Asio
// headers stay in control_server.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quorvane_sim/status.h"

namespace boost::asio {
class io_context;
}

namespace quorvane::sim {

class ControlServer {
public:
    // Called on the io_context's thread with one line (without its end);
    // returns the answer (without its end).
    using Handler = std::function<std::string(const std::string& line)>;

    ControlServer(boost::asio::io_context& io, Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port) and starts accepting. Call
    // before the io_context runs, or on its thread.
    Status listen(std::uint16_t port);
    std::uint16_t port() const;

    // Closes the listener and every connection. On the io_context's thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim
