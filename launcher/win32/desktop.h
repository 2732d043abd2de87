// Windows only: message boxes and the WebView2 browser window.
#pragma once

#include "../desktop.h"
#include "../os.h"
#include <memory>

#include "browser.h"
#include "starting_window.h"
#include "window.h"

namespace lumenfold {

class Win32Desktop : public Desktop {
 public:
  // system: what the windows' policies ask of the machine (whose program listens on a port).
  explicit Win32Desktop(System& system) : system_(system) {}
  // COM stays from the first window to the end of the run: the browser environments outlive their window
  // until their processes have ended.
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // The browser being prepared goes first: no browser is left behind a message.
  void show_error(const char* text) override;
  // The window prepared while the host started, once its browser is ready, or a new one.
  std::unique_ptr<Window> open_window() override;
  // Starts making the window and its browser, hidden, while the host starts; the thread's messages, which the
  // pauses of the wait run, make it.
  void prepare_window(const std::function<bool()>& host_failed) override;
  // Once the user's session has ended with a launcher window open.
  bool closing() const override;
  // It stays on screen until the page's window has come on screen.
  void show_starting(const std::string& activation_token) override;
  bool start_cancelled() const override { return starting_.cancelled(); }
  // Once the window has gone and the host is stopped: waits, at most about 2 s, until the browser processes
  // have ended and given the profile folder back, so that a quick restart does not find it held.
  void let_browsers_end();

 private:
  void start_com();

  System& system_;
  bool com_started_ = false;
  BrowserProcesses browser_processes_;
  std::unique_ptr<WebViewWindow> prepared_;
  StartingWindow starting_;
};

}  // namespace lumenfold
