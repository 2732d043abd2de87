// Linux only: the start lock as an abstract Unix socket. Its name lives in the kernel, not in the file
// system, and goes away with the last descriptor bound to it: at release, or when the process ends.
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "../os.h"
#include "../paths.h"

namespace lumenfold {

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)) {}

StartLock::~StartLock() {
  release();
}

bool StartLock::take() {
  if (held_) return true;
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a NUL byte and is as long as the length given says.
  std::memcpy(address.sun_path + 1, name_.data(), name_.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
  if (bind(sock, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    handle_ = sock;
    held_ = true;
    return true;
  }
  const bool taken_by_another = errno == EADDRINUSE;
  close(sock);
  return !taken_by_another;
}

void StartLock::release() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  held_ = false;
}

}  // namespace lumenfold
