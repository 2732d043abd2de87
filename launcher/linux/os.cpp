// Linux only: the executable's path from /proc, its files, and pauses.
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
  return std::fopen(path.c_str(), "rbe");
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
