// Linux only: the executable's path from /proc, its files, and pauses.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "../os.h"

namespace lumenfold {

namespace {

PathString read_exe_link() {
  // The link's target may be any length: grow the buffer until it fits.
  std::string path(256, '\0');
  for (;;) {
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
  static const PathString path = read_exe_link();
  return path;
}

std::FILE* open_for_reading(const PathString& path) {
  // Opening a FIFO for reading would wait for a writer, and a device may never end: without blocking, and
  // only a regular file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

bool path_exists(const PathString& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

void pause_milliseconds(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace lumenfold
