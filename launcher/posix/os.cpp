// POSIX only: the executable's directory, sockets, pauses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "../discovery.h"
#include "../os.h"

namespace lumenfold {

PathString exe_dir() {
  std::error_code error;
  // read_symlink grows its buffer until the whole target fits.
  return parent_directory(std::filesystem::read_symlink("/proc/self/exe", error).native());
}

SocketsSession::SocketsSession() = default;
SocketsSession::~SocketsSession() = default;

bool port_open(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (sock < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return ok;
}

void pause_milliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace lumenfold
