// Windows only: Windows Sockets, and the readiness probe on a plain blocking socket.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "../os.h"

namespace lumenfold {

SocketsSession::SocketsSession() {
  WSADATA wsa{};
  // Without sockets every probe fails, and the run ends in the message that fits.
  WSAStartup(0x0202, &wsa);
}

SocketsSession::~SocketsSession() {
  WSACleanup();
}

bool port_open(int port) {
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  closesocket(sock);
  return ok;
}

}  // namespace lumenfold
