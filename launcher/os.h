// Process-wide services that each platform provides in its own files.
#pragma once

#include <cstdio>

#include "platform.h"

namespace lumenfold {

// The full path of the launcher's own executable, however long; empty when the system cannot tell. Asked of
// the system once; later calls give the same answer.
PathString exe_path();

// The directory of the launcher's own executable: the parent of its full path.
PathString exe_dir();

// The file at path opened for reading bytes, or null. Nothing else is done to it.
std::FILE* open_for_reading(const PathString& path);

// True when the file system reports anything at path. A path whose status cannot be determined (access
// denied, say) counts as absent.
bool path_exists(const PathString& path);

// Keeps the platform's sockets started for as long as it lives (Windows Sockets 2.2; nothing on POSIX).
class SocketsSession {
 public:
  SocketsSession();
  ~SocketsSession();
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
};

}  // namespace lumenfold
