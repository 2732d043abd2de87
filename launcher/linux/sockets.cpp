// Linux only: the readiness probe, a connection that is given kProbeMilliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "../os.h"
#include "close_requests.h"

namespace lumenfold {

SocketsSession::SocketsSession() = default;
SocketsSession::~SocketsSession() = default;

namespace {

// Waits until the connection in progress on sock is made or refused, kProbeMilliseconds at most, or until a
// termination signal arrives.
bool connected_in_time(int sock) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= kProbeMilliseconds || termination_signal()) return false;
    pollfd waits[2] = {{sock, POLLOUT, 0}, {termination_signal_fd(), POLLIN, 0}};
    const int ready =
        poll(waits, termination_signal_fd() < 0 ? 1 : 2, static_cast<int>(kProbeMilliseconds - spent));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && waits[0].revents) {
      int error = 0;
      socklen_t size = sizeof error;
      return getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
}

}  // namespace

bool port_open(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (sock < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                  (errno == EINPROGRESS && connected_in_time(sock));
  close(sock);
  return ok;
}

}  // namespace lumenfold
