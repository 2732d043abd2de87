// Process-wide services that each platform provides in its own files.
#pragma once

#include "platform.h"

namespace lumenfold {

// The directory of the launcher's own executable, from its full path however long.
PathString exe_dir();

// The parent of a full path as the path library defines it: no trailing separator, except for a root.
inline PathString parent_directory(const PathString& path) {
  return std::filesystem::path(path).parent_path().native();
}

// Keeps the platform's sockets started for as long as it lives (Windows Sockets 2.2; nothing on POSIX).
class SocketsSession {
 public:
  SocketsSession();
  ~SocketsSession();
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
};

}  // namespace lumenfold
