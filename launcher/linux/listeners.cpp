// Linux only: the owner of a loopback listener, read from /proc/net/tcp and /proc/net/tcp6.
#include "listeners.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../listeners.h"
#include "../os.h"

namespace lumenfold {

namespace {

constexpr unsigned kListenState = 0x0A;
constexpr unsigned kRoot = 0;

// The kernel prints an address as its 32-bit words in memory order, each as the hexadecimal of the word read
// natively: 8 digits for IPv4, 32 for IPv6. Gives the address's bytes in network order, or nothing for any
// other text.
std::vector<unsigned char> address_bytes(const char* hex) {
  const size_t length = std::strlen(hex);
  if (length != 8 && length != 32) return {};
  std::vector<unsigned char> bytes;
  for (size_t at = 0; at < length; at += 8) {
    char digits[9] = {};
    std::memcpy(digits, hex + at, 8);
    const auto word = static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 16));
    unsigned char in_memory[4];
    std::memcpy(in_memory, &word, 4);
    bytes.insert(bytes.end(), in_memory, in_memory + 4);
  }
  return bytes;
}

}  // namespace

std::vector<ListeningSocket> listening_sockets(const std::vector<std::string>& tables, int port,
                                               unsigned user) {
  std::vector<ListeningSocket> sockets;
  for (const std::string& table : tables) {
    std::FILE* file = std::fopen(table.c_str(), "re");
    if (!file) continue;
    char line[512];
    // The first line names the columns.
    const bool has_header = std::fgets(line, sizeof line, file) != nullptr;
    while (has_header && std::fgets(line, sizeof line, file)) {
      // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
      char local[33] = {};
      unsigned local_port = 0;
      unsigned state = 0;
      unsigned owner = 0;
      if (std::sscanf(line, " %*u: %32[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x %*x:%*x %*x:%*x %*x %u", local,
                      &local_port, &state, &owner) != 4)
        continue;
      if (state != kListenState || local_port != static_cast<unsigned>(port)) continue;
      sockets.push_back({address_bytes(local), owner == user || owner == kRoot});
    }
    std::fclose(file);
  }
  return sockets;
}

bool listener_is_own(int port, LoopbackName name) {
  return loopback_listener_is_own(listening_sockets({"/proc/net/tcp", "/proc/net/tcp6"}, port, getuid()),
                                  name);
}

}  // namespace lumenfold
