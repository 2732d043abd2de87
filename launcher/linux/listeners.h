// Linux only: who owns the socket that takes connections to a loopback port, from the kernel's socket tables.
#pragma once

#include <string>
#include <vector>

namespace lumenfold {

// True when the tables (files in the format of /proc/net/tcp and /proc/net/tcp6) show at least one socket
// listening for connections to 127.0.0.1:port, and every such socket belongs to user or to root. A socket
// listens for them when it is bound to that port on 127.0.0.1, on the IPv4 wildcard, on the IPv6 wildcard
// or on 127.0.0.1 mapped into IPv6. A table that cannot be read shows nothing.
bool loopback_listener_is_own(const std::vector<std::string>& tables, int port, unsigned user);

}  // namespace lumenfold
