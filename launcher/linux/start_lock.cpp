// Linux only: the start lock and the one launcher of an install directory. Where the user has a runtime
// folder, $XDG_RUNTIME_DIR (the user's own, mode 0700, as a desktop session makes it), each is a file there
// locked with flock, and the one launcher listens on a socket beside it: no other user can make, lock or
// reach either. Without that folder they are abstract Unix sockets: their names live in the kernel and go
// away with the last descriptor bound to them. Any local user may bind any abstract name, so a name that is
// taken counts only when the socket's holder, as the kernel reports it, is this user. Either way the holder
// reads a peer's credentials as it accepts, closes a stranger's connection at once, and never waits on a
// peer.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "../os.h"
#include "../paths.h"

namespace lumenfold {

namespace {

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// An abstract name starts with a NUL byte and is as long as the length given says. The user's id is part of
// it, so that users who share a machine never meet by accident.
SocketAddress abstract_address(const std::string& name) {
  const std::string full = name + "-" + std::to_string(getuid());
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path + 1, full.data(), full.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  return result;
}

SocketAddress path_address(const std::string& path) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

// The user's runtime folder when it is a folder (not a link to one), belongs to the user and lets nobody else
// in; otherwise empty. Only then does a file or socket in it belong to the user alone. Without
// $XDG_RUNTIME_DIR (a launch from ssh, cron or sudo) it is the folder that the login manager makes for the
// user's sessions, /run/user/UID, when there is one: launches from a desktop and from elsewhere then meet in
// the same place.
std::string private_runtime_folder() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = set ? set : "/run/user/" + std::to_string(getuid());
  struct stat facts {};
  if (folder.empty() || folder[0] != '/' || lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) ||
      facts.st_uid != getuid() || (facts.st_mode & 077) != 0)
    return std::string();
  return folder;
}

// The path of name's file of the given kind in the user's runtime folder, or empty where there is none or a
// socket's path would not fit its address.
std::string runtime_path(const std::string& name, const char* suffix) {
  const std::string folder = private_runtime_folder();
  if (folder.empty()) return std::string();
  const std::string path = join_path(folder, name + suffix);
  return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

// Locks the file at path for this process: its descriptor, or -1 when another holder has it (or it cannot be
// made). The lock goes with the descriptor, however the process ends.
int lock_file(const std::string& path) {
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return -1;
  if (flock(file, LOCK_EX | LOCK_NB) == 0) return file;
  close(file);
  return -1;
}

// Connects to this user's holder at address: the connected socket, or -1 when nobody of this user listens
// there. flags are added to the socket's type.
int connect_to_holder(const SocketAddress& at, int flags = 0) {
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (sock < 0) return -1;
  // A holder whose backlog is full does not keep a blocking connect waiting for ever.
  timeval patience{5, 0};
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&at.address), at.length) == 0 &&
      getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid())
    return sock;
  close(sock);
  return -1;
}

// A listening socket at address, never blocking: its descriptor, or -1.
int listen_at(const SocketAddress& at) {
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return -1;
  if (bind(sock, reinterpret_cast<const sockaddr*>(&at.address), at.length) == 0 &&
      listen(sock, SOMAXCONN) == 0)
    return sock;
  // The caller reads why from errno.
  const int error = errno;
  close(sock);
  errno = error;
  return -1;
}

enum class Holder { kNone, kThisUser, kSomeoneElse };

// Binds and listens on the abstract name: the descriptor, or -1 with who holds the name instead. A holder
// that does not take connections, or whose credentials cannot be read, is not this user's launcher.
int bind_abstract_name(const std::string& name, Holder& holder) {
  holder = Holder::kNone;
  const int sock = listen_at(abstract_address(name));
  if (sock >= 0 || errno != EADDRINUSE) return sock;
  // Without waiting: a holder whose backlog is full is not one that can be told.
  const int probe = connect_to_holder(abstract_address(name), SOCK_NONBLOCK);
  holder = probe >= 0 ? Holder::kThisUser : Holder::kSomeoneElse;
  if (probe >= 0) close(probe);
  return -1;
}

// The longest activation token passed on; tokens are short (a UUID, or a host name, a number and a time).
constexpr std::size_t kLongestToken = 512;

// A token as the desktop gives it: printable ASCII without spaces, of a sane length; anything else is none.
bool is_token(const std::string& token) {
  if (token.empty() || token.size() > kLongestToken) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The token that the user's desktop gave this launch to raise a window with: Wayland's, else the X11 startup
// notification's, which is the same thing under another name on desktops that set both.
std::string activation_token_of_this_launch() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* token = std::getenv(name);
    if (token && is_token(token)) return token;
  }
  return std::string();
}

// Asks the holder at address to show itself: 'p', the activation token and a newline, in one write, so that
// the holder reads all of it at once when any of it is there. True when the holder is there: it answered, or
// is too busy to answer in time (a message on screen) and shows itself when it can. False when nobody of this
// user listens there, or the holder closed the connection unanswered as it ends.
bool ask_holder_to_show(const SocketAddress& at) {
  const int sock = connect_to_holder(at);
  if (sock < 0) return false;
  const std::string ask = "p" + activation_token_of_this_launch() + "\n";
  char answer = 0;
  timeval patience{5, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ssize_t got = -1;
  if (send(sock, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size()))
    while ((got = recv(sock, &answer, 1, 0)) < 0 && errno == EINTR) {
    }
  const int error = errno;
  close(sock);
  return got == 1 || (got < 0 && (error == EAGAIN || error == EWOULDBLOCK));
}

}  // namespace

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)), handle_(-1) {}

StartLock::~StartLock() {
  release();
}

bool StartLock::take() {
  if (held_) return true;
  const std::string path = runtime_path(name_, ".lock");
  if (!path.empty()) {
    handle_ = lock_file(path);
    held_ = handle_ >= 0;
    return held_;
  }
  Holder holder;
  handle_ = bind_abstract_name(name_, holder);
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
// closes its socket without answering: this launch then tries again, and may become the one. In the runtime
// folder the locked file says who the one is; its socket comes a moment after the lock, so a launch that
// finds the lock held but nobody listening yet tries again a little later.
bool Instance::claim() {
  const std::string lock_path = runtime_path(name_, ".lock");
  const std::string socket_path = runtime_path(name_, ".socket");
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (handle_ >= 0 || lock_file_ >= 0) return true;
    if (!lock_path.empty() && !socket_path.empty()) {
      lock_file_ = lock_file(lock_path);
      if (lock_file_ >= 0) {
        // The lock is this launcher's: a socket left there by a launcher that died is stale.
        unlink(socket_path.c_str());
        handle_ = listen_at(path_address(socket_path));
        if (handle_ >= 0) socket_path_ = socket_path;
        return true;
      }
      if (ask_holder_to_show(path_address(socket_path))) return false;
      pause_milliseconds(10);
      continue;
    }
    Holder holder;
    handle_ = bind_abstract_name(name_, holder);
    if (handle_ >= 0 || holder != Holder::kThisUser) return true;
    if (ask_holder_to_show(abstract_address(name_))) return false;
  }
  return true;
}

// Credentials are read as a connection is accepted, without waiting for it to send anything: anybody else's
// connection is closed at once. A connection of this user is a request; what it sends is read without
// waiting, at this look or a later one, and it is answered once its line has come, it has closed its side, or
// it has had its looks (a launcher of an earlier version sends 'p' alone and waits for the answer).
std::optional<ShowRequest> Instance::show_requested() {
  if (handle_ < 0) return std::nullopt;
  for (;;) {
    const int peer = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) break;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid())
      askers_.push_back({peer, std::string(), 4});
    else
      close(peer);
  }
  std::optional<ShowRequest> request;
  for (auto asker = askers_.begin(); asker != askers_.end();) {
    char bytes[kLongestToken + 2];
    ssize_t got = 0;
    while ((got = recv(asker->socket, bytes, sizeof bytes, MSG_DONTWAIT)) > 0 &&
           asker->sent.size() <= kLongestToken + 1)
      asker->sent.append(bytes, static_cast<std::size_t>(got));
    const std::size_t line_end = asker->sent.find('\n');
    if (line_end == std::string::npos && got != 0 && asker->sent.size() <= kLongestToken + 1 &&
        --asker->looks_left > 0) {
      ++asker;
      continue;
    }
    if (!asker->sent.empty() && asker->sent[0] == 'p') {
      const std::string token = asker->sent.substr(1, line_end == std::string::npos ? 0 : line_end - 1);
      request = ShowRequest{is_token(token) ? token : std::string()};
      const char answer = 'p';
      (void)!send(asker->socket, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(asker->socket);
    asker = askers_.erase(asker);
  }
  return request;
}

// The socket's path goes first, while this launcher still holds the lock, so that no later launch reaches a
// socket that nobody will answer.
void Instance::release() {
  for (const Asker& asker : askers_) close(asker.socket);
  askers_.clear();
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  socket_path_.clear();
  if (handle_ >= 0) close(handle_);
  handle_ = -1;
  if (lock_file_ >= 0) close(lock_file_);
  lock_file_ = -1;
}

}  // namespace lumenfold
