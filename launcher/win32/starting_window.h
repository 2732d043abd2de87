// Windows only: the small window that stands in for the page while a host that is slow to start gets ready.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace lumenfold {

// The product's name and kStartingText in static controls (read by assistive technology as any dialog's
// text), above a bar that moves while the app starts. Closing it is the user's cancel of the start.
class StartingWindow {
 public:
  StartingWindow() = default;
  ~StartingWindow();
  StartingWindow(const StartingWindow&) = delete;
  StartingWindow& operator=(const StartingWindow&) = delete;

  // Shows it, or brings it to the front when it is up already.
  void show();
  // Takes it off the screen.
  void drop();
  // What the user's close does besides cancelling the start: closing the page's window that waits to come
  // on screen.
  void when_closed(std::function<void()> closed) { on_close_ = std::move(closed); }
  bool up() const { return window_ != nullptr; }
  // True once the user has closed it.
  bool cancelled() const { return cancelled_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void paint(HWND window);

  HWND window_ = nullptr;
  HFONT title_font_ = nullptr;
  // Where the busy bar's block is, in steps of its timer.
  int step_ = 0;
  bool cancelled_ = false;
  std::function<void()> on_close_;
};

}  // namespace lumenfold
