// Windows only: Windows Sockets, and the readiness probe, a connection that is given kProbeMilliseconds.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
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

namespace {

// Windows answers a connect to a closed port with a refusal only after about two seconds: its stack sends
// the SYN again after each RST. Without SYN retransmissions the refusal comes at once. Windows 8 and later
// know this option; older systems and Wine may refuse it, and then the probe works as before.
void refuse_closed_ports_at_once(SOCKET sock) {
  TCP_INITIAL_RTO_PARAMETERS parameters{TCP_INITIAL_RTO_DEFAULT_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  WSAIoctl(sock, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr,
           nullptr);
}

}  // namespace

bool port_open(int port) {
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return false;
  refuse_closed_ports_at_once(sock);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // Non-blocking, so that a listener that never accepts is not waited for longer than kProbeMilliseconds.
  u_long non_blocking = 1;
  ioctlsocket(sock, FIONBIO, &non_blocking);
  bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock, &writable);
    FD_SET(sock, &failed);
    timeval limit{0, kProbeMilliseconds * 1000};
    ok = select(0, nullptr, &writable, &failed, &limit) == 1 && FD_ISSET(sock, &writable);
  }
  closesocket(sock);
  return ok;
}

}  // namespace lumenfold
