/*
 * Turns on kernel keep-alive probing for a socket with the header's timing, so a silent dead peer
 * fails after about 60 + 5 × 10 = 110 seconds without traffic.
 */
#include "tcp_keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace quorvane {

int enable_tcp_keepalive(int fd) {
    const int on = 1;
    const int idle = static_cast<int>(KEEPALIVE_IDLE.count());
    const int interval = static_cast<int>(KEEPALIVE_INTERVAL.count());
    const int probes = KEEPALIVE_PROBES;
    // Stops at the first refused option and returns its errno; the options after it stay unset.
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return errno;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) return errno;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) return errno;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) return errno;
    return 0;
}

}  // namespace quorvane
