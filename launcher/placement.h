// Where a launcher window goes on its monitor: one rule for both builds. The platform measures (in the
// monitor's pixels on Windows, in GTK's logical pixels on Linux) and moves the window; this decides.
#pragma once

namespace lumenfold {

// The content size of every launcher window, the app's and those its pages open, before it is fitted to the
// work area: in device-independent pixels on Windows, in GTK's logical pixels on Linux.
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;

// A rectangle on screen: its top-left corner and its size.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenBox& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// How far a window's frame (borders, caption) reaches beyond its content on each side.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The outer box of a window whose content is width x height, with its outer top-left corner at x, y.
ScreenBox box_around(int x, int y, int width, int height, const FrameInsets& frame);

// The window's outer box on a monitor whose work area (the monitor without its taskbar and panels) is
// work_area: wanted, unchanged, wherever it lies wholly inside; otherwise each side as long as it can be up
// to its wanted length, and the box moved the least distance that puts it inside, so that every edge can be
// reached.
ScreenBox fit_to_work_area(const ScreenBox& wanted, const ScreenBox& work_area);

// What window.open asked of a new window, in the same units as the boxes: its outer position, and the size of
// its content, each only where given.
struct OpenedWindowFeatures {
  bool has_position = false;
  int left = 0;
  int top = 0;
  bool has_size = false;
  int width = 0;
  int height = 0;
};

// A browser's smallest pop-up content, each way.
inline constexpr int kSmallestOpenedWindow = 100;

// How far right of and below its opener a window that the app opens goes, unless it asked where, as browsers
// cascade their new windows.
inline constexpr int kCascadeStep = 32;

// The outer box, width x height, of a window opened from a window whose outer box is opener: kCascadeStep
// right of and below it (place_opened_window then fits it to the work area).
ScreenBox cascaded_from(const ScreenBox& opener, int width, int height);

// The outer box of a window that the app opened: what it asked for (a content size of at least
// kSmallestOpenedWindow each way), the rest as in default_box, fitted to the work area.
ScreenBox place_opened_window(const OpenedWindowFeatures& asked, const ScreenBox& default_box,
                              const FrameInsets& frame, const ScreenBox& work_area);

}  // namespace lumenfold
