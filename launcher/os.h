// Process-wide services that each platform provides in its own files.
#pragma once

#include "platform.h"

namespace lumenfold {

// The directory of the launcher's own executable, from its full path however long.
PathString exe_dir();

// Keeps the platform's sockets started for as long as it lives (Windows Sockets 2.2; nothing on POSIX).
class SocketsSession {
 public:
  SocketsSession();
  ~SocketsSession();
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
};

}  // namespace lumenfold
