// A small command for scripts that drive a window on an X server the way a person would.
//   xwin wait TITLE SECONDS   prints the id of a viewable window titled TITLE once there is one
//   xwin close ID             sends the window manager's close request
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_session.h"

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
  std::fprintf(stderr, "usage: xwin wait TITLE SECONDS | xwin close ID\n");
  return 2;
}
