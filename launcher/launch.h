// The launch sequence: find or start the host, show its page, stop what was started.
#pragma once

#include <memory>
#include <string>

#include "discovery.h"
#include "host.h"
#include "platform.h"
#include "window.h"

namespace lumenfold {

// What a run shows the user and how it ends the host. Each platform has a real one; tests put a recording
// stand-in here that still calls the real stop_host.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // A modal error message; returns once the user has dismissed it.
  virtual void show_error(const char* text) = 0;
  // A hidden window with a browser in it, ready to navigate, with developer tools off.
  virtual std::unique_ptr<Window> open_window() = 0;
  // Called once the launcher has started the host and before it waits for it: the desktop may get its browser
  // engine going meanwhile, showing nothing, so that the page comes sooner once the host answers.
  virtual void prepare_window() {}
  // The pause after each failed attempt to reach the host.
  virtual void pause_between_attempts() { lumenfold::pause_between_attempts(); }
  virtual void stop_host(HostHandle host, int exit_code) { lumenfold::stop_host(host, exit_code); }
};

// "http://127.0.0.1:PORT/"
std::string page_url(int port);

// Runs the whole launch for the install directory dir and returns the exit code: 0 after the user closed the
// window, 1 after any error message.
int launch(const PathString& dir, Desktop& desktop);

}  // namespace lumenfold
