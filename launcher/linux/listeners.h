// Linux only: who owns the socket that takes connections to a loopback port, from the kernel's socket tables.
#pragma once

#include <string>
#include <vector>

#include "../listeners.h"

namespace lumenfold {

// The sockets that the tables (files in the format of /proc/net/tcp and /proc/net/tcp6) show listening on
// port, each owned or not by user or root, for the rule of ../listeners.h. A table that cannot be read shows
// nothing.
std::vector<ListeningSocket> listening_sockets(const std::vector<std::string>& tables, int port,
                                               unsigned user);

}  // namespace lumenfold
