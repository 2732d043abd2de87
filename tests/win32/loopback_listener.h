// A listening socket on 127.0.0.1 for the Windows test programs, that the system's table of listeners names
// with this process, under Wine too.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace testing_support {

// Wine keeps a socket in its server until the program uses it itself; its table of listeners names only
// processes that hold the socket, and gives process 0 for the others. One receive on the listener (without
// blocking; it fails at once) makes this process hold it. Windows names the owner in every case.
inline void hold_socket_in_this_process(SOCKET sock) {
  u_long non_blocking = 1;
  ioctlsocket(sock, FIONBIO, &non_blocking);
  char byte = 0;
  recv(sock, &byte, 1, 0);
  non_blocking = 0;
  ioctlsocket(sock, FIONBIO, &non_blocking);
}

// Listens on a port of 127.0.0.1 that the system picks; INVALID_SOCKET when it cannot.
inline SOCKET listen_on_loopback() {
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return sock;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(sock, 64) != 0) {
    closesocket(sock);
    return INVALID_SOCKET;
  }
  hold_socket_in_this_process(sock);
  return sock;
}

inline int port_of(SOCKET sock) {
  sockaddr_in addr{};
  int length = sizeof addr;
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

}  // namespace testing_support
