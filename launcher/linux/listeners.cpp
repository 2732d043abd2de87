// Linux only: the owner of a loopback listener, read from /proc/net/tcp and /proc/net/tcp6.
#include "listeners.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../os.h"

namespace lumenfold {

namespace {

constexpr unsigned kListenState = 0x0A;
constexpr unsigned kRoot = 0;

// The kernel prints an address as its 32-bit words in memory order, each as the hexadecimal of the word read
// natively: 8 digits for IPv4, 32 for IPv6. Gives the words, or nothing for any other text.
std::vector<std::uint32_t> address_words(const char* hex) {
  const size_t length = std::strlen(hex);
  if (length != 8 && length != 32) return {};
  std::vector<std::uint32_t> words;
  for (size_t at = 0; at < length; at += 8) {
    char word[9] = {};
    std::memcpy(word, hex + at, 8);
    words.push_back(static_cast<std::uint32_t>(std::strtoul(word, nullptr, 16)));
  }
  return words;
}

// Whether a socket bound to this address takes connections made to 127.0.0.1.
bool takes_loopback_connections(const std::vector<std::uint32_t>& words) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (words.size() == 1) return words[0] == loopback || words[0] == 0;
  if (words.size() == 4 && words[0] == 0 && words[1] == 0) {
    if (words[2] == 0 && words[3] == 0) return true;           // ::
    return words[2] == htonl(0xFFFF) && words[3] == loopback;  // ::ffff:127.0.0.1
  }
  return false;
}

}  // namespace

bool loopback_listener_is_own(const std::vector<std::string>& tables, int port, unsigned user) {
  bool found = false;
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
      if (!takes_loopback_connections(address_words(local))) continue;
      if (owner != user && owner != kRoot) {
        std::fclose(file);
        return false;
      }
      found = true;
    }
    std::fclose(file);
  }
  return found;
}

bool listener_is_own(int port) {
  return loopback_listener_is_own({"/proc/net/tcp", "/proc/net/tcp6"}, port, getuid());
}

}  // namespace lumenfold
