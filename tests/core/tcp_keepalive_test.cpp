// Keep-alive on a connected loopback socket: the options the kernel uses to
// notice a peer that vanished are set as chosen.
#include "tcp_keepalive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

TEST(TcpKeepalive, ProbesAQuietConnectionWithTheChosenTiming) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(option(client, SOL_SOCKET, SO_KEEPALIVE), 0);  // off until asked for
    EXPECT_EQ(enable_tcp_keepalive(client), 0);
    EXPECT_NE(option(client, SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPIDLE), KEEPALIVE_IDLE.count());
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPINTVL), KEEPALIVE_INTERVAL.count());
    EXPECT_EQ(option(client, IPPROTO_TCP, TCP_KEEPCNT), KEEPALIVE_PROBES);

    EXPECT_NE(enable_tcp_keepalive(-1), 0);  // a bad descriptor reports its errno
    ::close(client);
    ::close(listener);
}

}  // namespace
}  // namespace quorvane
