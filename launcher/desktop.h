// What a run shows the user: its error messages and its browser window. Each platform has one desktop; the
// launch sequence drives it, and tests put a recording stand-in in its place.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform.h"

namespace lumenfold {

// Every failure of the window: the launch sequence turns it, and any other std::exception raised by a window
// operation, into the browser-runtime message.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The browser window's small contract.
class Window {
 public:
  virtual ~Window() = default;
  virtual void set_title(const std::string& title) = 0;
  // Sizes the browser area in device-independent pixels; the first call shows the window and focuses it.
  virtual void set_size(int width, int height) = 0;
  // Starts loading url and returns.
  virtual void navigate(const std::string& url) = 0;
  // Runs the message loop until the user has closed the window, calling tick about every kTickMilliseconds
  // from that loop (never from inside another call of tick).
  virtual void run(const std::function<void()>& tick) = 0;
  // Brings the window to the front, restored if it was minimised; a window that is not on screen yet comes to
  // the front when it shows. activation_token is what the desktop gave the launch that asked (ShowRequest).
  virtual void present(const std::string& activation_token) = 0;
  // True once the window has gone: the user closed it, or the run is being ended.
  virtual bool closed() const = 0;
  // A notice about the app in the window: text, and a button labelled action that calls act once and takes
  // the notice away. A later notice takes the place of this one.
  virtual void show_notice(const std::string& text, const char* action, std::function<void()> act) = 0;
};

inline constexpr int kTickMilliseconds = 250;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A modal error message; returns once the user has dismissed it.
  virtual void show_error(const char* text) = 0;
  // A hidden window with a browser in it, ready to navigate, with developer tools off.
  virtual std::unique_ptr<Window> open_window() = 0;
  // Called once the launcher has started the host and before it waits for it: the desktop may get its browser
  // engine going meanwhile, showing nothing, so that the page comes sooner once the host answers. It asks
  // host_failed between its steps and goes no further once that is true: a host that fails at start is told
  // at once, however long the engine takes to get going.
  virtual void prepare_window(const std::function<bool()>& host_failed) { (void)host_failed; }
  // Called before each pause of the wait for the host (the system's pause, while the thread's events go on):
  // the desktop may start more of its engine once the host was not ready at the first attempt.
  virtual void while_host_starts() {}
  // True once the run was asked to end before the user closed its window (on Linux, a termination signal).
  // The sequence then shows nothing more and stops what it started; a message on screen is dismissed.
  virtual bool closing() const { return false; }
  // Shows the window that stands in for the page while a host that is slow to start gets ready: the product's
  // name, kStartingText and a busy indicator. Called again while it is up (another launch asked for the app,
  // with the activation token its desktop gave it, as in ShowRequest), it comes to the front. It goes once
  // the page's window is on screen, or when a message is shown. A user who closes it cancels the start:
  // start_cancelled is true from then on, which ends every pause.
  virtual void show_starting(const std::string& activation_token) { (void)activation_token; }
  virtual bool start_cancelled() const { return false; }
};

}  // namespace lumenfold
