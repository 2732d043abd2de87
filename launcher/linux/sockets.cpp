// Linux only: the readiness probe on a plain blocking socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "../os.h"

namespace lumenfold {

SocketsSession::SocketsSession() = default;
SocketsSession::~SocketsSession() = default;

bool port_open(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (sock < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return ok;
}

}  // namespace lumenfold
