// Fuzz target for the opening of a TWS session: the input is everything the
// server sends from the moment the client connects (the version reply, then
// the next order id, the managed accounts, notices and whatever else), after
// which the server closes its end. The client connects to a listener on the
// loopback interface that lives as long as the process; each server end is
// closed with a reset, so no connection lingers in TIME_WAIT and thousands of
// inputs a second do not run out of ports.
//
// Checked besides "never crash, never hang": a handshake that succeeds
// agreed on a version this client speaks and keeps the bytes read past its
// end for the reader, and one that fails says why.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "ibkr/tws/handshake.h"
#include "ibkr/tws/socket.h"
#include "ibkr/tws/wire.h"

using namespace quorvane;
using namespace quorvane::tws;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tws_handshake_fuzz: %s\n", what);
    std::abort();
}

// The server's bytes must fit the socket buffers at once, since nothing
// reads them while they are written.
constexpr size_t MAX_INPUT = 64 * 1024;

struct Listener {
    int fd = -1;
    uint16_t port = 0;

    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            fail("cannot listen on the loopback interface");
        }
        port = ntohs(addr.sin_port);
    }
};

const Listener& listener() {
    static const Listener instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) return 0;
    auto connected = Socket::connect(Endpoint{"127.0.0.1", listener().port}, std::chrono::seconds(10),
                                     std::chrono::seconds(10));
    if (!connected.ok()) fail("cannot connect to the loopback listener");
    Socket client = std::move(*connected);
    const int server = ::accept4(listener().fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (server < 0) fail("accept failed");
    int buffer = static_cast<int>(4 * MAX_INPUT);
    ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::send(server, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) fail("the server's bytes did not fit the socket buffers");
        written += static_cast<size_t>(n);
    }
    ::shutdown(server, SHUT_WR);  // after its bytes the server is silent

    // The closed server end ends every read long before this.
    const auto deadline = Socket::Clock::now() + std::chrono::seconds(20);
    auto handshake = run_handshake(client, 7, deadline);
    if (handshake.ok()) {
        if (handshake->server_version < MIN_ACCEPTED_VERSION || handshake->server_version > MAX_ACCEPTED_VERSION) {
            fail("a handshake succeeded with a version outside the accepted range");
        }
        if (handshake->frames.buffered() > size) fail("more bytes kept than the server sent");
        for (const auto& account : handshake->managed_accounts) {
            if (account.empty()) fail("an empty managed account was kept");
        }
    } else if (handshake.error().message().empty()) {
        fail("a failed handshake without a reason");
    }
    // A reset, not a FIN: no TIME_WAIT on either end.
    const linger reset{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(server);
    return 0;
}
