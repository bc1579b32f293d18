// The network side of the DXtrade platform: a listener on 127.0.0.1 that
// speaks HTTP/1.1 with keep-alive (over TLS when a certificate is given) and
// upgrades /client/connector to a WebSocket. It turns requests into plain
// HttpRequest values for the platform and gives it push channels; the
// platform decides everything else. Runs on the simulator's io_context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quorvane_sim/status.h"

namespace boost::asio {
class io_context;
}

namespace quorvane::sim {

class DxtradePlatform;

class DxtradeServer {
public:
    DxtradeServer(boost::asio::io_context& io, DxtradePlatform& platform);
    ~DxtradeServer();
    DxtradeServer(const DxtradeServer&) = delete;
    DxtradeServer& operator=(const DxtradeServer&) = delete;

    // Loads the certificate chain and key when both are given (HTTPS and
    // WSS), binds 127.0.0.1:`port` (0: a free port) and starts accepting.
    // Call before the io_context runs, or on its thread.
    Status listen(std::uint16_t port, const std::string& cert_file, const std::string& key_file);
    std::uint16_t port() const;
    bool tls() const;
    // TCP connections accepted since the start (push channels included).
    std::uint64_t connections_accepted() const;

    // Closes the listener and every open connection. On the io_context's thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim
