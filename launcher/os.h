// Everything each platform implements for the portable launcher, in one place. The Linux build fills it in
// under linux/, the Windows build under win32/, each in the file named beside the group.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

namespace lumenfold {

// --- The executable and its files (os.cpp) ---

// The full path of the launcher's own executable, however long; empty when the system cannot tell. Asked of
// the system once; later calls give the same answer.
PathString exe_path();

// The file at path opened for reading bytes, or null. Nothing else is done to it.
std::FILE* open_for_reading(const PathString& path);

// True when the file system reports anything at path. A path whose status cannot be determined (access
// denied, say) counts as absent.
bool path_exists(const PathString& path);

// Sleeps the calling thread.
void pause_milliseconds(int milliseconds);

// --- Sockets (sockets.cpp) ---

// Keeps the platform's sockets started for as long as it lives (Windows Sockets 2.2; nothing on Linux).
class SocketsSession {
 public:
  SocketsSession();
  ~SocketsSession();
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
};

// True when a TCP connection to 127.0.0.1:port is accepted. Nothing is sent; the socket is closed at once.
bool port_open(int port);

// True when the program listening for 127.0.0.1:port belongs to the launcher's own user or to the system's
// administrator account (root; SYSTEM). False for any other owner, for no listener, and whenever the owner
// cannot be told. Reads only the system's socket tables (listeners.cpp).
bool listener_is_own(int port);

// --- The host process (host.cpp) ---

// Starts the host in dir with no window and nothing inherited. Returns its handle, or the empty handle when
// no process could be created. Does not wait for the host.
HostHandle start_host(const PathString& dir);

// Forcibly ends the host. The handle is never waited on or closed, so it cannot come to name another process.
void stop_host(HostHandle host, int exit_code);

// --- One start at a time (start_lock.cpp) ---

// A lock named after an install directory that needs no file (Linux: an abstract Unix socket; Windows: a
// named mutex in the session's namespace). Held from a successful take until release, destruction, or the end
// of the process however it ends, so a launch that dies never leaves it taken.
class StartLock {
 public:
  explicit StartLock(const PathString& dir);
  ~StartLock();
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  // Tries once: true when this lock is held now, or when the system offers no such lock (then nobody waits).
  bool take();
  void release();

 private:
  std::string name_;
  long long handle_ = -1;
  bool held_ = false;
};

}  // namespace lumenfold
