// Linux only: the start lock and the one launcher of an install directory, as abstract Unix sockets. Their
// names live in the kernel, not in the file system, and go away with the last descriptor bound to them: at
// release, or when the process ends. Any local user may bind any abstract name, so a name that is taken
// counts only when the socket's holder, as the kernel reports it, is this user.
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "../os.h"
#include "../paths.h"

namespace lumenfold {

namespace {

struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// An abstract name starts with a NUL byte and is as long as the length given says. The user's id is part of
// it, so that users who share a machine never meet by accident.
AbstractAddress abstract_address(const std::string& name) {
  const std::string full = name + "-" + std::to_string(getuid());
  AbstractAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path + 1, full.data(), full.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  return result;
}

// Connects to this user's holder of the name: the connected socket, or -1 when nobody of this user holds
// it. flags are added to the socket's type.
int connect_to_holder(const std::string& name, int flags = 0) {
  const AbstractAddress at = abstract_address(name);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (sock < 0) return -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&at.address), at.length) == 0 &&
      getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid())
    return sock;
  close(sock);
  return -1;
}

enum class Holder { kNone, kThisUser, kSomeoneElse };

// Binds and listens on the name: the descriptor, or -1 with who holds the name instead. A holder that does
// not take connections, or whose credentials cannot be read, is not this user's launcher.
int bind_name(const std::string& name, Holder& holder) {
  const AbstractAddress at = abstract_address(name);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) {
    holder = Holder::kNone;
    return -1;
  }
  if (bind(sock, reinterpret_cast<const sockaddr*>(&at.address), at.length) == 0 &&
      listen(sock, SOMAXCONN) == 0) {
    holder = Holder::kNone;
    return sock;
  }
  const bool taken = errno == EADDRINUSE;
  close(sock);
  holder = Holder::kNone;
  if (!taken) return -1;
  // Without waiting: a holder whose backlog is full is not one that can be told.
  const int probe = connect_to_holder(name, SOCK_NONBLOCK);
  holder = probe >= 0 ? Holder::kThisUser : Holder::kSomeoneElse;
  if (probe >= 0) close(probe);
  return -1;
}

}  // namespace

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)), handle_(-1) {}

StartLock::~StartLock() {
  release();
}

bool StartLock::take() {
  if (held_) return true;
  Holder holder;
  handle_ = bind_name(name_, holder);
  held_ = handle_ >= 0;
  return held_ || holder != Holder::kThisUser;
}

void StartLock::release() {
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
  held_ = false;
}

Instance::Instance(const PathString& dir) : name_(lock_name("instance", dir)), handle_(-1) {}

Instance::~Instance() {
  release();
}

// The running launcher answers each request with one byte once it has seen it. A launcher that is ending
// closes the name without answering: this launch then tries again, and may become the one.
bool Instance::claim() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (handle_ >= 0) return true;
    Holder holder;
    handle_ = bind_name(name_, holder);
    if (handle_ >= 0 || holder != Holder::kThisUser) return true;
    const int sock = connect_to_holder(name_);
    if (sock < 0) continue;
    const char ask = 'p';
    char answer = 0;
    timeval patience{5, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ssize_t got = -1;
    if (send(sock, &ask, 1, MSG_NOSIGNAL) == 1)
      while ((got = recv(sock, &answer, 1, 0)) < 0 && errno == EINTR) {
      }
    close(sock);
    // An answer, or a launcher too busy to answer in time (a message on screen): it is there, and shows
    // itself when it can.
    if (got == 1 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return false;
  }
  return true;
}

bool Instance::show_requested() {
  if (handle_ < 0) return false;
  bool requested = false;
  for (;;) {
    const int peer = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return requested;
    char ask = 0;
    timeval patience{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (recv(peer, &ask, 1, 0) == 1 && getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        credentials.uid == getuid()) {
      requested = true;
      (void)!send(peer, &ask, 1, MSG_NOSIGNAL);
    }
    close(peer);
  }
}

void Instance::release() {
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
}

}  // namespace lumenfold
