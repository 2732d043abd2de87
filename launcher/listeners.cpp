#include "listeners.h"

#include <algorithm>

namespace lumenfold {

bool takes_loopback_connections(const std::vector<unsigned char>& address) {
  static const std::vector<unsigned char> loopback{127, 0, 0, 1}, any4(4, 0), any6(16, 0),
      mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  return address == loopback || address == any4 || address == any6 || address == mapped_loopback;
}

bool loopback_listener_is_own(const std::vector<ListeningSocket>& sockets) {
  bool found = false;
  for (const ListeningSocket& socket : sockets) {
    if (!takes_loopback_connections(socket.address)) continue;
    if (!socket.own) return false;
    found = true;
  }
  return found;
}

}  // namespace lumenfold
