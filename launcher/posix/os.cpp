// POSIX only: the executable's directory, sockets, pauses.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "../discovery.h"
#include "../os.h"
#include "../paths.h"

namespace lumenfold {

namespace {

PathString read_exe_link() {
  // The link's target may be any length: grow the buffer until it fits.
  std::string path(256, '\0');
  for (;;) {
    // readlink cuts a long target without an error and adds no terminator, so a full buffer may
    // hold only part of it: a target of exactly 256 bytes takes a second pass with 512.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return PathString();
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

PathString exe_path() {
  // Read once, on the first call; a failed read is kept too, as an empty path.
  static const PathString path = read_exe_link();
  return path;
}

PathString exe_dir() {
  return parent_directory(exe_path());
}

std::FILE* open_for_reading(const PathString& path) {
  // The "e" closes the file on exec, so a program started meanwhile does not inherit it.
  return std::fopen(path.c_str(), "rbe");
}

bool path_exists(const PathString& path) {
  // stat follows links: a dangling one counts as absent, a directory as present.
  struct stat status;
  return stat(path.c_str(), &status) == 0;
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
  // Succeeds only if something accepts TCP on the IPv4 loopback address.
  const bool ok = connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return ok;
}

void pause_milliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal ends the sleep early with the unslept time in left, so the loop sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace lumenfold
