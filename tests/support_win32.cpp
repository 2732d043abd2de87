/*
 * Implements the listener and port helpers with Winsock. A global object starts the library before
 * main and cleans it up at exit, so no test has to do it. Listener gets its socket from
 * listen_on_loopback, while closed_port binds one without listening, notes its port and closes it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "support.h"
#include "win32/loopback_listener.h"

namespace testing_support {

namespace {

// The tests use sockets from their first line on.
struct WinsockForTests {
  WinsockForTests() {
    WSADATA wsa{};
    WSAStartup(0x0202, &wsa);
  }
  ~WinsockForTests() { WSACleanup(); }
} winsock_for_tests;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

SOCKET bound_socket() {
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = loopback(0);
  if (sock == INVALID_SOCKET || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
  return sock;
}

}  // namespace

Listener::Listener() {
  const SOCKET sock = listen_on_loopback();
  if (sock == INVALID_SOCKET) throw std::runtime_error("cannot listen on a loopback socket");
  // The shared header stores the handle as long long to stay free of Winsock types; later uses
  // cast it back to SOCKET.
  socket_ = static_cast<long long>(sock);
  port_ = port_of(sock);
}

Listener::~Listener() {
  closesocket(static_cast<SOCKET>(socket_));
}

std::string Listener::accept_and_read() {
  const SOCKET peer = accept(static_cast<SOCKET>(socket_), nullptr, nullptr);
  std::string received;
  char buffer[256];
  int count;
  // recv returns 0 when the peer closes and a negative value on an error; either ends the loop,
  // and what arrived before is returned.
  while ((count = recv(peer, buffer, sizeof buffer, 0)) > 0)
    received.append(buffer, static_cast<size_t>(count));
  closesocket(peer);
  return received;
}

int closed_port() {
  const SOCKET sock = bound_socket();
  const int port = port_of(sock);
  closesocket(sock);
  return port;
}

}  // namespace testing_support
