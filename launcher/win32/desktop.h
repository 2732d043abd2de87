// Windows only: message boxes and the WebView2 browser window.
#pragma once

#include "../desktop.h"
#include "browser.h"

namespace lumenfold {

class Win32Desktop : public Desktop {
 public:
  Win32Desktop() = default;
  // COM stays from the first window to the end of the run: the browser environments outlive their window
  // until their processes have ended.
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
  // Once the user's session has ended with a launcher window open.
  bool closing() const override;
  // Once the window has gone and the host is stopped: waits, at most about 2 s, until the browser processes
  // have ended and given the profile folder back, so that a quick restart does not find it held.
  void let_browsers_end();

 private:
  bool com_started_ = false;
  BrowserProcesses browser_processes_;
};

}  // namespace lumenfold
