// Windows only: message boxes and the WebView2 browser window.
#pragma once

#include <stdexcept>

#include "../launch.h"

namespace lumenfold {

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Win32Desktop : public Desktop {
 public:
  void show_error(const char* text) override;
  std::unique_ptr<Window> open_window() override;
};

}  // namespace lumenfold
