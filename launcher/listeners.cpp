/*
 * Matches raw address bytes to find which listening sockets could receive a loopback connection,
 * then lets a single foreign one among them veto the port.
 */
#include "listeners.h"

#include <algorithm>

namespace lumenfold {

bool takes_loopback_connections(const std::vector<unsigned char>& address, LoopbackName name) {
  static const std::vector<unsigned char> loopback{127, 0, 0, 1}, any4(4, 0), any6(16, 0),
      mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1},
      loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Vector equality compares lengths too, so the 4-byte and 16-byte wildcards stay distinct though
  // both are all zeros.
  const bool ipv4 = address == loopback || address == any4 || address == any6 || address == mapped_loopback;
  const bool ipv6 = address == loopback6 || address == any6;
  switch (name) {
    case LoopbackName::kIpv4:
      return ipv4;
    case LoopbackName::kIpv6:
      return ipv6;
    case LoopbackName::kEither:
      return ipv4 || ipv6;
  }
  return false;
}

bool loopback_listener_is_own(const std::vector<ListeningSocket>& sockets, LoopbackName name) {
  bool found = false;
  for (const ListeningSocket& socket : sockets) {
    if (!takes_loopback_connections(socket.address, name)) continue;
    if (!socket.own) return false;
    found = true;
  }
  // Still false for an empty list or when no socket matched.
  return found;
}

}  // namespace lumenfold
