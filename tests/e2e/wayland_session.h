// A headless Wayland desktop for the end-to-end tests: sway with its headless output and software rendering,
// in a runtime folder of its own, where every window floats at the size it asks for. A virtual keyboard
// (wtype) types, held by the desktop from its start as a real seat's keyboard is (a keyboard that came and
// went with each typing would reach a window only after the window had bound it, losing the first keys),
// sway's own command closes a window as its close button would, and grim reads the screen.
// sway refuses to run as root, so a test run as root (as CI's is) starts it as "nobody"; root still reaches
// its socket. Stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// A window as the compositor lists it: its container id, the process that drew it, where it is and whether
// the keyboard is in it.
struct Toplevel {
  long id = 0;
  pid_t pid = -1;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool focused = false;
  std::string title;
};

class Sway {
 public:
  Sway();
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // False when the compositor could not be started (the reason is in why_not).
  bool running() const { return !socket_.empty(); }
  const std::string& why_not() const { return why_not_; }
  pid_t pid() const { return pid_; }
  // The compositor's socket, for WAYLAND_DISPLAY (an absolute path).
  const std::string& display() const { return socket_; }

  std::vector<Toplevel> windows();
  std::vector<Toplevel> windows_titled(const std::string& title);
  // Waits up to timeout_ms for a window titled title other than except; none (id 0) when none came.
  Toplevel wait_for_window(const std::string& title, int timeout_ms, long except = 0);
  bool wait_until_gone(long id, int timeout_ms);
  // Waits up to timeout_ms for a window titled title to have the keyboard.
  bool wait_for_focus(const std::string& title, int timeout_ms);
  // Asks the window to close, as its close button does.
  void close(long id);
  // Types the keys (xkb names, such as Tab or Return) into the focused window, as a keyboard would.
  void keys(const std::vector<std::string>& names);
  // The share (0 to 1) of the window's pixels on screen that show colour (0xRRGGBB, each of red, green and
  // blue within 8 of it), looking at every step-th pixel each way; -1 when the screen cannot be read.
  double share_of_colour(const Toplevel& window, unsigned long colour, int step);

 private:
  std::string command(const std::vector<std::string>& arguments);

  std::string folder_;
  std::string socket_;
  std::string ipc_;
  std::string why_not_;
  pid_t pid_ = -1;
  // The virtual keyboard the seat keeps while the desktop runs.
  pid_t keyboard_ = -1;
};

}  // namespace e2e
