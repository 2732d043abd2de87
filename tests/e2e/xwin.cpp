// A small command for scripts that drive a window on an X server the way a person would.
//   xwin wait TITLE SECONDS   prints the id of a viewable window titled TITLE once there is one
//   xwin close ID             sends the window manager's close request
//   xwin page RRGGBB SECONDS  watches the screen as a person would: prints the monotonic times (ns) at which
//   a
//                             window of at least 320 x 240 was first on screen and at which half of the
//                             topmost such window first showed the colour RRGGBB, the page's background
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_session.h"

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleep_until(long long ns) {
  const timespec at{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
  }
}

// One look every 20 ms, on a fixed grid of times, whatever the program watched is doing.
constexpr long long kFrameNs = 20000000;

int watch_page(e2e::X11& x11, unsigned long colour, int seconds) {
  const long long start = monotonic_ns();
  long long shown = 0;
  for (long long at = start; at - start < seconds * 1000000000LL; at += kFrameNs) {
    sleep_until(at);
    const e2e::WindowInfo window = x11.topmost_window(320, 240);
    if (!window.id) continue;
    const long long seen = monotonic_ns();
    if (!shown) shown = seen;
    if (x11.share_of_colour(window, colour, 4) >= 0.5) {
      std::printf("%lld %lld\n", shown, seen);
      return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    std::fprintf(stderr, "xwin: DISPLAY is not set\n");
    return 2;
  }
  e2e::X11 x11(display);
  if (argc == 4 && std::strcmp(argv[1], "wait") == 0) {
    const e2e::WindowInfo window = x11.wait_for_window(argv[2], std::atoi(argv[3]) * 1000);
    if (!window.id) return 1;
    std::printf("%lu %dx%d\n", window.id, window.width, window.height);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
    x11.request_close(std::strtoul(argv[2], nullptr, 0));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "page") == 0)
    return watch_page(x11, std::strtoul(argv[2], nullptr, 16), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: xwin wait TITLE SECONDS | xwin close ID | xwin page RRGGBB SECONDS\n");
  return 2;
}
