#include "discovery.h"

#include <fstream>
#include <locale>

namespace lumenfold {

int read_port(const PathString& dir) {
  std::ifstream file(std::filesystem::path(dir) / "launcher.port", std::ios::in | std::ios::binary);
  file.imbue(std::locale::classic());
  int port = 0;
  // A failed extraction leaves 0; an out-of-range number is clamped to the int range.
  file >> port;
  return port;
}

void pause_between_attempts() {
  pause_milliseconds(kPauseMilliseconds);
}

int wait_port(const PathString& dir, AttemptPause pause) {
  for (int attempt = 0; attempt < kWaitAttempts; ++attempt) {
    const int port = read_port(dir);
    if (is_candidate_port(port) && port_open(port)) return port;
    pause();
  }
  return 0;
}

}  // namespace lumenfold
