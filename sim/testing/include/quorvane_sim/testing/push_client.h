// A small WebSocket client for tests of the simulator's push channel: it
// connects (ws or wss, with the cookies given), returns each text frame as
// it arrived (no Atmosphere decoding: the tests bring their own reader),
// writes text, and reports how the channel ended. Reads wait with a
// deadline and keep the stream usable when it passes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::sim::testing {

class TestPushClient {
public:
    TestPushClient();
    ~TestPushClient();
    TestPushClient(const TestPushClient&) = delete;
    TestPushClient& operator=(const TestPushClient&) = delete;

    // `base_url` as for the HTTP client; `target` e.g.
    // "/client/connector?X-Atmosphere-tracking-id=0&X-atmo-protocol=true".
    // Returns the transport's error text, empty on success; `status` gets the
    // HTTP status of a refused upgrade.
    std::string connect(const std::string& base_url, const std::string& target, const std::string& cookie_header,
                        const std::string& ca_file = {}, int* status = nullptr);

    // The next text frame, or nothing when `timeout` passed or the channel ended.
    std::optional<std::string> read_frame(std::chrono::milliseconds timeout);
    bool closed() const;                // the server closed the channel (or it failed)
    std::string close_reason() const;   // how it ended
    std::string send(const std::string& text);  // error text, empty on success
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::sim::testing
