// Who may be shown as the host: the rule for the sockets that take connections to a loopback port, for both
// builds. Each platform reads its system's table of listening sockets (listeners.cpp under linux/ and
// win32/) and tells whose each one is; the rule is decided here.
#pragma once

#include <vector>

namespace lumenfold {

// One listening TCP socket on the port asked about, as the system's table shows it.
struct ListeningSocket {
  // The local address in network order: 4 bytes for IPv4, 16 for IPv6.
  std::vector<unsigned char> address;
  // Its owner is the user or the system's administrator account (root; SYSTEM). False when the owner could
  // not be told.
  bool own = false;
};

// The loopback addresses that a connection to a name of this machine may go to: 127.0.0.1 (for 127.0.0.1 and
// 0.0.0.0), ::1 (for [::1]), or either: "localhost" resolves to both, and the engine may try them in either
// order.
enum class LoopbackName { kIpv4, kIpv6, kEither };

// Whether a socket bound to address takes connections made to name. 127.0.0.1: bound to 127.0.0.1, to the
// IPv4 wildcard, to the IPv6 wildcard (a dual-stack socket) or to 127.0.0.1 mapped into IPv6. ::1: bound to
// ::1 or to the IPv6 wildcard.
bool takes_loopback_connections(const std::vector<unsigned char>& address,
                                LoopbackName name = LoopbackName::kIpv4);

// True when at least one of the sockets takes connections to name and every one that does is own: where
// several could take the connection, any of them may get it.
bool loopback_listener_is_own(const std::vector<ListeningSocket>& sockets,
                              LoopbackName name = LoopbackName::kIpv4);

}  // namespace lumenfold
