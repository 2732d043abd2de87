// A private X server (Xvfb on a free display) and the few things a person does to windows on it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// Starts Xvfb on a display number that it picks itself; stops it by its pid.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1600x1000x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct WindowInfo {
  unsigned long id = 0;
  int width = 0;
  int height = 0;
};

// A window as it mapped: override-redirect when it mapped past any window manager.
struct MappedWindow : WindowInfo {
  bool override_redirect = false;
};

class X11 {
 public:
  explicit X11(const std::string& display);
  ~X11();
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;

  // Viewable top-level windows on the screen whose title is title, at this moment; with off_screen_too, also
  // those mapped wholly off it (where a window can wait for its first frame).
  std::vector<WindowInfo> windows_titled(const std::string& title, bool off_screen_too = false);
  // Waits up to timeout_ms for a viewable window titled title (and, when given, not one of except).
  WindowInfo wait_for_window(const std::string& title, int timeout_ms, unsigned long except = 0);
  bool wait_until_gone(unsigned long window, int timeout_ms);
  // The window manager's close request (WM_DELETE_WINDOW), as a close button sends it.
  void request_close(unsigned long window);
  // Focuses the window and types Return on the keyboard.
  void press_return(unsigned long window);
  // Focuses the window and presses the keys (X keysyms) together, as a shortcut: Alt_L and r, say.
  void press_chord(unsigned long window, const std::vector<unsigned long>& keysyms);
  // Maps a plain window of another program, of colour (0xRRGGBB), over the whole screen; it stays until this
  // connection closes.
  unsigned long cover_screen(unsigned long colour = 0xFFFFFF);
  // From now on, notes each top-level window that maps at least partly on the screen, where a person sees it,
  // whether a window manager would manage it or not (override-redirect); next_map returns them in turn.
  void watch_maps();
  // Waits up to timeout_ms for the next such window of at least min_width x min_height; none when none came.
  MappedWindow next_map(int min_width, int min_height, int timeout_ms);
  // Raises the window above the others, as a click on it would.
  void raise(unsigned long window);
  // True when the window tells the window manager that its place is the user's (USPosition in its
  // WM_NORMAL_HINTS), which a window manager keeps instead of placing the window itself.
  bool has_user_position(unsigned long window);
  // True when upper lies above lower in the stacking order of the screen's top-level windows.
  bool is_above(unsigned long upper, unsigned long lower);
  // The time of the user's last interaction with the window, as the window tells the window manager
  // (_NET_WM_USER_TIME, else on the window that its _NET_WM_USER_TIME_WINDOW names); -1 when unset.
  long user_time(unsigned long window);
  // How many pixels of the window's rectangle (left, top, width, height) are dark (each of red, green and
  // blue below 100), as the window shows it now; -1 when it cannot be read.
  int dark_pixels(unsigned long window, int left, int top, int width, int height);
  // The leftmost column of that rectangle with a dark pixel, or -1 when there is none.
  int leftmost_dark_column(unsigned long window, int left, int top, int width, int height);
  // The topmost viewable top-level window at least min_width x min_height that lies at least partly on the
  // screen, whatever its title; none when there is none.
  WindowInfo topmost_window(int min_width, int min_height);
  // The share (0 to 1) of the window's pixels that show colour (0xRRGGBB, each of red, green and blue within
  // 8 of it), looking at every step-th pixel in each direction; -1 when the window cannot be read.
  double share_of_colour(const WindowInfo& window, unsigned long colour, int step);

 private:
  void* display_;
  // Where each top-level window is that was created or moved since watch_maps, as its events told: a query
  // made after a map could find the window moved on since.
  struct Box {
    int x, y, width, height;
  };
  std::map<unsigned long, Box> placed_;
};

}  // namespace e2e
