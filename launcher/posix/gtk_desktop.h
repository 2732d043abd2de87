// Linux only: the GTK error dialog and the GTK + WebKitGTK browser window.
#pragma once

#include <memory>
#include <stdexcept>

#include "../launch.h"

namespace lumenfold {

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The functions the launcher needs from WebKitGTK, loaded at run time so that a machine without the engine
// still gets a plain message instead of a loader error. Null when the library or a symbol is missing.
struct WebKitApi;
const WebKitApi* load_webkit(const char* library);

// The WebKitGTK library the launcher is built for.
inline constexpr char kWebKitLibrary[] = "libwebkit2gtk-4.1.so.0";

class GtkDesktop : public Desktop {
 public:
  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
  // Builds the hidden window while the host starts, and lets its engine work during the pauses.
  void prepare_window() override;
  void pause_between_attempts() override;

 private:
  std::unique_ptr<Window> prepared_;
};

}  // namespace lumenfold
