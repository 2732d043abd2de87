// Linux only: who owns the socket that takes connections to a loopback port, from the kernel's socket tables.
#pragma once

#include <string>
#include <vector>

#include "../listeners.h"

namespace lumenfold {

// True when the tables (files in the format of /proc/net/tcp and /proc/net/tcp6) show at least one socket
// listening for connections to name's port, and every such socket belongs to user or to root (the rule of
// ../listeners.h). A table that cannot be read shows nothing.
bool loopback_listener_is_own(const std::vector<std::string>& tables, int port, unsigned user,
                              LoopbackName name = LoopbackName::kIpv4);

}  // namespace lumenfold
